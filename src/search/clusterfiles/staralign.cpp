#include "search/clusterfiles/staralign.h"

#include <cinttypes>
#include <climits>
#include <cstring>
#include <vector>

#include "runtime/myutils.h"
#include "search/out/cons.h"
#include "seq/seqdb.h"

namespace
{

// A seed column is an upper-case letter or '-'; every other byte (lower case, '.')
// is inserted before the next seed column.
inline bool IsSeedColumn(byte c)
{
	return (c >= 'A' && c <= 'Z') || c == '-';
}

inline byte LowerCase(byte c)
{
	return (c >= 'A' && c <= 'Z') ? byte(c - 'A' + 'a') : c;
}

void WriteRow(FILE *f, const std::string &Text)
{
	if (Text.size() > UINT_MAX)
		Die("Star alignment output, row of %zu bytes", Text.size());
	WriteStdioFile(f, Text.data(), unsigned(Text.size()));
}

// The seed is the one row whose label has '*' right after its first '|'.
unsigned FindSeed(const SeqDB &DB, unsigned ClusterNr, unsigned First, unsigned Last)
{
	unsigned SeedIndex = UINT_MAX;
	for (unsigned i = First; i <= Last; ++i)
	{
		const char *Bar = strchr(DB.GetLabel(i), '|');
		if (Bar == nullptr || Bar[1] != '*')
			continue;
		if (SeedIndex != UINT_MAX)
			Die("> 1 seed found in cluster %u %u, %u (%u-%u)", ClusterNr, SeedIndex, i,
			  First, Last);
		SeedIndex = i;
	}
	if (SeedIndex == UINT_MAX)
		Die("No seed found in cluster %u", ClusterNr);
	return SeedIndex;
}

void Pad(std::string &Row, unsigned n)
{
	Row.append(size_t(n), '.');
}

} // namespace

unsigned GetStarClusterNr(const char *Label, const std::string &FileName)
{
	uint64_t Nr = 0;
	for (const char *p = Label; *p >= '0' && *p <= '9'; ++p)
	{
		Nr = Nr*10 + unsigned(*p - '0');
		if (Nr > UINT_MAX)
			Die("Cluster number too big in label '%s' in %s", EchoText(Label).c_str(), FileName.c_str());
	}
	return unsigned(Nr);
}

void StarAlignCluster(FILE *f, const SeqDB &DB, unsigned ClusterNr, unsigned First,
  unsigned Last)
{
	const unsigned SeqCount = DB.GetSeqCount();
	asserta(Last >= First);
	asserta(First < SeqCount);
	asserta(Last < SeqCount);

	const unsigned SeedIndex = FindSeed(DB, ClusterNr, First, Last);
	const unsigned SeedL = DB.GetSeqLength(SeedIndex);
	const byte *Seed = DB.GetSeq(SeedIndex);

	// IL[p]: the longest insertion before seed column p; IL[SeedL] the longest after
	// the last. Every row is checked here, before any of the cluster is written, so a
	// row that does not fit its seed never leaves half a cluster behind.
	std::vector<unsigned> IL(size_t(SeedL) + 1, 0);
	for (unsigned i = First; i <= Last; ++i)
	{
		const byte *s = DB.GetSeq(i);
		const unsigned L = DB.GetSeqLength(i);
		unsigned SeedPos = 0;
		unsigned Run = 0;
		for (unsigned k = 0; k < L; ++k)
		{
			if (IsSeedColumn(s[k]))
			{
				++SeedPos;
				Run = 0;
			}
			else
			{
				++Run;
				// Past the seed the row is refused below; IL stays in bounds.
				if (SeedPos <= SeedL && Run > IL[SeedPos])
					IL[SeedPos] = Run;
			}
		}
		if (SeedPos != SeedL)
			Die("Star alignment %s, cluster %u: '%s' has %u seed columns, its seed '%s' has %u letters",
			  DB.m_Name.c_str(), ClusterNr, EchoText(DB.GetLabel(i)).c_str(), SeedPos,
			  EchoText(DB.GetLabel(SeedIndex)).c_str(), SeedL);
	}

	uint64_t TotIL = 0;
	for (unsigned n : IL)
		TotIL += n;
	if (TotIL > STAR_MAX_TOTAL_INSERT)
	{
		Log("Cluster %u skipped, TotIL %" PRIu64 "\n", ClusterNr, TotIL);
		Warning("Cluster %u skipped, %" PRIu64 " inserted columns (max %u)", ClusterNr,
		  TotIL, STAR_MAX_TOTAL_INSERT);
		return;
	}
	const size_t RowLength = size_t(SeedL) + size_t(TotIL);

	std::vector<bool> Conserved(SeedL, true);
	std::string Row;
	Row.reserve(RowLength + 1);
	for (unsigned i = First; i <= Last; ++i)
	{
		if (i == SeedIndex)
			continue;
		const byte *s = DB.GetSeq(i);
		const unsigned L = DB.GetSeqLength(i);
		Row.clear();
		Row += '>';
		Row += DB.GetLabel(i);
		Row += '\n';
		const size_t RowStart = Row.size();
		unsigned SeedPos = 0;
		unsigned Run = 0;
		for (unsigned k = 0; k < L; ++k)
		{
			const byte c = s[k];
			if (!IsSeedColumn(c))
			{
				Row += char(c);
				++Run;
				continue;
			}
			asserta(Run <= IL[SeedPos]);
			Pad(Row, IL[SeedPos] - Run);
			Row += char(c);
			// A member's gap leaves the column conserved.
			if (c != '-' && c != Seed[SeedPos])
				Conserved[SeedPos] = false;
			++SeedPos;
			Run = 0;
		}
		asserta(SeedPos == SeedL && Run <= IL[SeedL]);
		Pad(Row, IL[SeedL] - Run);
		asserta(Row.size() - RowStart == RowLength);
		Row += '\n';
		WriteRow(f, Row);
	}

	Row.clear();
	Row += '>';
	Row += DB.GetLabel(SeedIndex);
	Row += '\n';
	for (unsigned k = 0; k < SeedL; ++k)
	{
		Pad(Row, IL[k]);
		Row += char(Conserved[k] ? Seed[k] : LowerCase(Seed[k]));
	}
	Pad(Row, IL[SeedL]);
	Row += '\n';
	WriteRow(f, Row);
}

void StarAlign()
{
	if (opt_staralign.empty())
		Die("Missing --staralign");
	if (opt_output.empty())
		Die("Missing --output");

	// Read before any output is created: an output named like the input must not
	// truncate it before it is read.
	SeqDB DB;
	DB.FromFasta(opt_staralign, true);
	// The reader has already reported the sequence count.
	const unsigned SeqCount = DB.GetSeqCount();

	FILE *fOut = CreateStdioFile(opt_output);
	FILE *fCons = (opt_consout.empty() ? nullptr : CreateStdioFile(opt_consout));

	unsigned First = 0;
	while (First < SeqCount)
	{
		if (First + 1 < SeqCount)
			ProgressStep(First, SeqCount, "Aligning");
		const unsigned ClusterNr = GetStarClusterNr(DB.GetLabel(First), opt_staralign);
		// A group is a run of consecutive rows with one cluster number; a number that
		// comes back later starts a group of its own.
		unsigned Last = First;
		while (Last + 1 < SeqCount &&
		  GetStarClusterNr(DB.GetLabel(Last + 1), opt_staralign) == ClusterNr)
			++Last;
		StarAlignCluster(fOut, DB, ClusterNr, First, Last);
		StarCons(fCons, DB, ClusterNr, First, Last);
		First = Last + 1;
	}
	if (SeqCount > 0)
		ProgressStep(SeqCount - 1, SeqCount, "Aligning");

	CloseStdioFile(fOut);
	CloseStdioFile(fCons);
}
