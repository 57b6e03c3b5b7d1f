// The word pass of the one-hit scan: the vector form against the plain loop, and both
// against codes made word by word from scratch, on B's of every kind of byte and of
// lengths around the block size, for every word length the finder takes; the letters
// past B's end are never read; and the finder keeps A's bit set equal to its counts.

#include "align/hsp/hspfinder.h"
#include "align/hsp/hspwords.h"
#include "align/hsp/wordbits.h"
#include "dp_test_helpers.h"
#include "runtime/cpufeatures.h"

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

using namespace dptest;

namespace
{

const unsigned NO_WORD = 0xdeadbeefu;

// The letters B's are drawn from: clean, lower case, N runs, IUPAC, anything.
const char *const Palettes[] =
{
	"ACGT",
	"acgtACGT",
	"ACGTN",
	"ACGTNNNNNNNN",
	"ACGTRYKMSWBDHVUu",
};

std::string RandomB(std::mt19937 &R, unsigned L)
{
	const unsigned Kind = R() % 6;
	if (Kind < 5)
		return RandomSeq(R, Palettes[Kind], L);
	// Every byte value, 0 and the top half among them.
	std::string s(L, ' ');
	for (unsigned i = 0; i < L; ++i)
		s[i] = char(R() % 3 == 0 ? "ACGT"[R() % 4] : R() % 256);
	return s;
}

// The word set of one A for word length k: counts as the finder keeps them (at most
// HSP_MAX_POS_PER_WORD) and the bit set; the previous A's words are reset. The counts
// come zeroed from calloc, so that the pages of the long words' tables that no word
// touches cost nothing.
struct WordSetA
{
	unsigned k = 0;
	std::unique_ptr<unsigned, decltype(&free)> Counts;
	std::vector<unsigned> Words;
	WordBitSetA Set;

	explicit WordSetA(unsigned k_) : k(k_),
	  Counts((unsigned *) calloc(size_t(1) << (2*k_), sizeof(unsigned)), &free)
	{
		if (Counts == nullptr)
			throw std::bad_alloc();
	}

	void SetA(const std::string &A)
	{
		for (unsigned w : Words)
			Counts.get()[w] = 0;
		Set.Clear();
		Words.assign(A.size() + 1, 0);
		const unsigned N = GetWordCodesSimple((const byte *) A.data(), unsigned(A.size()),
		  k, 4, g_CharToLetterNucleo, Words.data());
		Words.resize(N);
		for (unsigned w : Words)
			if (Counts.get()[w] < HSP_MAX_POS_PER_WORD)
				++Counts.get()[w];
		Set.Add(Words.data(), N, 1u << (2*k));
	}

	WordBitsIn In(const byte *B, unsigned LB, const byte *WordLetters) const
	{
		return WordBitsIn{ B, LB, k, 1u << (2*k), WordLetters, Counts.get(), &Set };
	}
};

// An A whose words B shares often: pieces of B, mutated, between random letters.
std::string RandomA(std::mt19937 &R, const std::string &B)
{
	std::string A = RandomSeq(R, R() % 2 ? "ACGT" : "ACGTNRY", R() % 40);
	for (unsigned n = R() % 6; n > 0 && !B.empty(); --n)
	{
		const size_t From = R() % B.size();
		A += Mutate(R, "ACGT", B.substr(From, R() % 60), 0.05);
		A += RandomSeq(R, "ACGT", R() % 20);
	}
	return A;
}

// The codes and masks of one whole scan of B, made by calls over the positions in
// turn, Sizes (cycled) giving the number of positions of each call; a call's masks
// cover 64 positions each from its first one.
struct ScanOut
{
	std::vector<unsigned> Words;
	std::vector<uint64_t> Masks;
	bool operator==(const ScanOut &o) const { return Words == o.Words && Masks == o.Masks; }
};

// Calls of the plain form (sizes up to 64) or of the vector form (any size).
ScanOut ScanWith(const WordBitsIn &In, bool Vector, const std::vector<unsigned> &Sizes)
{
	const unsigned N = In.LB - In.k + 1;
	ScanOut Out;
	// Room past the words shows any store beyond them.
	Out.Words.assign(size_t(N) + 64, NO_WORD);
	WordRoll4 Roll(In.B, In.k, In.WordCount, In.WordLetters);
	unsigned Base = 0;
	for (unsigned s = 0; Base < N; ++s)
	{
		const unsigned Want = Sizes[s % Sizes.size()];
		const unsigned n = (N - Base < Want ? N - Base : Want);
		if (Vector)
		{
			std::vector<uint64_t> Masks((n + 63)/64 + 1, 0x5a5a5a5a5a5a5a5au);
			WordBitsAVX512(In, Base, n, Out.Words.data(), Masks.data());
			// The slot after the last mask stays as it was.
			EXPECT_EQ(Masks.back(), 0x5a5a5a5a5a5a5a5au);
			Out.Masks.insert(Out.Masks.end(), Masks.begin(), Masks.end() - 1);
		}
		else
			Out.Masks.push_back(WordBitsPlain(In, Roll, Base, n, Out.Words.data()));
		Base += n;
	}
	return Out;
}

// The one-hit scan's way: the whole B through the dispatching scan.
ScanOut ScanWhole(const WordBitsIn &In, bool Vector)
{
	const unsigned N = In.LB - In.k + 1;
	ScanOut Out;
	Out.Words.assign(size_t(N) + 64, NO_WORD);
	Out.Masks.assign((N + 63)/64, 0x5a5a5a5a5a5a5a5au);
	WordBitsScan Scan(In, Vector);
	Scan.Run(Out.Words.data(), Out.Masks.data());
	return Out;
}

// The same from scratch: each word coded from its letters, each looked up in the
// counts; masks for the call sizes given.
ScanOut ScanFromScratch(const WordSetA &WS, const byte *B, unsigned LB,
  const std::vector<unsigned> &Sizes)
{
	const unsigned k = WS.k;
	const unsigned N = LB - k + 1;
	ScanOut Out;
	Out.Words.assign(size_t(N) + 64, NO_WORD);
	GetWordCodesSimple(B, LB, k, 4, g_CharToLetterNucleo, Out.Words.data());
	unsigned Base = 0;
	for (unsigned s = 0; Base < N; ++s)
	{
		const unsigned Want = Sizes[s % Sizes.size()];
		const unsigned n = (N - Base < Want ? N - Base : Want);
		for (unsigned Block = 0; Block < n; Block += 64)
		{
			uint64_t Mask = 0;
			for (unsigned i = Block; i < n && i < Block + 64; ++i)
				Mask |= uint64_t(WS.Counts.get()[Out.Words[Base + i]] > 0) << (i - Block);
			Out.Masks.push_back(Mask);
		}
		Base += n;
	}
	return Out;
}

std::string Describe(const ScanOut &Got, const ScanOut &Want)
{
	std::ostringstream os;
	for (size_t i = 0; i < Got.Words.size() && i < Want.Words.size(); ++i)
		if (Got.Words[i] != Want.Words[i])
		{
			os << " first word difference at " << i << ": " << Got.Words[i] << " want "
			  << Want.Words[i];
			break;
		}
	for (size_t i = 0; i < Got.Masks.size() && i < Want.Masks.size(); ++i)
		if (Got.Masks[i] != Want.Masks[i])
		{
			os << " block " << i << " mask " << std::hex << Got.Masks[i] << " want "
			  << Want.Masks[i] << std::dec;
			break;
		}
	return os.str();
}

struct WordLetterTable
{
	byte Letters[256];
	WordLetterTable() { MakeWordLetters(g_CharToLetterNucleo, 4, Letters); }
};

} // namespace

// Every form gives the codes and masks made from scratch: word lengths 1 to the longest
// the finder takes, B's from k letters (one word) to several blocks, lengths around
// multiples of 64, every kind of byte; A's sharing many words with B, N's in A's words
// too. The whole B as the scan takes it, and calls of any size on consecutive
// positions (the plain roll carries from call to call; the vector form starts afresh).
TEST(WordBits, VectorAndPlainEqualCodesFromScratch)
{
	const bool Vector = WordBitsVectorAvailable();
	// Every word length the finder takes has the vector form.
	const unsigned MaxK = WORD_BITS_VECTOR_MAX_K;
	ASSERT_LE(GetMaxHSPWordLength(true), MaxK);
	const WordLetterTable WL;
	std::mt19937 R(37);
	unsigned Hits = 0;
	unsigned Compared = 0;
	for (unsigned k = 1; k <= MaxK; ++k)
	{
		WordSetA WS(k);
		const unsigned Trials = (k <= 8 ? 150 : 40);
		for (unsigned t = 0; t < Trials; ++t)
		{
			const unsigned Span = (t % 3 == 0 ? 64*(1 + R() % 4) + R() % 5 - 2 : R() % 300);
			const unsigned LB = k + Span;
			const std::string Bs = RandomB(R, LB);
			const ExactSeq B(Bs);
			WS.SetA(t % 4 == 0 ? RandomSeq(R, "ACGT", R() % 200) : RandomA(R, Bs));
			const WordBitsIn In = WS.In(B.SD.Seq, LB, WL.Letters);

			// Call sizes: up to a block for the plain form, up to three for the vector
			// form.
			std::vector<unsigned> Sizes(1 + R() % 4);
			for (unsigned &s : Sizes)
				s = 1 + R() % 64;
			std::vector<unsigned> VecSizes(1 + R() % 4);
			for (unsigned &s : VecSizes)
				s = 1 + R() % 192;
			const std::vector<unsigned> Whole(1, UINT_MAX);
			const ScanOut WantWhole = ScanFromScratch(WS, B.SD.Seq, LB, Whole);
			const ScanOut WantAny = ScanFromScratch(WS, B.SD.Seq, LB, Sizes);
			const std::string Where = "k=" + std::to_string(k) + " LB=" +
			  std::to_string(LB) + " t=" + std::to_string(t);

			ScanOut Got = ScanWhole(In, false);
			EXPECT_TRUE(Got == WantWhole) << "plain scan " << Where << Describe(Got, WantWhole);
			Got = ScanWith(In, false, Sizes);
			EXPECT_TRUE(Got == WantAny) << "plain " << Where << Describe(Got, WantAny);
			for (uint64_t m : WantWhole.Masks)
				Hits += unsigned(__builtin_popcountll(m));
			if (!Vector)
				continue;
			Got = ScanWhole(In, true);
			EXPECT_TRUE(Got == WantWhole) << "vector scan " << Where << Describe(Got, WantWhole);
			Got = ScanWith(In, true, Sizes);
			EXPECT_TRUE(Got == WantAny) << "vector " << Where << Describe(Got, WantAny);
			const ScanOut WantVec = ScanFromScratch(WS, B.SD.Seq, LB, VecSizes);
			Got = ScanWith(In, true, VecSizes);
			EXPECT_TRUE(Got == WantVec) << "vector, long calls " << Where << Describe(Got, WantVec);
			++Compared;
		}
	}
	// The A's share words with the B's, so the masks are not all empty.
	EXPECT_GT(Hits, 10000u);
	if (!Vector)
		GTEST_SKIP() << "no AVX-512 VBMI here: only the plain form was checked";
	EXPECT_GT(Compared, 1000u);
}

// The SSE2 mask of the bytes that are not 0 against the plain loop: bytes mostly 0
// (word counts), some of every value, and all-0 and all-set blocks.
TEST(WordBits, NonZeroMaskSSE2EqualsPlain)
{
	if (!VEXOR_X86_KERNELS)
		GTEST_SKIP() << "no x86 kernels in this build";
	std::mt19937 R(4518);
	byte Block[64 + 15];
	for (unsigned Iter = 0; Iter < 20000; ++Iter)
	{
		const unsigned Shape = Iter % 4;
		for (byte &c : Block)
		{
			const unsigned Draw = R();
			c = (Shape == 0 ? 0 : Shape == 1 ? byte(Draw | 1) : Draw % 4 == 0 ? byte(Draw >> 8) : 0);
		}
		const unsigned Offset = R() % 16;
		ASSERT_EQ(NonZeroMask64_sse2(Block + Offset), NonZeroMask64Plain(Block + Offset))
		  << "iteration " << Iter;
	}
}

// The vector form reads nothing at or past B's end: B ends where an unreadable page
// starts, at every length up to three blocks and every word length.
TEST(WordBits, VectorReadsNothingPastB)
{
	if (!WordBitsVectorAvailable())
		GTEST_SKIP() << "no AVX-512 VBMI here";
	const size_t Page = size_t(sysconf(_SC_PAGESIZE));
	void *Mem = mmap(nullptr, 2*Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
	  -1, 0);
	ASSERT_NE(Mem, MAP_FAILED);
	byte *Guard = (byte *) Mem + Page;
	ASSERT_EQ(mprotect(Guard, Page, PROT_NONE), 0);
	const WordLetterTable WL;
	std::mt19937 R(41);
	for (unsigned k = 1; k <= WORD_BITS_VECTOR_MAX_K; ++k)
	{
		WordSetA WS(k);
		for (unsigned LB = k; LB <= 3*64 + k; ++LB)
		{
			const std::string Bs = RandomB(R, LB);
			byte *B = Guard - LB;
			memcpy(B, Bs.data(), LB);
			WS.SetA(RandomA(R, Bs));
			const WordBitsIn In = WS.In(B, LB, WL.Letters);
			const ScanOut Got = ScanWhole(In, true);
			const ScanOut Want = ScanFromScratch(WS, B, LB, std::vector<unsigned>(1, UINT_MAX));
			ASSERT_TRUE(Got == Want) << "k=" << k << " LB=" << LB << Describe(Got, Want);
		}
	}
	munmap(Mem, 2*Page);
}

// The finder's bit set of A holds exactly the words whose count is not 0, over a series
// of A's (longer, shorter, shorter than k, with N's or X's) on one finder, and stays
// empty for word spaces too large for it: nucleotide words of 1 to 6 letters, amino-acid
// words of 1 to 4 (400 words fit, 8,000 do not); the one-hit scan takes the vector form
// wherever it can.
TEST(WordBits, FinderKeepsBitSetWithCounts)
{
	TestMatrix Nuc, Amino;
	Nuc.SetNucleo(1, -2);
	Amino.SetBLOSUM62Copy();
	std::mt19937 R(43);
	for (bool Nucleo : { true, false })
		for (unsigned k = 1; k <= (Nucleo ? WORD_BITS_SET_MAX_K + 1 : 4); ++k)
		{
			AlnHeuristics AH;
			AH.HSPWordLength = k;
			HSPFinder HF;
			HF.Init(Nucleo, &AH, Nucleo ? Nuc.Rows : Amino.Rows);
			const bool Fits = (HF.m_WordCount <= WORD_BITS_SET_MAX_WORDS);
			const std::string Clean = (Nucleo ? "ACGT" : "ACDEFGHIKLMNPQRSTVWY");
			const std::string Odd = (Nucleo ? "ACGTNNRYacgt" : "ACDEFGHIKLXXBZacd");
			for (unsigned t = 0; t < 30; ++t)
			{
				const unsigned LA = (t % 5 == 4 ? R() % k : R() % (t % 2 ? 40 : 400));
				const ExactSeq A(RandomSeq(R, t % 3 ? Clean : Odd, LA), Nucleo);
				HF.SetA(A.SD);
				unsigned Set = 0;
				for (unsigned w = 0; w < WORD_BITS_SET_MAX_WORDS; ++w)
				{
					const bool InSet = HF.m_WordBitsA.Has(w);
					Set += InSet;
					const bool Want = (Fits && w < HF.m_WordCount && HF.GetPosCountA(w) > 0);
					ASSERT_EQ(InSet, Want) << "k=" << k << " w=" << w << " Nucleo=" << Nucleo;
				}
				if (Fits && LA >= k)
				{
					EXPECT_GT(Set, 0u);
				}
			}
		}

	const WordLetterTable WL;
	const std::string Bs(100, 'A');
	for (unsigned k = 1; k <= WORD_BITS_VECTOR_MAX_K + 1; ++k)
	{
		const WordBitsIn In = { (const byte *) Bs.data(), unsigned(Bs.size()), k,
		  1u << (2*k), WL.Letters, nullptr, nullptr };
		EXPECT_EQ(WordBitsScan(In).IsVector(),
		  WordBitsVectorAvailable() && k <= WORD_BITS_VECTOR_MAX_K) << k;
		EXPECT_FALSE(WordBitsScan(In, false).IsVector()) << k;
	}
}
