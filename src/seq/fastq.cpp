#include "seq/fastq.h"

#include <climits>

#include "runtime/myutils.h"
#include "seq/alpha.h"
#include "seq/fastaparse.h"
#include "seq/qualscan.h"

namespace
{

// Each kind of damage is reported once per run, over every file read.
bool g_Warned[3] = { false, false, false };

// The record names itself in the message, since the dump is the diagnosis of a
// particular read: a byte outside the Phred+33 range has no quality value.
unsigned QualValue(const FASTQRec &Rec, unsigned Pos)
{
	const unsigned Byte = (unsigned char) Rec.Qual[Pos];
	if (Byte < 33 || Byte > 126)
		Die("FASTQ record %s: quality byte 0x%02x at position %u is outside 33 to 126",
		  EchoText(Rec.Label).c_str(), Byte, Pos + 1);
	return Byte - 33;
}

} // namespace

bool FastqFirstWarning(FastqWarnKind Kind)
{
	const unsigned k = unsigned(Kind);
	asserta(k < 3);
	if (g_Warned[k])
		return false;
	g_Warned[k] = true;
	return true;
}

size_t DropFastqNonLetters(char *Seq, char *Qual, size_t L, int &FirstDropped)
{
	FirstDropped = -1;
	size_t k = 0;
	for (size_t i = 0; i < L; ++i)
	{
		const byte c = byte(Seq[i]);
		if (!IsFastaLetter(c))
		{
			if (FirstDropped < 0)
				FirstDropped = c;
			continue;
		}
		Seq[k] = Seq[i];
		Qual[k] = Qual[i];
		++k;
	}
	return k;
}

unsigned FindBadQualByte(const std::string &Qual)
{
	const byte *q = (const byte *) Qual.data();
	const size_t L = Qual.size();
	// One pass finds whether any byte is bad (the common case has none); only then is
	// its position looked for.
	byte Min = 0;
	byte Max = 0;
	GetByteRange(q, L, Min, Max);
	if (L == 0 || (Min >= 33 && Max <= 126))
		return UINT_MAX;
	for (size_t i = 0; i < L; ++i)
		if (q[i] < 33 || q[i] > 126)
			return unsigned(i);
	return UINT_MAX;
}

void ResetFastqWarningsForTest()
{
	g_Warned[FQW_Label] = false;
	g_Warned[FQW_Plus] = false;
	g_Warned[FQW_Length] = false;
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
	// A bad byte ends the run before any of the dump is written.
	const unsigned BadPos = FindBadQualByte(Qual);
	if (BadPos != UINT_MAX)
		QualValue(*this, BadPos);
	Log("\n");
	Log("%c>%s\n", Plus ? '+' : '-', Label.c_str());
	Log("%10u  Length\n", L);

	int MinQ = 256;
	unsigned MinQPos = UINT_MAX;
	for (unsigned i = 0; i < L; ++i)
	{
		const int q = int(QualValue(*this, i));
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
			Log(" %2d", int(QualValue(*this, i)));
		Log("\n");
	}
}
