#include "seq/fastaparse.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
size_t FastaLetterRunSse2(const byte *p, size_t n)
{
	// Sixteen bytes a step. (c | 0x20) - 'a' folds both cases onto 0..25 for letters
	// only; "min(t, 25) == t" is the unsigned test t <= 25 that SSE2 lacks.
	const __m128i Fold = _mm_set1_epi8(0x20);
	const __m128i LowA = _mm_set1_epi8('a');
	const __m128i Max = _mm_set1_epi8(25);
	size_t i = 0;
	while (i + 16 <= n)
	{
		const __m128i x = _mm_loadu_si128((const __m128i *) (p + i));
		const __m128i t = _mm_sub_epi8(_mm_or_si128(x, Fold), LowA);
		const __m128i IsLetter = _mm_cmpeq_epi8(_mm_min_epu8(t, Max), t);
		const unsigned NotLetter = ~unsigned(_mm_movemask_epi8(IsLetter)) & 0xFFFFu;
		if (NotLetter != 0)
			return i + unsigned(__builtin_ctz(NotLetter));
		i += 16;
	}
	while (i < n && IsFastaLetter(p[i]))
		++i;
	return i;
}
#endif

#if defined(__x86_64__)
// Thirty-two bytes a step, the same test as the SSE2 form, which takes the last
// fewer than 32 bytes.
__attribute__((target("avx2")))
size_t FastaLetterRunAvx2(const byte *p, size_t n)
{
	const __m256i Fold = _mm256_set1_epi8(0x20);
	const __m256i LowA = _mm256_set1_epi8('a');
	const __m256i Max = _mm256_set1_epi8(25);
	size_t i = 0;
	while (i + 32 <= n)
	{
		const __m256i x = _mm256_loadu_si256((const __m256i *) (p + i));
		const __m256i t = _mm256_sub_epi8(_mm256_or_si256(x, Fold), LowA);
		const __m256i IsLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(t, Max), t);
		const uint32_t NotLetter = ~uint32_t(_mm256_movemask_epi8(IsLetter));
		if (NotLetter != 0)
			return i + unsigned(__builtin_ctz(NotLetter));
		i += 32;
	}
	return i + FastaLetterRunSse2(p + i, n - i);
}

bool FastaHaveAvx2()
{
	return GetCpuFeatures().AVX2;
}
#endif

size_t FastaLetterRun(const byte *p, size_t n)
{
#if defined(__x86_64__)
	static const bool Avx2 = FastaHaveAvx2();
	if (Avx2)
		return FastaLetterRunAvx2(p, n);
#endif
#if defined(__SSE2__)
	return FastaLetterRunSse2(p, n);
#else
	return FastaLetterRunPlain(p, n);
#endif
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
}
