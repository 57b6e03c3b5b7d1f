#include "seq/fastq.h"

#include <climits>

#include "runtime/myutils.h"
#include "seq/alpha.h"

namespace
{

// More skipped records than this in one file end the run.
const unsigned MAX_SKIPS = 100;

// Each kind of damage is reported once per run, over every file read.
bool g_WarnedLabel = false;
bool g_WarnedPlus = false;
bool g_WarnedLength = false;

// Phred value of a quality character. Read as an unsigned byte, so that no byte gives
// a negative value: characters below '!' wrap to huge values, and bytes of 128 and up
// are refused outright, both through the one range check.
unsigned QualValue(char c)
{
	const unsigned Byte = (unsigned char) c;
	const unsigned q = Byte - 33u;
	if (Byte >= 128 || q > 126)
		myassertfail("q <= 126", __FILE__, __LINE__);
	return q;
}

} // namespace

void ResetFastqWarningsForTest()
{
	g_WarnedLabel = false;
	g_WarnedPlus = false;
	g_WarnedLength = false;
}

bool FASTQRec::FromFile(FILE *f, unsigned &LineNr, unsigned &SkipCount)
{
	std::string Plus;
	for (;;)
	{
		++LineNr;
		if (!ReadLineStdioFile(f, Label))
			return false;
		if (Label.empty() || Label[0] != '@')
		{
			if (!g_WarnedLabel)
			{
				Warning("Line %u, expected '@', skipping to next label", LineNr);
				g_WarnedLabel = true;
			}
			++SkipCount;
			if (SkipCount > MAX_SKIPS)
				Die("Line %u, too many skips", LineNr);
			continue;
		}

		++LineNr;
		if (!ReadLineStdioFile(f, Seq))
		{
			Warning("Incomplete record at end-of-file");
			return false;
		}
		++LineNr;
		if (!ReadLineStdioFile(f, Plus))
		{
			Warning("Incomplete record at end-of-file");
			return false;
		}
		if (Plus.empty() || Plus[0] != '+')
		{
			if (!g_WarnedPlus)
			{
				Warning("Line %u, expected '+', skipping to next label", LineNr);
				g_WarnedPlus = true;
			}
			++SkipCount;
			if (SkipCount > MAX_SKIPS)
				Die("Too many skips");
			continue;
		}

		++LineNr;
		if (!ReadLineStdioFile(f, Qual))
		{
			Warning("Incomplete record at end-of-file");
			return false;
		}
		if (Seq.size() == Qual.size())
			return true;
		if (!g_WarnedLength)
		{
			Warning("Line %u, seq length (%u) != qual length (%u), skipping Label=%s", LineNr,
			  unsigned(Seq.size()), unsigned(Qual.size()), Label.c_str());
			g_WarnedLength = true;
		}
		++SkipCount;
		if (SkipCount > MAX_SKIPS)
			Die("Too many skips");
	}
}

void FASTQRec::ToFile(FILE *f) const
{
	WriteStdioFile(f, Label.data(), unsigned(Label.size()));
	WriteStdioFile(f, "\n", 1);
	WriteStdioFile(f, Seq.data(), unsigned(Seq.size()));
	WriteStdioFile(f, "\n+\n", 3);
	WriteStdioFile(f, Qual.data(), unsigned(Qual.size()));
	WriteStdioFile(f, "\n", 1);
}

void FASTQRec::LogMe(bool Plus) const
{
	const unsigned L = unsigned(Seq.size());
	asserta(L < 1024);
	if (Qual.size() != Seq.size())
		myassertfail("SIZE(Seq) == SIZE(Qual)", __FILE__, __LINE__);
	Log("\n");
	Log("%c>%s\n", Plus ? '+' : '-', Label.c_str());
	Log("%10u  Length\n", L);

	int MinQ = 256;
	unsigned MinQPos = UINT_MAX;
	for (unsigned i = 0; i < L; ++i)
	{
		const int q = int(QualValue(Qual[i]));
		if (q < MinQ)
		{
			MinQ = q;
			MinQPos = i;
		}
	}
	Log("%10d  Min qual (pos %u)\n", MinQ, MinQPos);
	if (L == 0)
		return;

	byte RC[1024];
	RevComp((const byte *) Seq.data(), L, RC);
	Log("+ %*.*s\n", int(L), int(L), Seq.c_str());
	Log("- %*.*s\n", int(L), int(L), (const char *) RC);
	Log("q %s\n", Qual.c_str());

	for (unsigned Lo = 0; Lo < L; Lo += 16)
	{
		const unsigned Hi = (Lo + 16 < L) ? Lo + 16 : L;
		Log("\n");
		for (unsigned i = Lo; i < Hi; ++i)
			Log("  %c", Seq[i]);
		Log("\n");
		for (unsigned i = Lo; i < Hi; ++i)
			Log("  %c", Qual[i]);
		Log("\n");
		for (unsigned i = Lo; i < Hi; ++i)
			Log(" %2d", int(QualValue(Qual[i])));
		Log("\n");
	}
}
