#include "seq/fastaparse.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>

#include "runtime/cpufeatures.h"
#include "runtime/myutils.h"
#include "seq/sfasta.h"

namespace
{

// Set by the first dropped byte of the run; shared by every reader, so a file read
// twice, or two files, warn once in all.
std::atomic<bool> g_DroppedByteWarned(false);

} // namespace

size_t FastaLetterRunPlain(const byte *p, size_t n)
{
	size_t i = 0;
	while (i < n && ((p[i] >= 'A' && p[i] <= 'Z') || (p[i] >= 'a' && p[i] <= 'z')))
		++i;
	return i;
}

bool FastaHaveAvx2()
{
	return GetCpuFeatures().AVX2;
}

size_t FastaLetterRun(const byte *p, size_t n)
{
	static const bool Avx2 = FastaHaveAvx2();
	if (Avx2)
		return FastaLetterRunAvx2(p, n);
	// Every x86-64 processor has SSE2.
	if (VEXOR_X86_KERNELS)
		return FastaLetterRunSse2(p, n);
	return FastaLetterRunPlain(p, n);
}

size_t ApplyFastaLabelRule(byte *Label, size_t n)
{
	if (opt_trunclabels)
	{
		for (size_t i = 0; i < n; ++i)
			if (IsFastaSpace(Label[i]))
				return i;
		return n;
	}
	for (size_t i = 0; i < n; ++i)
		if (Label[i] == '\t')
			Label[i] = ' ';
	return n;
}

namespace
{

// The files whose labels have been cut at a zero byte, each warned of once.
std::mutex g_ZeroLabelMutex;
std::set<std::string> g_ZeroLabelFiles;

} // namespace

size_t CutLabelAtZeroByte(const byte *Label, size_t n, const char *Format,
  const std::string &FileName)
{
	const byte *Zero = (const byte *) memchr(Label, 0, n);
	if (Zero == nullptr)
		return n;
	const size_t Kept = size_t(Zero - Label);
	// Readers of the threaded search take their records one at a time under a lock,
	// but two readers of one run may still meet here.
	std::lock_guard<std::mutex> Lock(g_ZeroLabelMutex);
	if (g_ZeroLabelFiles.insert(FileName).second)
		Warning("Zero byte in label %s of %s file '%s': the label ends before it (as does"
		  " every such label of the file)", EchoText((const char *) Label, n).c_str(), Format,
		  FileName.c_str());
	return Kept;
}

namespace
{

// KeepFastaLabel for a label that holds a zero byte: the label rule over the whole
// label, then the cut and its warning.
__attribute__((noinline, cold)) size_t KeepFastaLabelWithZero(byte *Label, size_t n,
  const std::string &FileName)
{
	return CutLabelAtZeroByte(Label, ApplyFastaLabelRule(Label, n), "FASTA", FileName);
}

// Whether some byte of the eight in x is below Below (at most 128): a byte's borrow
// can only flag bytes after one that is truly below, so the answer for the word is exact.
inline bool SomeByteBelow(uint64_t x, unsigned Below)
{
	const uint64_t Ones = 0x0101010101010101ull;
	return ((x - Ones*Below) & ~x & (Ones*0x80)) != 0;
}

// A word holding the last bytes of Label[0, n), n > 0, after its last whole step of
// eight. From eight bytes on it is the label's last eight, whose bytes before that step
// have passed (a TAB among them made a blank). A shorter label, most often a read's
// name, gets every byte of its own from loads that may overlap but never pass its end,
// the rest 0xff, which is below nothing: a byte loop over it would cost more than the
// whole word test.
inline uint64_t LastLabelWord(const byte *Label, size_t n)
{
	if (n >= 8)
	{
		uint64_t x;
		memcpy(&x, Label + n - 8, 8);
		return x;
	}
	if (n >= 4)
	{
		uint32_t Lo, Hi;
		memcpy(&Lo, Label, 4);
		memcpy(&Hi, Label + n - 4, 4);
		return Lo | (uint64_t(Hi) << 32);
	}
	return Label[0] | (uint64_t(Label[n/2]) << 8) | (uint64_t(Label[n - 1]) << 16) |
	  0xffffffffff000000ull;
}

// The start of the first step of eight bytes of Label[i, n) (the last one shorter) that
// holds a byte below Below, else n.
inline size_t FirstStepBelow(const byte *Label, size_t i, size_t n, unsigned Below)
{
	for (; i + 8 <= n; i += 8)
	{
		uint64_t x;
		memcpy(&x, Label + i, 8);
		if (SomeByteBelow(x, Below))
			return i;
	}
	if (i < n && SomeByteBelow(LastLabelWord(Label, n), Below))
		return i;
	return n;
}

// The label rule and the zero-byte cut of KeepFastaLabel over Label[i, End), a byte at
// a time: the length the label keeps when a byte there ends it, else SIZE_MAX.
size_t KeepFastaLabelBytes(byte *Label, size_t i, size_t End, size_t n, bool Trunc,
  const std::string &FileName)
{
	for (; i < End; ++i)
	{
		const byte c = Label[i];
		if (c == 0)
			return KeepFastaLabelWithZero(Label, n, FileName);
		if (Trunc)
		{
			if (IsFastaSpace(c))
				return i;
		}
		else if (c == '\t')
			Label[i] = ' ';
	}
	return SIZE_MAX;
}

// KeepFastaLabel from the step at i, which holds a byte below Below: out of line, so that
// a label that needs nothing done costs no more than its word tests.
__attribute__((noinline)) size_t KeepFastaLabelFrom(byte *Label, size_t i, size_t n,
  bool Trunc, unsigned Below, const std::string &FileName)
{
	while (i < n)
	{
		const size_t End = (n - i < 8) ? n : i + 8;
		const size_t Kept = KeepFastaLabelBytes(Label, i, End, n, Trunc, FileName);
		if (Kept != SIZE_MAX)
			return Kept;
		i = FirstStepBelow(Label, End, n, Below);
	}
	return n;
}

} // namespace

// One pass for the label rule and the zero byte, eight bytes a step: only a byte below
// Below (up to the TAB that the rule rewrites, or with --trunclabels up to the blank, so
// the zero byte either way) concerns either, and a step without one is passed whole.
size_t KeepFastaLabel(byte *Label, size_t n, const std::string &FileName)
{
	const bool Trunc = opt_trunclabels;
	const unsigned Below = Trunc ? unsigned(' ') + 1 : unsigned('\t') + 1;
	const size_t i = FirstStepBelow(Label, 0, n, Below);
	if (i == n)
		return n;
	return KeepFastaLabelFrom(Label, i, n, Trunc, Below, FileName);
}

namespace
{

// True for the first dropped byte of the run only; a reader may ask for every byte it
// drops, so the answer after that costs one load.
bool FirstDroppedByte()
{
	return !g_DroppedByteWarned.load(std::memory_order_relaxed) &&
	  !g_DroppedByteWarned.exchange(true);
}

// Record is the record's label as the file shows it (">label", "@label"); it is file
// text, so it is shown cut and escaped.
void WarnDroppedByte(const char *Format, const std::string &FileName, const std::string &Record,
  byte c)
{
	if (IsGap(char(c)))
		Warning("Ignoring gaps in %s file '%s'", Format, FileName.c_str());
	else if (c >= 0x20 && c < 0x7F)
		Warning("Invalid %s file '%s', non-letter '%c' in sequence %s", Format, FileName.c_str(),
		  c, EchoText(Record).c_str());
	else
		Warning("Invalid %s file '%s', non-printing byte (hex %02x) in sequence %s", Format,
		  FileName.c_str(), c, EchoText(Record).c_str());
}

} // namespace

void WarnDroppedFastaByte(const std::string &FileName, const char *Label, byte c)
{
	if (FirstDroppedByte())
		WarnDroppedByte("FASTA", FileName, std::string(">") + Label, c);
}

void WarnDroppedFastqByte(const std::string &FileName, const std::string &LabelLine, byte c)
{
	if (FirstDroppedByte())
		WarnDroppedByte("FASTQ", FileName, LabelLine, c);
}

byte *PackFastaLetters(const byte *&p, const byte *End, byte *Out, bool AllowGaps,
  int &FirstDropped)
{
	FirstDropped = -1;
	bool AtLineStart = true;
	while (p < End)
	{
		if (AtLineStart && *p == '>')
			break;
		const size_t n = FastaLetterRun(p, size_t(End - p));
		if (n > 0)
		{
			if (Out != p)
				memmove(Out, p, n);
			Out += n;
			p += n;
			AtLineStart = false;
			continue;
		}
		const byte c = *p++;
		if (c == '\n' || c == '\r')
		{
			AtLineStart = true;
			continue;
		}
		AtLineStart = false;
		if (AllowGaps && IsGap(char(c)))
			*Out++ = c;
		else if (FirstDropped < 0)
			FirstDropped = c;
	}
	return Out;
}

bool FastaLengthFilter::InRange(unsigned L)
{
	return L >= opt_minlen && (opt_maxlen == 0 || L <= opt_maxlen);
}

bool FastaLengthFilter::Keep(unsigned L)
{
	if (InRange(L))
		return true;
	if (L < opt_minlen)
	{
		++TooShortCount;
		if (TooShortCount == 1 || L < ShortestLength)
			ShortestLength = L;
		return false;
	}
	++TooLongCount;
	if (L > LongestLength)
		LongestLength = L;
	return false;
}

void FastaLengthFilter::WarnDiscarded(const std::string &FileName) const
{
	if (TooShortCount > 0)
		Warning("%u short sequences (--minlen %u, shortest %u) discarded from %s",
		  TooShortCount, opt_minlen, ShortestLength, FileName.c_str());
	if (TooLongCount > 0)
		Warning("%u long sequences (--maxlen %u, longest %u) discarded from %s",
		  TooLongCount, opt_maxlen, LongestLength, FileName.c_str());
}

void ResetFastaWarningsForTest()
{
	g_DroppedByteWarned = false;
	std::lock_guard<std::mutex> Lock(g_ZeroLabelMutex);
	g_ZeroLabelFiles.clear();
}
