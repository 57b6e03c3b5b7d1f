/*
 * Merges one multiple alignment per clump into a single alignment, using a master alignment whose
 * rows are the clumps' masters. MergeClumps reads the master set and every clump set. GetMasterIds
 * ties each clump number to its master row through labels of the form "M<clump>|<label>", and
 * FindMasterRow finds that master inside its clump. MergeClumpAlns lines each clump column up with
 * a master column by the master's letters, and keeps, per gap between master columns, the longest
 * run of clump columns that have no master letter. It widens the master by those runs and writes
 * every clump row, padded with gaps, at the merged width.
 */
#include "search/levels/mergeclumps.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "runtime/alloc.h"
#include "runtime/fileopts.h"
#include "runtime/myutils.h"
#include "runtime/options.h"
#include "runtime/stdiofile.h"
#include "search/levels/clumper.h"
#include "seq/seqdb.h"

static inline bool isgap(byte c) { return IsGap(char(c)); }

// Row "A-C" gives ColToPos {0, UINT_MAX, 1}, PosToCol {0, 2} and returns 1.
unsigned MakeColPosMaps(const byte *Row, unsigned ColCount, std::vector<unsigned> &PosToCol,
  std::vector<unsigned> &ColToPos)
{
	PosToCol.clear();
	ColToPos.clear();
	ColToPos.reserve(ColCount);
	for (unsigned Col = 0; Col < ColCount; ++Col)
	{
		if (isgap(Row[Col]))
			ColToPos.push_back(UINT_MAX);
		else
		{
			ColToPos.push_back(unsigned(PosToCol.size()));
			PosToCol.push_back(Col);
		}
	}
	asserta(ColToPos.size() == ColCount);
	// PosToCol holds one entry per letter, so its last index is the last letter's position.
	return PosToCol.empty() ? UINT_MAX : unsigned(PosToCol.size() - 1);
}

bool SameLetters(const byte *Row1, unsigned L1, const byte *Row2, unsigned L2)
{
	unsigned i = 0;
	unsigned j = 0;
	for (;;)
	{
		// Gaps are skipped on both sides before each comparison, so "A-c" and "ac-" compare equal.
		while (i < L1 && isgap(Row1[i]))
			++i;
		while (j < L2 && isgap(Row2[j]))
			++j;
		// Equal only if both rows run out together; letters left over on either side make the rows
		// differ.
		if (i == L1 || j == L2)
			return i == L1 && j == L2;
		if (toupper(Row1[i]) != toupper(Row2[j]))
			return false;
		++i;
		++j;
	}
}

void CheckSameLetters(const byte *Seq1, unsigned L1, const byte *Seq2, unsigned L2)
{
	// j walks Seq2 across the whole loop, so each letter of Seq1 is matched to the next non-gap of
	// Seq2 in order.
	unsigned j = 0;
	for (unsigned i = 0; i < L1; ++i)
	{
		const byte c1 = Seq1[i];
		if (isgap(c1))
			continue;
		while (j < L2 && isgap(Seq2[j]))
			++j;
		asserta(j < L2);
		const byte c2 = Seq2[j++];
		asserta(toupper(c1) == toupper(c2));
	}
	// Whatever Seq2 holds past its last matched letter must be gaps.
	for (; j < L2; ++j)
		asserta(isgap(Seq2[j]));
}

unsigned ParseMasterLabel(const char *MasterLabel, std::string &Label)
{
	// "M", at least one digit, then the separator that the clump writer puts in front
	// of the sequence's own label; the digits must be the whole clump field.
	const char *Bar = strchr(MasterLabel, '|');
	// Bar right after the 'M' means the clump field has no digits.
	if (MasterLabel[0] != 'M' || Bar == nullptr || Bar == MasterLabel + 1)
		Die("Expected master label, got '%s'", EchoText(MasterLabel).c_str());
	uint64_t ClumpNr = 0;
	for (const char *p = MasterLabel + 1; p < Bar; ++p)
	{
		if (!isdigit((unsigned char) *p))
			Die("Expected master label, got '%s'", EchoText(MasterLabel).c_str());
		ClumpNr = ClumpNr*10 + unsigned(*p - '0');
		// Checking after each digit keeps ClumpNr at or below UINT_MAX before the next multiply,
		// so the 64-bit sum cannot wrap.
		if (ClumpNr > UINT_MAX)
			Die("Clump number too big in master label '%s'", EchoText(MasterLabel).c_str());
	}
	Label = std::string(Bar + 1);
	return unsigned(ClumpNr);
}

void GetMasterIds(const SeqDB &Master, std::vector<unsigned> &MasterIds,
  std::vector<std::string> &Labels)
{
	const unsigned K = Master.GetSeqCount();
	MasterIds.assign(K, UINT_MAX);
	Labels.assign(K, std::string());
	for (unsigned i = 0; i < K; ++i)
	{
		const char *MasterLabel = Master.GetLabel(i);
		std::string Label;
		const unsigned c = ParseMasterLabel(MasterLabel, Label);
		// Clump numbers must fall in 0..K-1, one per master row.
		if (c >= K)
			Die("Clump %u, %u clumps in master label '%s'", c, K, EchoText(MasterLabel).c_str());
		if (MasterIds[c] != UINT_MAX)
			Die("Duplicate master clump label M%u", c);
		MasterIds[c] = i;
		Labels[c] = Label;
	}
	for (unsigned c = 0; c < K; ++c)
		if (MasterIds[c] == UINT_MAX)
			Die("Missing master label for clump %u", c);
}

unsigned FindMasterRow(const SeqDB &Clump, unsigned ClumpNr, const char *Label,
  const byte *MasterRow, unsigned MasterL, const std::string &FileName)
{
	// A label may be borne by more than one row; the master is the one whose letters
	// are the master's, so the clump is never laid in along another sequence.
	const unsigned N = Clump.GetSeqCount();
	// Found tells a label that no row bears apart from a row that bears the label but other
	// letters; each case has its own message.
	bool Found = false;
	for (unsigned i = 0; i < N; ++i)
	{
		if (strcmp(Clump.GetLabel(i), Label) != 0)
			continue;
		Found = true;
		if (SameLetters(Clump.GetSeq(i), Clump.GetSeqLength(i), MasterRow, MasterL))
			return i;
	}
	if (!Found)
		Die("SeqDB::GetIndex(%s), not found", EchoText(Label).c_str());
	Die("Clump %u: row '%s' of %s does not hold its master's letters", ClumpNr,
	  EchoText(Label).c_str(), FileName.c_str());
}

// The layout of one clump against the master alignment.
struct ClumpLayout
{
	// Index of the master's row within the clump's own alignment.
	unsigned MasterRowInClump = UINT_MAX;
	// Per clump column, the master column holding the same letter of the master sequence, or
	// UINT_MAX where the clump's master row has a gap.
	std::vector<unsigned> ClumpColToMasterCol;
	// Per clump column, its column in the merged output; strictly increasing.
	std::vector<unsigned> ClumpColToMergedCol;
};

void MergeClumpAlns(FILE *fOut, const SeqDB &Master, const std::vector<unsigned> &MasterIds,
  const std::vector<std::string> &Labels, const std::vector<const SeqDB *> &Clumps,
  const std::vector<std::string> &ClumpNames)
{
	const unsigned K = Master.GetSeqCount();
	asserta(MasterIds.size() == K && Labels.size() == K);
	asserta(Clumps.size() == K && ClumpNames.size() == K);
	const unsigned Cm = Master.GetColCount();

	std::vector<ClumpLayout> Layouts(K);
	// Cm + 1 slots: one before each master column, plus the end.
	std::vector<unsigned> MaxInserts(uint64_t(Cm) + 1, 0);
	std::vector<unsigned> MasterPosToCol;
	std::vector<unsigned> MasterColToPos;
	std::vector<unsigned> ClumpPosToCol;
	std::vector<unsigned> ClumpColToPos;
	for (unsigned c = 0; c < K; ++c)
	{
		const SeqDB &Clump = *Clumps[c];
		ClumpLayout &Lay = Layouts[c];
		const byte *MasterRow = Master.GetSeq(MasterIds[c]);
		Lay.MasterRowInClump = FindMasterRow(Clump, c, Labels[c].c_str(), MasterRow, Cm,
		  ClumpNames[c]);
		const unsigned Cc = Clump.GetColCount();
		// MasterIds[c] differs per clump, so the master maps are rebuilt on each pass.
		MakeColPosMaps(MasterRow, Cm, MasterPosToCol, MasterColToPos);
		MakeColPosMaps(Clump.GetSeq(Lay.MasterRowInClump), Cc, ClumpPosToCol, ClumpColToPos);

		Lay.ClumpColToMasterCol.assign(Cc, UINT_MAX);
		for (unsigned j = 0; j < Cc; ++j)
		{
			const unsigned Pos = ClumpColToPos[j];
			if (Pos == UINT_MAX)
				continue;
			asserta(Pos < MasterPosToCol.size());
			// FindMasterRow ensured both rows hold the same letters, so every clump position
			// exists in the master row.
			Lay.ClumpColToMasterCol[j] = MasterPosToCol[Pos];
		}

		// Slot s is the place just before master column s, slot Cm the end.
		unsigned Run = 0;
		unsigned MasterCol = 0;
		for (unsigned j = 0; j < Cc; ++j)
		{
			const unsigned m = Lay.ClumpColToMasterCol[j];
			if (m == UINT_MAX)
			{
				++Run;
				continue;
			}
			if (Run > MaxInserts[MasterCol])
				MaxInserts[MasterCol] = Run;
			// Both rows list the same letters in order, so mapped master columns only increase.
			asserta(m >= MasterCol);
			Run = 0;
			MasterCol = m + 1;
		}
		// Clump columns after the master's last letter fall into the end slot.
		if (Run > MaxInserts[Cm])
			MaxInserts[Cm] = Run;
	}

	// Counted in 64 bits: the merged width is checked before it sizes any buffer.
	std::vector<unsigned> MasterColToMergedCol(Cm);
	// Master column m lands after all inserts in slots 0..m and the m master columns before it:
	// MaxInserts {0,2,0,0} with Cm 3 gives 0, 3, 4 and a width of 5.
	uint64_t e = 0;
	for (unsigned m = 0; m < Cm; ++m)
	{
		e += MaxInserts[m];
		if (e >= UINT_MAX)
			Die("Merged alignment too wide, more than %u columns", UINT_MAX - 1);
		MasterColToMergedCol[m] = unsigned(e);
		++e;
	}
	e += MaxInserts[Cm];
	if (e >= UINT_MAX)
		Die("Merged alignment too wide, more than %u columns", UINT_MAX - 1);
	const unsigned MergedColCount = unsigned(e);

	for (unsigned c = 0; c < K; ++c)
	{
		ClumpLayout &Lay = Layouts[c];
		const unsigned Cc = unsigned(Lay.ClumpColToMasterCol.size());
		Lay.ClumpColToMergedCol.assign(Cc, UINT_MAX);
		// n is the merged column after the last one placed, so a clump's insert columns fill its
		// slot from the left; in the example above clump columns go to 0, 1, 2, 4, and merged
		// column 3 is a gap for this clump.
		unsigned n = 0;
		for (unsigned j = 0; j < Cc; ++j)
		{
			const unsigned MasterCol = Lay.ClumpColToMasterCol[j];
			unsigned MergedCol;
			if (MasterCol == UINT_MAX)
				MergedCol = n;
			else
			{
				asserta(MasterCol < MasterColToMergedCol.size());
				MergedCol = MasterColToMergedCol[MasterCol];
			}
			n = MergedCol + 1;
			asserta(MergedCol < MergedColCount);
			// Strict increase keeps each clump column in its own merged column and the row's order
			// unchanged.
			if (j > 0 && MergedCol <= Lay.ClumpColToMergedCol[j - 1])
				Die("Clump %u ClumpColToMergedCol %u=%u, %u=%u", c, j - 1,
				  Lay.ClumpColToMergedCol[j - 1], j, MergedCol);
			Lay.ClumpColToMergedCol[j] = MergedCol;
		}
	}

	// The inverse map is built for one clump at a time, so memory stays one row of
	// the merged width beside the alignments themselves.
	std::vector<unsigned> MergedColToClumpCol;
	byte *Row = myalloc<byte>(uint64_t(MergedColCount) + 1, ALLOC_mergeclumps);
	for (unsigned c = 0; c < K; ++c)
	{
		ProgressStep(c, K, "Merging");
		const SeqDB &Clump = *Clumps[c];
		const ClumpLayout &Lay = Layouts[c];
		const unsigned Cc = unsigned(Lay.ClumpColToMergedCol.size());
		// Rebuilt for each clump; merged columns the clump does not reach stay UINT_MAX and are
		// written as '-'.
		MergedColToClumpCol.assign(MergedColCount, UINT_MAX);
		for (unsigned j = 0; j < Cc; ++j)
		{
			const unsigned MergedCol = Lay.ClumpColToMergedCol[j];
			asserta(MergedCol != UINT_MAX);
			if (MergedColToClumpCol[MergedCol] != UINT_MAX)
				Die("Clump %u MergedColToCoumpCol[%u] = %u and %u", c, MergedCol,
				  MergedColToClumpCol[MergedCol], j);
			MergedColToClumpCol[MergedCol] = j;
		}

		const unsigned N = Clump.GetSeqCount();
		for (unsigned i = 0; i < N; ++i)
		{
			const byte *ClumpRow = Clump.GetSeq(i);
			for (unsigned Col = 0; Col < MergedColCount; ++Col)
			{
				const unsigned j = MergedColToClumpCol[Col];
				Row[Col] = (j == UINT_MAX ? '-' : ClumpRow[j]);
			}
			// Checks that the expanded row kept the clump row's letters in order.
			CheckSameLetters(ClumpRow, Cc, Row, MergedColCount);
			const char *Label = Clump.GetLabel(i);
			WriteStdioFile(fOut, ">", 1);
			WriteStdioFile(fOut, Label, unsigned(strlen(Label)));
			WriteStdioFile(fOut, "\n", 1);
			WriteStdioFile(fOut, Row, MergedColCount);
			WriteStdioFile(fOut, "\n", 1);
		}
	}
	// Reports completion once the last clump is written.
	if (K > 0)
		ProgressStep(K - 1, K, "Merging");
	myfree(Row);
}

void MergeClumps()
{
	const std::string &Prefix = opt_mergeclumps;
	if (opt_output.empty())
		Die("Missing --output");
	FILE *fOut = CreateStdioFile(opt_output);

	SeqDB Master;
	Master.FromFasta(GetClumpMasterFileName(Prefix), true);
	// An empty master set or one not read as aligned ends the run.
	if (Master.GetSeqCount() == 0 || !Master.m_Aligned)
		Die("master not aligned");
	const unsigned K = Master.GetSeqCount();

	std::vector<unsigned> MasterIds;
	std::vector<std::string> Labels;
	GetMasterIds(Master, MasterIds, Labels);

	// Owned keeps each clump set alive until the merge; Clumps holds plain pointers to them.
	std::vector<std::unique_ptr<SeqDB>> Owned;
	std::vector<const SeqDB *> Clumps;
	std::vector<std::string> Names;
	for (unsigned c = 0; c < K; ++c)
	{
		const std::string Name = GetClumpFileName(Prefix, c);
		Owned.emplace_back(new SeqDB);
		SeqDB &DB = *Owned.back();
		DB.FromFasta(Name, true);
		if (DB.GetSeqCount() == 0 || !DB.m_Aligned)
			Die("Not aligned: %s", Name.c_str());
		// Found here as well, so that a clump's faults are reported before the next
		// clump file is read.
		const unsigned MasterId = MasterIds[c];
		FindMasterRow(DB, c, Labels[c].c_str(), Master.GetSeq(MasterId),
		  Master.GetSeqLength(MasterId), Name);
		Clumps.push_back(&DB);
		Names.push_back(Name);
	}

	MergeClumpAlns(fOut, Master, MasterIds, Labels, Clumps, Names);
	CloseStdioFile(fOut);
}

// The clump files that the run will read are those of the master's rows, known only
// once it is read; every clump file there is counts as an input, so that no output,
// the log included, is made over one.
void GetMergeClumpsFiles(RunFiles &Files)
{
	const std::string &Prefix = opt_mergeclumps;
	Files.Inputs.push_back(NamedFile{"--mergeclumps", GetClumpMasterFileName(Prefix)});
	// Probing stops at the first clump number with no file, so only files numbered without a break
	// from 0 are listed.
	for (unsigned c = 0; c < UINT_MAX; ++c)
	{
		const std::string Name = GetClumpFileName(Prefix, c);
		struct stat st;
		if (stat(Name.c_str(), &st) != 0)
			break;
		Files.Inputs.push_back(NamedFile{"--mergeclumps", Name});
	}
}
