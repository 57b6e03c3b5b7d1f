// The chance-hit bound of many hits at once (the plain form hit by hit, the AVX-512
// form 16 at a time and its byte form 64 at a time, with the pairs on both sides of
// the byte form's condition) against FailsByBound for every hit of random pairs: sequences
// ending within the bound's 32 columns on either side, short ones, irregular letters
// sprinkled in, words of 1 to 8 letters, every drop limit, scores of many sizes and signs, and minimum scores from
// always reached to unreachable. And the one-hit scan's count of rejected hits against
// the count of every hit FailsByBound rejects, on pairs where the scan finds no HSP
// (so that it reaches every hit).

#include "align/hsp/hitbound.h"
#include "align/hsp/hspfinder.h"
#include "align/hsp/ungapped.h"
#include "align/hsp/ungappedfast.h"
#include "align/evalue.h"
#include "dp_test_helpers.h"
#include "runtime/cpufeatures.h"
#include "runtime/myutils.h"

#include <climits>
#include <string>
#include <vector>

using namespace dptest;

namespace
{

struct ScorePair
{
	int Match, Mismatch;
	// Whether the sums fit the byte form: with Hi the largest and Lo the least of the
	// two scores and 0, 32*(Hi - Lo) <= 127 and 64*Hi <= 127.
	bool Bytes;
};

// Small ones as on the road, larger ones, and a positive mismatch (no rise is ever
// cut short by a drop then). The walk takes only a positive match score, so the byte
// form serves a match of 1 with a mismatch from -2 up; at its limits on either side:
// Hi - Lo of 3 (fits) and 4 (does not), Hi of 1 (fits) and 2 (does not).
const ScorePair ScorePairs[] =
{
	{ 1, -2, true }, { 1, -1, true }, { 2, -3, false }, { 1, -3, false },
	{ 5, -4, false }, { 3, -1, false }, { 40, -90, false }, { 1000, -1000, false },
	{ 2, 1, false }, { 2, -1, false }, { 1, 1, true }, { 1, 0, true },
};

// A with EQ_BOUND_COLS bytes of Fill on each side.
std::vector<byte> Padded(const byte *Seq, unsigned L, byte Fill)
{
	std::vector<byte> v(size_t(L) + 2*EQ_BOUND_COLS, Fill);
	memcpy(v.data() + EQ_BOUND_COLS, Seq, L);
	return v;
}

// Lengths near the edges of the bound's reach for words of k letters, and longer ones.
unsigned DrawLength(std::mt19937 &R, unsigned k)
{
	switch (R() % 4)
	{
	case 0: return 1 + R() % 12;
	case 1: return k + 32 + R() % 5 - 2;
	case 2: return k + 64 + R() % 5 - 2;
	default: return 40 + R() % 300;
	}
}

typedef void (*FailsFn)(const HitBoundPair &, const uint32_t *, const uint32_t *, unsigned,
  uint64_t *);

struct Form
{
	const char *Name;
	FailsFn Fn;
	// Only for pairs whose sums fit a byte.
	bool BytesOnly;
};

std::vector<Form> RunnableForms()
{
	std::vector<Form> v = { { "plain", GetBoundFailsPlain, false },
	  { "dispatch", GetBoundFails, false } };
	if (GetCpuFeatures().AVX512)
		v.push_back({ "avx512", GetBoundFailsAVX512, false });
	if (GetCpuFeatures().AVX512VBMI)
		v.push_back({ "avx512 bytes", GetBoundFailsAVX512Bytes, true });
	return v;
}

// The form the dispatch takes for a pair on this processor.
BoundForm WantForm(bool Bytes)
{
	if (GetCpuFeatures().AVX512VBMI && Bytes)
		return BoundForm::AVX512Bytes;
	return GetCpuFeatures().AVX512 ? BoundForm::AVX512 : BoundForm::Plain;
}

} // namespace

// Every form's answers equal FailsByBound's for every hit of the pair (and no answer for
// hits whose word does not fit in A), hits listed in random order and in lists of any
// length; both answers occur often.
TEST(HitBound, ManyHitsEqualFailsByBound)
{
	std::mt19937 R(53);
	const std::vector<Form> Forms = RunnableForms();
	uint64_t Checked = 0, Failing = 0;
	unsigned Pairs = 0, Clean = 0;
	const std::string Bases = "ACGT";
	for (const ScorePair &SP : ScorePairs)
	{
		TestMatrix M;
		M.SetNucleo(float(SP.Match), float(SP.Mismatch));
		for (unsigned n = 0; n < 120; ++n)
		{
			const unsigned k = 1 + n % 8;
			++Pairs;
			const unsigned LA = DrawLength(R, k), LB = DrawLength(R, k);
			// Related pairs now and then, so that long rises occur.
			std::string a = RandomSeq(R, Bases, LA);
			std::string b = (n % 3 == 0 && LB <= LA ?
			  Mutate(R, Bases, a.substr(0, LB), 0.05*(R() % 5)) : RandomSeq(R, Bases, LB));
			b.resize(LB, 'A');
			// Irregular letters in some pairs, now and then next to a word or an end.
			if (n % 3 == 1)
				for (std::string *s : { &a, &b })
					for (char &c : *s)
						if (R() % 40 == 0)
							c = "NRnacgt"[R() % 7];
			const ExactSeq A(a), B(b);
			Clean += (a.find_first_not_of(Bases) == std::string::npos &&
			  b.find_first_not_of(Bases) == std::string::npos);
			IntScores IS;
			ASSERT_TRUE(IS.Build(A.SD.Seq, LA, B.SD.Seq, LB, M.Rows));
			EqWalk W;
			const int Drop = int(R() % (EQ_WALK_MAX_DROP + 1));
			ASSERT_TRUE(W.SetPair(IS, M.Rows, Drop));
			// The pads hold anything: zeros, or letters that match each other.
			const byte Fill = (n % 2 ? 0 : 'A');
			const std::vector<byte> PadA = Padded(A.SD.Seq, LA, Fill);
			const std::vector<byte> PadB = Padded(B.SD.Seq, LB, Fill);
			const int ColMax = std::max(SP.Match, SP.Mismatch);
			const int WordMax = int(k)*ColMax;
			static const int MinInts[] = { INT_MIN/2, -5, 0, 1, 10, 25, 40, 70, 1 << 20,
			  INT_MAX };
			// Near what chance hits reach for +1 scores, else from the list (the small
			// ones scaled by the match score).
			const int Listed = MinInts[R() % 10];
			const int MinInt = (SP.Match == 1 && R() % 2 ? 10 + int(R() % 30) :
			  std::abs(Listed) < 100 ? Listed*SP.Match : Listed);
			HitBoundPair HB;
			HB.Set(W, PadA.data(), LA, PadB.data(), LB, k, WordMax, MinInt);
			ASSERT_EQ(HB.Bytes, SP.Bytes) << SP.Match << " " << SP.Mismatch;
			ASSERT_EQ(GetBoundForm(HB), WantForm(SP.Bytes));

			// Every hit (a, p) with p + k <= LB, a + k <= LA + 3.
			std::vector<uint32_t> HitA, HitP;
			if (LB >= k)
				for (unsigned p = 0; p + k <= LB; ++p)
					for (unsigned i = 0; i + k <= LA + 3; ++i)
					{
						HitA.push_back(i);
						HitP.push_back(p);
					}
			for (size_t i = HitA.size(); i > 1; --i)
			{
				const size_t j = R() % i;
				std::swap(HitA[i - 1], HitA[j]);
				std::swap(HitP[i - 1], HitP[j]);
			}
			const unsigned Total = unsigned(HitA.size());
			const unsigned Count = (R() % 2 ? Total : unsigned(R() % (Total + 1)));
			std::vector<bool> Want(Count);
			for (unsigned i = 0; i < Count; ++i)
			{
				Want[i] = (uint64_t(HitA[i]) + k <= LA && FailsByBound(W, W.AllClean(),
				  PadA.data(), LA, PadB.data(), LB, HitA[i], HitP[i], k, WordMax, MinInt));
				Failing += Want[i];
			}
			Checked += Count;
			for (const Form &F : Forms)
			{
				if (F.BytesOnly && !HB.Bytes)
					continue;
				std::vector<uint64_t> Fails((Count + 63)/64 + 1, ~uint64_t(0));
				F.Fn(HB, HitA.data(), HitP.data(), Count, Fails.data());
				for (unsigned i = 0; i < Count; ++i)
				{
					const bool Got = (Fails[i/64] >> (i % 64)) & 1;
					ASSERT_EQ(Got, bool(Want[i])) << F.Name << " match " << SP.Match
					  << " mismatch " << SP.Mismatch << " k=" << k << " LA=" << LA << " LB="
					  << LB << " a=" << HitA[i] << " p=" << HitP[i] << " drop " << Drop
					  << " MinInt " << MinInt;
				}
				// The bits past the last hit of its word are written clear.
				if (Count % 64 != 0)
				{
					ASSERT_EQ(Fails[Count/64] >> (Count % 64), 0u) << F.Name;
				}
			}
		}
	}
	EXPECT_GT(Checked, 1000000u);
	EXPECT_GT(Clean, Pairs/2);
	EXPECT_LT(Clean, Pairs - Pairs/5);
	EXPECT_GT(Failing, Checked/10);
	EXPECT_LT(Failing, Checked - Checked/10);
}

// A pair whose scan finds no HSP reaches every hit in order: its count of rejected
// hits is the number of hits of the pair that FailsByBound (with the pair's clean
// stretches) rejects. The hits are B's words against A's first 8 positions of each
// word (coded as the finder codes them), found by scanning A. Unrelated pairs with N and lower case letters sprinkled in
// on some, minimum scores from 10 to 30.
TEST(HitBound, ScanCountsEveryRejectedHit)
{
	const bool TwoHit = opt_twohit;
	opt_twohit = false;
	InitEvalue(1000, true);
	std::mt19937 R(59);
	TestMatrix M;
	M.SetNucleo(1, -2);
	const std::string Bases = "ACGT";
	unsigned Pairs = 0;
	uint64_t Total = 0;
	for (unsigned n = 0; n < 150; ++n)
	{
		AlnHeuristics AH;
		AH.HSPWordLength = 4 + n % 5;
		const unsigned k = AH.HSPWordLength;
		std::string a = RandomSeq(R, Bases, 20 + R() % 600);
		std::string b = RandomSeq(R, Bases, 20 + R() % 900);
		if (n % 3 != 0)
			for (std::string *s : { &a, &b })
				for (char &c : *s)
					if (R() % 100 == 0)
						c = "Nnacgt"[R() % 6];
		const ExactSeq A(a), B(b);
		const unsigned LA = A.SD.L, LB = B.SD.L;
		HSPFinder HF;
		HF.Init(true, &AH, M.Rows);
		HF.SetA(A.SD);
		HF.SetB(B.SD);
		const float XDrop = float(R() % 32);
		const float MinScore = float(10 + R() % 21);
		EqWalk &W = GetEqWalk();
		const uint64_t Before = W.Bounded;
		HF.UngappedBlast(XDrop, 0, MinScore);
		if (HF.m_UngappedHSPCount != 0)
			continue;
		++Pairs;
		const uint64_t Got = W.Bounded - Before;

		const std::vector<byte> PadA = Padded(A.SD.Seq, LA, 0);
		const std::vector<byte> PadB = Padded(B.SD.Seq, LB, 0);
		const int MinInt = int(MinScore);
		const int WordMax = int(k);
		uint64_t Want = 0;
		for (unsigned p = 0; p + k <= LB; ++p)
		{
			const unsigned Word = HF.GetWord(B.SD.Seq + p);
			unsigned Found = 0;
			for (unsigned i = 0; i + k <= LA && Found < HSP_MAX_POS_PER_WORD; ++i)
			{
				if (HF.GetWord(A.SD.Seq + i) != Word)
					continue;
				++Found;
				Want += FailsByBound(W, W.AllClean(), PadA.data(), LA, PadB.data(), LB, i, p,
				  k, WordMax, MinInt);
			}
		}
		Total += Want;
		ASSERT_EQ(Got, Want) << "k=" << k << " LA=" << LA << " LB=" << LB << " drop "
		  << XDrop << " min " << MinScore << " clean " << W.AllClean();
	}
	opt_twohit = TwoHit;
	EXPECT_GT(Pairs, 100u);
	EXPECT_GT(Total, 10000u);
}
