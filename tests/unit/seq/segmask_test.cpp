// SEG low-complexity masking: agreement with a slow reference written straight from
// the procedure (every window counted from scratch, plain recursion), the start-up
// ln n! table, and the behaviours a reader of a masked protein relies on.

#include <gtest/gtest.h>

#include "runtime/commands.h"
#include "runtime/myutils.h"
#include "seq/segmask.h"
#include "seq/segwindow.h"
#include "test_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

typedef std::vector<std::pair<unsigned, unsigned>> SegList;

// The reference: no state carried from one window to the next, no shared tables.
namespace ref
{

const char *const Letters = "ACDEFGHIKLMNPQRSTVWY";

struct Coverage
{
	unsigned Regions = 0;
	unsigned LongRegions = 0;
	unsigned LeftParts = 0;
};
Coverage g_Coverage;

int Code(byte c)
{
	if (c >= 'a' && c <= 'z')
		c = byte(c - 'a' + 'A');
	if (c == 0)
		return -1;
	const char *p = strchr(Letters, c);
	return p == nullptr ? -1 : int(p - Letters);
}

double LnFac(size_t n)
{
	return std::round(std::lgamma(double(n) + 1.0)*1e6)/1e6;
}

// Non-zero letter counts of Seq[Start .. Start + Len - 1], largest first.
std::vector<unsigned> StateVector(const std::string &Seq, size_t Start, size_t Len)
{
	std::vector<unsigned> Counts(20, 0);
	for (size_t k = Start; k < Start + Len; ++k)
	{
		int c = Code(byte(Seq[k]));
		if (c >= 0)
			++Counts[c];
	}
	std::vector<unsigned> SV;
	for (unsigned n : Counts)
		if (n > 0)
			SV.push_back(n);
	std::sort(SV.begin(), SV.end(), std::greater<unsigned>());
	return SV;
}

double Entropy(const std::vector<unsigned> &SV)
{
	unsigned T = 0;
	for (unsigned n : SV)
		T += n;
	if (T == 12)
	{
		double H = 0;
		for (unsigned n : SV)
		{
			double p = double(n)/12.0;
			H += (n == 12 ? 0.0 : -p*std::log2(p));
		}
		return H;
	}
	if (T == 0)
		return 0;
	double Sum = 0;
	for (unsigned n : SV)
		Sum += double(n)*std::log(double(n)/double(T));
	return -Sum/(double(T)*0.693147);
}

double LnProb(const std::vector<unsigned> &SV, size_t Len)
{
	double LnAss = LnFac(20);
	size_t j = 0;
	while (j < SV.size())
	{
		size_t k = j;
		while (k < SV.size() && SV[k] == SV[j])
			++k;
		LnAss -= LnFac(k - j);
		j = k;
	}
	LnAss -= LnFac(20 - SV.size());
	double LnPerm = LnFac(Len);
	for (unsigned n : SV)
		LnPerm -= LnFac(n);
	return LnAss + LnPerm - double(Len)*2.995732273553991;
}

// Best sub-window of Seq[Start .. Start + Len - 1], relative to Start.
void Trim(const std::string &Seq, size_t Start, size_t Len, size_t &Lo, size_t &Hi)
{
	size_t m = (Len < 102 ? 1 : Len - 100);
	double Min = 1.0;
	Lo = 0;
	Hi = Len - 1;
	for (size_t w = Len; w > m; --w)
		for (size_t s = 0; s + w <= Len; ++s)
		{
			double p = LnProb(StateVector(Seq, Start + s, w), w);
			if (p < Min)
			{
				Min = p;
				Lo = s;
				Hi = s + w - 1;
			}
		}
}

void Search(const std::string &Seq, size_t Offset, size_t Len, SegList &Segs)
{
	if (Len < 12)
		return;
	std::vector<double> H(Len, -1.0);
	for (size_t i = 5; i + 7 <= Len; ++i)
		H[i] = Entropy(StateVector(Seq, Offset + i - 5, 12));

	size_t LowLim = 5;
	for (size_t i = 5; i + 7 <= Len; ++i)
	{
		if (!(H[i] >= 0 && H[i] <= 2.2))
			continue;
		size_t lo = i;
		while (lo > LowLim && H[lo - 1] >= 0 && H[lo - 1] <= 2.5)
			--lo;
		size_t hi = i;
		while (hi + 1 + 7 <= Len && H[hi + 1] >= 0 && H[hi + 1] <= 2.5)
			++hi;

		size_t RegionStart = lo - 5;
		size_t RegionLen = hi + 6 - RegionStart + 1;
		++g_Coverage.Regions;
		if (RegionLen >= 102)
			++g_Coverage.LongRegions;
		size_t TLo, THi;
		Trim(Seq, Offset + RegionStart, RegionLen, TLo, THi);
		size_t TrimLo = RegionStart + TLo;
		size_t TrimHi = RegionStart + THi;

		if (TrimLo > i + 6)
		{
			++g_Coverage.LeftParts;
			Search(Seq, Offset + RegionStart, TrimLo - RegionStart, Segs);
		}
		Segs.push_back({ unsigned(Offset + TrimLo), unsigned(Offset + TrimHi) });

		i = std::min(hi, TrimHi + 5);
		LowLim = i + 1;
	}
}

SegList Segments(const std::string &Seq)
{
	SegList Segs;
	Search(Seq, 0, Seq.size(), Segs);
	return Segs;
}

std::string Mask(const std::string &Seq, bool Hard)
{
	std::string Out = Seq;
	for (char &c : Out)
		if (c >= 'a' && c <= 'z')
			c = char(c - 'a' + 'A');
	for (const auto &s : Segments(Seq))
		for (size_t k = s.first; k <= s.second; ++k)
		{
			char &c = Out[k];
			if (Hard)
				c = 'x';
			else if (c >= 'A' && c <= 'Z')
				c = char(c - 'A' + 'a');
		}
	return Out;
}

} // namespace ref

struct HardMaskGuard
{
	bool m_Saved;
	explicit HardMaskGuard(bool Value) : m_Saved(opt_hardmask) { opt_hardmask = Value; }
	~HardMaskGuard() { opt_hardmask = m_Saved; }
};

std::string MaskStr(const std::string &Seq, bool Hard)
{
	HardMaskGuard Guard(Hard);
	std::string Out(Seq.size(), '?');
	SegMaskSeq((const byte *) Seq.data(), unsigned(Seq.size()), (byte *) &Out[0]);
	return Out;
}

SegList SegSegments(const std::string &Seq)
{
	SegList Segs;
	SegGetSegments((const byte *) Seq.data(), unsigned(Seq.size()), Segs);
	return Segs;
}

// Random proteins built from stretches of five kinds: varied letters, runs from a few
// letters, repeated motifs, long low-complexity runs (over 101 letters, so trimming is
// bounded), and uncounted bytes mixed with letters; some stretches in lower case.
std::string RandomProtein(std::mt19937 &Rng)
{
	auto Uniform = [&](unsigned Lo, unsigned Hi) { return unsigned(Rng() % (Hi - Lo + 1)) + Lo; };
	auto Letter = [&]() { return ref::Letters[Uniform(0, 19)]; };
	const char Others[] = "XBZUOJ*-.0123456789 \t\x01\xc3\xff";

	std::string Seq;
	unsigned StretchCount = Uniform(0, 8);
	for (unsigned p = 0; p < StretchCount; ++p)
	{
		std::string Stretch;
		unsigned Kind = Uniform(0, 99);
		if (Kind < 35)
		{
			unsigned n = Uniform(0, 80);
			for (unsigned k = 0; k < n; ++k)
				Stretch += Letter();
		}
		else if (Kind < 60)
		{
			std::string Few;
			unsigned m = Uniform(1, 4);
			for (unsigned k = 0; k < m; ++k)
				Few += Letter();
			unsigned n = Uniform(5, 60);
			for (unsigned k = 0; k < n; ++k)
				Stretch += (Uniform(0, 99) < 8 ? Letter() : Few[Uniform(0, m - 1)]);
		}
		else if (Kind < 80)
		{
			std::string Motif;
			unsigned m = Uniform(1, 6);
			for (unsigned k = 0; k < m; ++k)
				Motif += Letter();
			unsigned n = Uniform(8, 60);
			for (unsigned k = 0; k < n; ++k)
				Stretch += (Uniform(0, 99) < 5 ? Letter() : Motif[k % m]);
		}
		else if (Kind < 84)
		{
			std::string Few;
			unsigned m = Uniform(2, 3);
			for (unsigned k = 0; k < m; ++k)
				Few += Letter();
			unsigned n = Uniform(100, 220);
			for (unsigned k = 0; k < n; ++k)
				Stretch += Few[Uniform(0, m - 1)];
		}
		else
		{
			unsigned n = Uniform(1, 14);
			for (unsigned k = 0; k < n; ++k)
				Stretch += (Uniform(0, 1) == 0 ? Others[Uniform(0, sizeof(Others) - 2)] : Letter());
		}
		if (Uniform(0, 99) < 25)
			for (char &c : Stretch)
				if (c >= 'A' && c <= 'Z' && Uniform(0, 1) == 0)
					c = char(c - 'A' + 'a');
		Seq += Stretch;
	}
	return Seq;
}

std::vector<std::string> RandomCorpus(unsigned Count, unsigned Seed)
{
	std::mt19937 Rng(Seed);
	std::vector<std::string> v;
	for (unsigned i = 0; i < Count; ++i)
		v.push_back(RandomProtein(Rng));
	return v;
}

std::string Repeat(const std::string &s, size_t n)
{
	std::string r;
	while (r.size() < n)
		r += s;
	return r.substr(0, n);
}

std::string Lower(std::string s)
{
	for (char &c : s)
		if (c >= 'A' && c <= 'Z')
			c = char(c - 'A' + 'a');
	return s;
}

// Varied flanks: any 12 consecutive letters are distinct, and none is 'A'.
const std::string g_Varied = "CDEFGHIKLMNPQRSTVWY";

TEST(SegMask, LnFactorialTable)
{
	EXPECT_EQ(SegLnFactorial(0), 0.0);
	EXPECT_EQ(SegLnFactorial(1), 0.0);
	EXPECT_EQ(SegLnFactorial(2), 0.693147);
	EXPECT_EQ(SegLnFactorial(20), 42.335616);
	EXPECT_EQ(SegLnFactorial(10000), 82108.927837);
	for (size_t n = 0; n <= 10000; ++n)
		ASSERT_EQ(SegLnFactorial(n), ref::LnFac(n)) << n;
}

// Past the table the value is computed; it must stay on log-gamma (to the table's
// 6 decimals) and keep rising by ln n.
TEST(SegMask, LnFactorialPastTable)
{
	EXPECT_NEAR(SegLnFactorial(10001) - SegLnFactorial(10000), std::log(10001.0), 2e-6);
	for (size_t n = 10001; n <= 2000000; n += 997)
		ASSERT_NEAR(SegLnFactorial(n), std::lgamma(double(n) + 1.0), 1.01e-6) << n;
}

// The sliding compositions are the from-scratch ones at every step, and the entropy
// and probability computed from them are the reference's to the bit.
TEST(SegMask, SlidingWindowsAgreeWithReference)
{
	for (const std::string &Seq : RandomCorpus(150, 31337))
	{
		const byte *b = (const byte *) Seq.data();
		for (size_t Len : { size_t(1), size_t(2), size_t(12), size_t(37) })
		{
			if (Seq.size() < Len)
				continue;
			SegComposition C;
			C.Clear();
			for (size_t k = 0; k < Len; ++k)
				C.Add(b[k]);
			for (size_t s = 0; ; ++s)
			{
				std::vector<unsigned> SV = ref::StateVector(Seq, s, Len);
				ASSERT_EQ(std::vector<unsigned>(C.Sorted, C.Sorted + C.Distinct), SV) << Seq << " at " << s;
				ASSERT_EQ(C.Total, std::accumulate(SV.begin(), SV.end(), 0u));
				ASSERT_EQ(SegLnProb(C, Len), ref::LnProb(SV, Len));
				if (s + Len == Seq.size())
					break;
				C.Remove(b[s]);
				C.Add(b[s + Len]);
			}
		}

		if (Seq.size() < 12)
			continue;
		SegWindowCounts W;
		W.Clear();
		for (size_t k = 0; k < 12; ++k)
			W.Add(b[k]);
		for (size_t s = 0; ; ++s)
		{
			std::vector<unsigned> SV = ref::StateVector(Seq, s, 12);
			ASSERT_EQ(W.Distinct, SV.size());
			ASSERT_EQ(W.Total, std::accumulate(SV.begin(), SV.end(), 0u));
			for (unsigned n = 1; n <= 12; ++n)
				ASSERT_EQ(W.Kinds[n], unsigned(std::count(SV.begin(), SV.end(), n)));
			ASSERT_EQ(SegEntropy(W), ref::Entropy(SV)) << Seq << " at " << s;
			if (s + 12 == Seq.size())
				break;
			W.Remove(b[s]);
			W.Add(b[s + 12]);
		}
	}
}

struct TrimCase
{
	const char *Name;
	std::string Region;
	size_t Lo;
	size_t Hi;
};

// A pure run is the least probable window; where reaching it would cut 100 bytes or
// more, the best allowed window keeps one neighbour of the run.
TEST(SegMask, Trim)
{
	const TrimCase Cases[] =
	{
		{ "run_at_end_cut_51", Repeat(g_Varied, 51) + std::string(50, 'A'), 51, 100 },
		{ "run_at_end_cut_limited", Repeat(g_Varied, 100) + std::string(50, 'A'), 99, 149 },
		{ "run_at_start", std::string(40, 'W') + Repeat(g_Varied, 30), 0, 39 },
		{ "run_in_middle", Repeat(g_Varied, 20) + std::string(30, 'K') + Repeat(g_Varied, 20), 20, 49 },
	};
	for (const TrimCase &c : Cases)
	{
		size_t Lo = 0, Hi = 0;
		const std::string Seq = "MMMMM" + c.Region;
		SegTrim((const byte *) Seq.data(), 5, c.Region.size(), Lo, Hi);
		EXPECT_EQ(Lo, c.Lo + 5) << c.Name;
		EXPECT_EQ(Hi, c.Hi + 5) << c.Name;
		size_t RefLo, RefHi;
		ref::Trim(c.Region, 0, c.Region.size(), RefLo, RefHi);
		EXPECT_EQ(RefLo, c.Lo) << c.Name;
		EXPECT_EQ(RefHi, c.Hi) << c.Name;
	}
}

TEST(SegMask, AgreesWithReference)
{
	ref::g_Coverage = ref::Coverage();
	std::vector<std::string> Corpus = RandomCorpus(400, 12345);
	unsigned Masked = 0;
	for (size_t i = 0; i < Corpus.size(); ++i)
	{
		const std::string &Seq = Corpus[i];
		SegList Expected = ref::Segments(Seq);
		ASSERT_EQ(SegSegments(Seq), Expected) << "protein " << i << " " << Seq;
		ASSERT_EQ(MaskStr(Seq, false), ref::Mask(Seq, false)) << "protein " << i;
		ASSERT_EQ(MaskStr(Seq, true), ref::Mask(Seq, true)) << "protein " << i;
		Masked += !Expected.empty();
	}
	// The corpus must reach every branch of the procedure, not only the common one.
	EXPECT_GT(Masked, 100u);
	EXPECT_GT(ref::g_Coverage.LongRegions, 5u);
	EXPECT_GT(ref::g_Coverage.LeftParts, 5u);
}

struct EdgeCase
{
	const char *Name;
	std::string In;
	bool Hard;
	std::string Out;
};

std::vector<EdgeCase> EdgeCases()
{
	const std::string Left = Repeat(g_Varied, 40);
	const std::string Right = Repeat(g_Varied.substr(7) + g_Varied.substr(0, 7), 40);
	const std::string Run = std::string(30, 'A');
	return {
		{ "empty", "", false, "" },
		{ "eleven_identical", "AAAAAAAAAAA", false, "AAAAAAAAAAA" },
		{ "eleven_lower_case", "aaaaaaaaaaa", false, "AAAAAAAAAAA" },
		{ "twelve_identical", "AAAAAAAAAAAA", false, "aaaaaaaaaaaa" },
		{ "varied_only", Left, false, Left },
		{ "varied_lower_case", Lower(Left), false, Left },
		{ "run_inside", Left + Run + Right, false, Left + Lower(Run) + Right },
		{ "run_inside_hard", Left + Run + Right, true, Left + std::string(30, 'x') + Right },
		{ "run_inside_lower_case", Lower(Left) + Run + Lower(Right), false, Left + Lower(Run) + Right },
		{ "run_lower_case_hard", Left + Lower(Run) + Right, true, Left + std::string(30, 'x') + Right },
		// Digits and '*' are copied as they are, and a varied stretch stays varied
		// with them between its letters.
		{ "non_letters_copied", "M*1" + Left.substr(0, 30) + "9*", false, "M*1" + Left.substr(0, 30) + "9*" },
		// Uncounted, the digits leave windows of A alone: zero entropy.
		{ "non_letters_not_counted", "A1A2A3A4A5A6A7A8A9A0A1A2", false, "a1a2a3a4a5a6a7a8a9a0a1a2" },
		// A window of uncounted bytes has zero entropy. Within a run of X the least
		// probable windows are 20 long, so a run of 60 is masked as three segments.
		{ "uncounted_run", Left + std::string(60, 'X') + Right, false, Left + std::string(60, 'x') + Right },
		// From 160 on no window of the region goes below 1.0 and the region stays
		// whole: the run and the 5 letters on each side that its windows reach.
		{ "long_uncounted_run", Left + std::string(160, 'X') + Right, false,
		  Left.substr(0, 35) + Lower(Left.substr(35)) + std::string(160, 'x') + Lower(Right.substr(0, 5)) +
		  Right.substr(5) },
	};
}

class SegMaskEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(SegMaskEdge, Masks)
{
	const EdgeCase &c = GetParam();
	EXPECT_EQ(MaskStr(c.In, c.Hard), c.Out);
	EXPECT_EQ(MaskStr(c.In, c.Hard), ref::Mask(c.In, c.Hard));
}

INSTANTIATE_TEST_SUITE_P(SegMask, SegMaskEdge, ::testing::ValuesIn(EdgeCases()),
  [](const ::testing::TestParamInfo<EdgeCase> &Info) { return std::string(Info.param.Name); });

// A run longer than the ln n! table: the whole run is one segment and the flanks
// stay upper case.
TEST(SegMask, RunPastTable)
{
	const std::string Left = Repeat(g_Varied, 200);
	const std::string Right = Repeat(g_Varied.substr(5) + g_Varied.substr(0, 5), 200);
	const std::string Run(20000, 'A');
	const std::string Seq = Left + Run + Right;
	EXPECT_EQ(MaskStr(Seq, false), Left + Lower(Run) + Right);
	EXPECT_EQ(SegSegments(Seq), SegList({ { 200u, 20199u } }));
}

TEST(SegMask, InPlace)
{
	for (const std::string &Seq : RandomCorpus(60, 777))
		for (bool Hard : { false, true })
		{
			HardMaskGuard Guard(Hard);
			std::string Buffer = Seq;
			SegMaskSeq((const byte *) Buffer.data(), unsigned(Buffer.size()), (byte *) &Buffer[0]);
			ASSERT_EQ(Buffer, ref::Mask(Seq, Hard)) << Seq;
		}
}

TEST(SegMask, ReleasesItsMemory)
{
	std::vector<std::string> Corpus = RandomCorpus(100, 99);
	AllocStats Before = GetAllocStats(ALLOC_segmask);
	for (const std::string &Seq : Corpus)
		MaskStr(Seq, false);
	AllocStats After = GetAllocStats(ALLOC_segmask);
	EXPECT_GT(After.Allocs, Before.Allocs);
	EXPECT_EQ(After.Allocs - Before.Allocs, After.Frees - Before.Frees);
	EXPECT_EQ(After.Bytes, Before.Bytes);
}

// No state between calls: threads masking at once get the single-thread answers.
TEST(SegMask, ThreadsAgree)
{
	std::vector<std::string> Corpus = RandomCorpus(200, 4242);
	std::vector<std::string> Expected;
	for (const std::string &Seq : Corpus)
		Expected.push_back(MaskStr(Seq, false));

	const unsigned ThreadCount = 4;
	std::vector<std::vector<std::string>> Got(ThreadCount);
	std::vector<std::thread> Threads;
	for (unsigned t = 0; t < ThreadCount; ++t)
		Threads.emplace_back([&, t]()
		{
			for (const std::string &Seq : Corpus)
			{
				std::string Out(Seq.size(), '?');
				SegMaskSeq((const byte *) Seq.data(), unsigned(Seq.size()), (byte *) &Out[0]);
				Got[t].push_back(Out);
			}
		});
	for (std::thread &t : Threads)
		t.join();
	for (unsigned t = 0; t < ThreadCount; ++t)
		EXPECT_EQ(Got[t], Expected) << "thread " << t;
}

struct SegMaskOptionsGuard
{
	std::string m_Input = opt_segmask;
	std::string m_Output = opt_output;
	unsigned m_MinLen = opt_minlen;
	unsigned m_MaxLen = opt_maxlen;
	bool m_Quiet = opt_quiet;
	bool m_Hard = opt_hardmask;
	~SegMaskOptionsGuard()
	{
		opt_segmask = m_Input;
		opt_output = m_Output;
		opt_minlen = m_MinLen;
		opt_maxlen = m_MaxLen;
		opt_quiet = m_Quiet;
		opt_hardmask = m_Hard;
	}
};

std::string Fasta(const std::string &Label, const std::string &Seq, size_t Width)
{
	std::string t = ">" + Label + "\n";
	for (size_t k = 0; k < Seq.size(); k += Width)
		t += Seq.substr(k, Width) + "\n";
	return t;
}

// 100,000 letters are masked and written; 100,001 are passed over with a warning, and
// the records after it are still written.
TEST(SegMaskCmd, LengthLimit)
{
	std::mt19937 Rng(5);
	std::string Big, Huge;
	for (unsigned k = 0; k < 100000; ++k)
		Big += ref::Letters[Rng() % 20];
	Huge = Big + "W";
	const std::string Tail = Repeat(g_Varied, 20) + std::string(30, 'A') + Repeat(g_Varied, 20);

	const std::string In = vxtest::ScratchPath("segmask_limit.fa");
	const std::string Out = vxtest::ScratchPath("segmask_limit.out.fa");
	vxtest::WriteFileText(In, Fasta("big", Big, 60) + Fasta("huge one", Huge, 60) + Fasta("tail", Tail, 60));

	SegMaskOptionsGuard Guard;
	opt_segmask = In;
	opt_output = Out;
	opt_minlen = 1;
	opt_maxlen = 200000;
	opt_quiet = true;
	opt_hardmask = false;
	testing::internal::CaptureStderr();
	SegMask();
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nWARNING: Skipping huge sequence length 100.0k >huge one\n\n");

	EXPECT_EQ(vxtest::ReadFileText(Out), Fasta("big", MaskStr(Big, false), 80) +
	  Fasta("tail", Repeat(g_Varied, 20) + std::string(30, 'a') + Repeat(g_Varied, 20), 80));
}

TEST(SegMaskCmdDeathTest, NeedsInputAndOutput)
{
	SegMaskOptionsGuard Guard;
	opt_segmask = "in.fa";
	opt_output = "";
	EXPECT_EXIT(SegMask(), ::testing::ExitedWithCode(1), "Missing input or output filename");
	opt_segmask = "";
	opt_output = "out.fa";
	EXPECT_EXIT(SegMask(), ::testing::ExitedWithCode(1), "Missing input or output filename");
}

} // namespace
