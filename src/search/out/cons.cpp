#include "search/out/cons.h"

#include <climits>
#include <cstring>
#include <string>

#include "align/alndata.h"
#include "align/global/globalalign.h"
#include "runtime/myutils.h"
#include "seq/alpha.h"
#include "seq/seqdb.h"

SeqDB *g_ConsSeedDB = nullptr;
unsigned g_ProfileCount = 0;
unsigned *g_ProfileSizes = nullptr;

namespace
{

// The per-seed arrays grow by this many entries beyond the new index.
const unsigned CONS_GROW = 10001;

// Two tables of (alphabet size + 1) rows by (seed length + 1) positions, row-major.
// Letters: rows 0..AlphaSize-1 the letter codes, row AlphaSize the gap (members with no
// letter at the seed position). Insertions: row AlphaSize counts the members with an
// insertion before the position (the letter rows stay 0).
struct ConsProfile
{
	uint16_t *Letters;
	uint16_t *Inserts;
};

ConsProfile *g_Profiles = nullptr;
unsigned *g_SeedLengths = nullptr;
unsigned g_ProfileCapacity = 0;

bool g_Nucleo = false;
unsigned g_AlphaSize = 0;
const byte *g_CharToLetter = nullptr;
const byte *g_LetterToChar = nullptr;

FILE *g_fCons = nullptr;
FILE *g_fConsAlns = nullptr;

void SetAlphabet(bool Nucleo)
{
	g_Nucleo = Nucleo;
	g_AlphaSize = (Nucleo ? 4 : 20);
	g_CharToLetter = (Nucleo ? g_CharToLetterNucleo : g_CharToLetterAmino);
	g_LetterToChar = (Nucleo ? g_LetterToCharNucleo : g_LetterToCharAmino);
}

// Adding never wraps: a counter stops at its largest value.
inline void AddSat(uint16_t &Count, uint64_t w)
{
	const uint64_t Sum = uint64_t(Count) + w;
	Count = uint16_t(Sum > UINT16_MAX ? UINT16_MAX : Sum);
}

inline size_t CellIndex(unsigned SeedL, unsigned Row, unsigned Pos)
{
	return size_t(Row)*(size_t(SeedL) + 1) + Pos;
}

uint16_t *AllocTable(unsigned SeedL)
{
	const size_t Cells = (size_t(g_AlphaSize) + 1)*(size_t(SeedL) + 1);
	uint16_t *T = myalloc<uint16_t>(Cells, ALLOC_cons2);
	memset(T, 0, Cells*sizeof(uint16_t));
	return T;
}

template<class T> void GrowArray(T *&Array, unsigned OldSize, unsigned NewSize)
{
	T *NewArray = myalloc<T>(NewSize, ALLOC_cons2);
	memset((void *) NewArray, 0, size_t(NewSize)*sizeof(T));
	if (OldSize > 0)
		memcpy((void *) NewArray, (const void *) Array, size_t(OldSize)*sizeof(T));
	myfree(Array);
	Array = NewArray;
}

// The row with the greatest count at Pos; ties go to the lowest row.
unsigned BestRow(const uint16_t *Table, unsigned SeedL, unsigned Pos, uint16_t &Count)
{
	unsigned Best = 0;
	Count = Table[CellIndex(SeedL, 0, Pos)];
	for (unsigned Row = 1; Row <= g_AlphaSize; ++Row)
	{
		const uint16_t n = Table[CellIndex(SeedL, Row, Pos)];
		if (n > Count)
		{
			Best = Row;
			Count = n;
		}
	}
	return Best;
}

void WriteText(FILE *f, const std::string &s)
{
	if (s.size() > UINT_MAX)
		Die("Consensus output, record of %zu bytes", s.size());
	WriteStdioFile(f, s.data(), unsigned(s.size()));
}

void MakeView(SeqData &SD, const char *Label, const byte *Seq, unsigned L)
{
	SD.Label = Label;
	SD.Seq = Seq;
	SD.L = L;
	// The shared global aligner keeps the last sequences it indexed by their index;
	// these views are rebuilt for every cluster at the same places, so they must
	// never be taken for the sequences aligned before.
	SD.Index = UINT_MAX;
	SD.RevComp = false;
	SD.Nucleo = g_Nucleo;
	SD.ORFParent = nullptr;
}

void WriteConsAln(const char *SeedLabel, const byte *Seed, unsigned SeedL,
  const char *ConsLabel, const std::string &Cons)
{
	const unsigned ConsL = unsigned(Cons.size());
	std::string Path;
	if (SeedL == 0 || ConsL == 0)
		// Against an empty sequence the one global alignment is all gaps.
		Path.assign(SeedL, 'D').append(ConsL, 'I');
	else
	{
		SeqData SeedSD;
		SeqData ConsSD;
		MakeView(SeedSD, SeedLabel, Seed, SeedL);
		MakeView(ConsSD, ConsLabel, (const byte *) Cons.data(), ConsL);
		if (!GlobalAlignStr(SeedSD, ConsSD, Path, g_Nucleo))
			return;
	}

	std::string SeedRow;
	std::string ConsRow;
	unsigned i = 0;
	unsigned j = 0;
	for (char c : Path)
	{
		switch (c)
		{
		case 'M':
			asserta(i < SeedL && j < ConsL);
			SeedRow += char(Seed[i++]);
			ConsRow += Cons[j++];
			break;
		case 'D':
			asserta(i < SeedL);
			SeedRow += char(Seed[i++]);
			ConsRow += '-';
			break;
		case 'I':
			asserta(j < ConsL);
			SeedRow += '-';
			ConsRow += Cons[j++];
			break;
		default:
			asserta(false);
		}
	}
	asserta(i == SeedL && j == ConsL);

	std::string Text;
	Text += '>';
	Text += SeedLabel;
	Text += '\n';
	Text += SeedRow;
	Text += '\n';
	Text += '>';
	Text += ConsLabel;
	Text += '\n';
	Text += ConsRow;
	Text += '\n';
	WriteText(g_fConsAlns, Text);
}

void CloseFiles()
{
	if (g_fCons != nullptr)
		CloseStdioFile(g_fCons);
	if (g_fConsAlns != nullptr)
		CloseStdioFile(g_fConsAlns);
	g_fCons = nullptr;
	g_fConsAlns = nullptr;
}

} // namespace

void ConsFree()
{
	CloseFiles();
	for (unsigned s = 0; s < g_ProfileCount; ++s)
	{
		myfree(g_Profiles[s].Letters);
		myfree(g_Profiles[s].Inserts);
	}
	myfree(g_Profiles);
	myfree(g_SeedLengths);
	myfree(g_ProfileSizes);
	g_Profiles = nullptr;
	g_SeedLengths = nullptr;
	g_ProfileSizes = nullptr;
	g_ProfileCount = 0;
	g_ProfileCapacity = 0;
	g_ConsSeedDB = nullptr;
}

void ConsInit(SeqDB *SeedDB)
{
	if (opt_consout.empty())
		return;
	// A member accepted by several seeds would be counted in several profiles; with no
	// limit (0) just the same.
	if (opt_maxaccepts != 1)
		Die("--consout not supported if --maxaccepts > 1");
	asserta(SeedDB != nullptr);
	ConsFree();
	g_fCons = CreateStdioFile(opt_consout);
	if (!opt_consalns.empty())
		g_fConsAlns = CreateStdioFile(opt_consalns);
	g_ConsSeedDB = SeedDB;
	SetAlphabet(SeedDB->GetIsNucleo());
}

void ConsAlloc(unsigned SeedIndex)
{
	if (g_ConsSeedDB == nullptr)
		return;
	if (SeedIndex != g_ProfileCount)
		Die("ConsAlloc %u, %u", SeedIndex, g_ProfileCount);
	if (uint64_t(SeedIndex) + 1 >= g_ProfileCapacity)
	{
		if (uint64_t(SeedIndex) + CONS_GROW > UINT_MAX)
			Die("ConsAlloc, too many seeds (%u)", SeedIndex);
		const unsigned NewCapacity = SeedIndex + CONS_GROW;
		GrowArray(g_Profiles, g_ProfileCount, NewCapacity);
		GrowArray(g_SeedLengths, g_ProfileCount, NewCapacity);
		GrowArray(g_ProfileSizes, g_ProfileCount, NewCapacity);
		g_ProfileCapacity = NewCapacity;
	}
	++g_ProfileCount;

	const unsigned SeedL = g_ConsSeedDB->GetSeqLength(SeedIndex);
	const byte *Seed = g_ConsSeedDB->GetSeq(SeedIndex);
	const unsigned w = GetSizeFromLabel(g_ConsSeedDB->GetLabel(SeedIndex), 1);

	ConsProfile &P = g_Profiles[SeedIndex];
	P.Letters = AllocTable(SeedL);
	P.Inserts = AllocTable(SeedL);
	for (unsigned k = 0; k < SeedL; ++k)
	{
		const byte c = g_CharToLetter[Seed[k]];
		if (c < g_AlphaSize)
			AddSat(P.Letters[CellIndex(SeedL, c, k)], w);
	}
	asserta(g_ProfileSizes[SeedIndex] == 0);
	g_ProfileSizes[SeedIndex] = w;
	g_SeedLengths[SeedIndex] = SeedL;
}

void ConsAdd(const AlnData &AD)
{
	if (g_ConsSeedDB == nullptr)
		return;
	const unsigned SeedIndex = AD.SB.Index;
	asserta(SeedIndex < g_ProfileCount);
	const unsigned w = GetSizeFromLabel(AD.SA.Label, 1);
	// The cap keeps the 16-bit counters of members from overflowing; the sum is taken
	// in 64 bits so that a huge abundance cannot wrap under it.
	if (uint64_t(g_ProfileSizes[SeedIndex]) + w > CONS_MAX_PROFILE_SIZE)
		return;
	g_ProfileSizes[SeedIndex] += w;

	if (opt_cons_termgaps)
		Die("--cons_termgaps not supported in this build");

	const char *Path = AD.Path.Start;
	asserta(Path != nullptr);
	const ConsProfile &P = g_Profiles[SeedIndex];
	const unsigned SeedL = g_SeedLengths[SeedIndex];
	const unsigned GapRow = g_AlphaSize;
	const byte *Member = AD.SA.Seq;
	const unsigned MemberL = AD.SA.L;

	// A global hit starts at 0 in both; a local one at its segment.
	unsigned i = AD.HSP.Loi;
	unsigned j = AD.HSP.Loj;
	// The path start counts as an M column: a leading insertion is one run.
	char Prev = 'M';
	for (const char *p = Path; *p != 0; ++p)
	{
		const char Col = *p;
		switch (Col)
		{
		case 'M':
			{
			asserta(i < MemberL && j < SeedL);
			const byte c = g_CharToLetter[Member[i]];
			if (c < g_AlphaSize)
				AddSat(P.Letters[CellIndex(SeedL, c, j)], w);
			++i;
			++j;
			break;
			}
		case 'I':
			asserta(j < SeedL);
			AddSat(P.Letters[CellIndex(SeedL, GapRow, j)], w);
			++j;
			break;
		case 'D':
			{
			asserta(i < MemberL);
			const byte c = g_CharToLetter[Member[i]];
			// One count per insertion run, at the seed position it comes before.
			if (Prev == 'M' && c < g_AlphaSize)
				AddSat(P.Inserts[CellIndex(SeedL, GapRow, j)], w);
			++i;
			break;
			}
		default:
			asserta(false);
		}
		Prev = Col;
	}
}

void GetProfileConsensus(unsigned SeedIndex, std::string &Seq)
{
	Seq.clear();
	asserta(SeedIndex < g_ProfileCount);
	const ConsProfile &P = g_Profiles[SeedIndex];
	const unsigned SeedL = g_SeedLengths[SeedIndex];
	const unsigned LastRow = g_AlphaSize;
	for (unsigned k = 0; k <= SeedL; ++k)
	{
		// Insertion column before seed position k. Only the last row is ever counted,
		// so in practice insertions add no letters.
		uint16_t Count = 0;
		unsigned Row = BestRow(P.Inserts, SeedL, k, Count);
		if (Count > 0 && Row != LastRow)
			Seq += char(g_LetterToChar[Row]);
		if (k == 0)
			continue;
		// Seed column k - 1; where the gap row wins the column is left out.
		Row = BestRow(P.Letters, SeedL, k - 1, Count);
		if (Count > 0 && Row != LastRow)
			Seq += char(g_LetterToChar[Row]);
	}
}

uint16_t GetProfileCount(unsigned SeedIndex, bool Insertions, unsigned Row, unsigned Pos)
{
	asserta(SeedIndex < g_ProfileCount);
	const unsigned SeedL = g_SeedLengths[SeedIndex];
	asserta(Row <= g_AlphaSize && Pos <= SeedL);
	const ConsProfile &P = g_Profiles[SeedIndex];
	return (Insertions ? P.Inserts : P.Letters)[CellIndex(SeedL, Row, Pos)];
}

void ConsToFasta()
{
	if (g_ConsSeedDB == nullptr)
		return;
	std::string Cons;
	for (unsigned s = 0; s < g_ProfileCount; ++s)
	{
		if (opt_minsize != 0 && g_ProfileSizes[s] < opt_minsize)
			continue;
		GetProfileConsensus(s, Cons);
		char Label[64];
		if (opt_sizeout)
			snprintf(Label, sizeof(Label), "Cluster%u;size=%u", s, g_ProfileSizes[s]);
		else
			snprintf(Label, sizeof(Label), "Cluster%u", s);
		SeqToFasta(g_fCons, (const byte *) Cons.data(), unsigned(Cons.size()), Label);
		if (g_fConsAlns != nullptr)
			WriteConsAln(g_ConsSeedDB->GetLabel(s), g_ConsSeedDB->GetSeq(s),
			  g_SeedLengths[s], Label, Cons);
	}
	// Nothing is written to the two files after the consensus sequences.
	CloseFiles();
}

void GetStarConsensus(const SeqDB &DB, unsigned ClusterIndex, unsigned SeqIndexFrom,
  unsigned SeqIndexTo, std::string &Seq, unsigned &SeedIndex)
{
	Seq.clear();
	const unsigned SeqCount = DB.GetSeqCount();
	asserta(SeqIndexTo >= SeqIndexFrom);
	asserta(SeqIndexFrom < SeqCount);
	asserta(SeqIndexTo < SeqCount);

	// The seed's label has '*' right after its first '|'.
	SeedIndex = UINT_MAX;
	for (unsigned i = SeqIndexFrom; i <= SeqIndexTo; ++i)
	{
		const char *Bar = strchr(DB.GetLabel(i), '|');
		if (Bar == nullptr || Bar[1] != '*')
			continue;
		if (SeedIndex != UINT_MAX)
			Die("> 1 seed found in cluster %u %u, %u (%u-%u)", ClusterIndex, SeedIndex, i,
			  SeqIndexFrom, SeqIndexTo);
		SeedIndex = i;
	}
	if (SeedIndex == UINT_MAX)
		Die("No seed found in cluster %u", ClusterIndex);

	// The set's alphabet test only fills its cached flag.
	const bool Nucleo = const_cast<SeqDB &>(DB).GetIsNucleo();
	const unsigned AlphaSize = (Nucleo ? 4 : 20);
	const byte *CharToLetter = (Nucleo ? g_CharToLetterNucleo : g_CharToLetterAmino);
	const byte *LetterToChar = (Nucleo ? g_LetterToCharNucleo : g_LetterToCharAmino);
	const unsigned GapRow = AlphaSize;

	const unsigned SeedL = DB.GetSeqLength(SeedIndex);
	const byte *Seed = DB.GetSeq(SeedIndex);
	// Counter 2p: letters inserted before seed position p (and, in the gap row, rows
	// lacking position p); counter 2p + 1: letters aligned to seed position p.
	const size_t ColCount = 2*size_t(SeedL) + 1;
	const size_t Cells = (size_t(AlphaSize) + 1)*ColCount;
	unsigned *Counts = myalloc<unsigned>(Cells, ALLOC_cons);
	memset(Counts, 0, Cells*sizeof(unsigned));
	auto Count = [&](unsigned Row, size_t Col) -> unsigned &
	  { return Counts[size_t(Row)*ColCount + Col]; };

	for (unsigned p = 0; p < SeedL; ++p)
	{
		const byte c = CharToLetter[Seed[p]];
		if (c < AlphaSize)
			++Count(c, 2*size_t(p) + 1);
	}

	for (unsigned Row = SeqIndexFrom; Row <= SeqIndexTo; ++Row)
	{
		if (Row == SeedIndex)
			continue;
		const byte *s = DB.GetSeq(Row);
		const unsigned L = DB.GetSeqLength(Row);
		unsigned SeedPos = 0;
		bool InInsert = false;
		for (unsigned k = 0; k < L; ++k)
		{
			const byte ch = s[k];
			if ((ch >= 'A' && ch <= 'Z') || ch == '-')
			{
				++SeedPos;
				asserta(SeedPos <= SeedL);
				const size_t p = SeedPos - 1;
				if (ch == '-')
					++Count(GapRow, 2*p);
				else
				{
					const byte c = CharToLetter[ch];
					if (c < AlphaSize)
						++Count(c, 2*p + 1);
				}
				InInsert = false;
			}
			else
			{
				// One count per inserted run, for its first letter.
				if (!InInsert && ch >= 'a' && ch <= 'z')
				{
					const byte c = CharToLetter[ch];
					if (c < AlphaSize)
						++Count(c, 2*size_t(SeedPos));
				}
				InInsert = true;
			}
		}
		asserta(SeedPos == SeedL);
	}

	for (size_t Col = 0; Col < ColCount; ++Col)
	{
		unsigned Best = 0;
		unsigned BestCount = Count(0, Col);
		for (unsigned r = 1; r <= AlphaSize; ++r)
			if (Count(r, Col) > BestCount)
			{
				Best = r;
				BestCount = Count(r, Col);
			}
		if (BestCount > 0 && Best != GapRow)
			Seq += char(LetterToChar[Best]);
	}
	myfree(Counts);
}

void StarCons(FILE *f, const SeqDB &DB, unsigned ClusterIndex, unsigned SeqIndexFrom,
  unsigned SeqIndexTo)
{
	if (f == nullptr)
		return;
	std::string Cons;
	unsigned SeedIndex = UINT_MAX;
	GetStarConsensus(DB, ClusterIndex, SeqIndexFrom, SeqIndexTo, Cons, SeedIndex);
	std::string Text;
	Text += '>';
	Text += DB.GetLabel(SeedIndex);
	Text += '\n';
	Text += Cons;
	Text += '\n';
	WriteText(f, Text);
}
