// The processor's vector features are probed in one place, and every engine with a
// vector form takes its decision from there.

#include <gtest/gtest.h>

#include "align/dp/dp.h"
#include "align/dp/dpwork.h"
#include "align/hsp/hitbound.h"
#include "align/hsp/wordbits.h"
#include "align/xdrop/xdrop.h"
#include "dp_test_helpers.h"
#include "runtime/cpufeatures.h"
#include "search/derep/derephash.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace dptest;

TEST(CpuFeatures, OneProbeForTheWholeProcess)
{
	const CpuFeatures &F = GetCpuFeatures();
	EXPECT_EQ(&F, &GetCpuFeatures());
	// Every processor with the AVX-512 set used here also has AVX2.
	if (F.AVX512)
	{
		EXPECT_TRUE(F.AVX2);
	}
	if (F.AVX512VBMI)
	{
		EXPECT_TRUE(F.AVX512);
	}
}

TEST(CpuFeatures, EnginesAgreeWithTheProbe)
{
	const CpuFeatures &F = GetCpuFeatures();
	EXPECT_EQ(DPKernelSupported(DPK_AVX2), F.AVX2);
	EXPECT_EQ(DPKernelSupported(DPK_AVX512), F.AVX512);
	EXPECT_EQ(DerepHaveAvx2(), F.AVX2);
	EXPECT_EQ(WordBitsVectorAvailable(), F.AVX512VBMI);
}

namespace
{

// A dispatcher and one vector kernel it may take: whether this processor has the
// kernel's instruction set, and whether a call of the dispatcher, on an input the
// kernel takes, ran it.
struct KernelReach
{
	std::string Name;
	bool Has;
	std::function<bool()> Reached;
};

// A nucleotide pair of 300 letters at about 90 % identity, the same on every compiler.
struct ReachPair
{
	std::string A;
	std::string B;
	TestMatrix Mx;
	AlnParams AP;

	ReachPair()
	{
		std::mt19937 R(45);
		A = RandomSeq(R, "ACGT", 300);
		B = Mutate(R, "ACGT", A, 0.1);
		Mx.SetNucleo(2, -3);
		PenaltySets[0].Apply(AP);
		AP.SubstMx = Mx.Rows;
	}
};

// The lane count of the wave kernel the DP engine Run took (0: none ran).
unsigned WaveLanes(DPKernel K, const std::function<void()> &Run)
{
	KernelScope Scope(K);
	g_DPWave.W = 0;
	Run();
	return g_DPWave.W;
}

std::vector<KernelReach> KernelReaches(ReachPair &P)
{
	const CpuFeatures &F = GetCpuFeatures();
	const byte *A = Bytes(P.A);
	const byte *B = Bytes(P.B);
	const unsigned LA = unsigned(P.A.size());
	const unsigned LB = unsigned(P.B.size());
	const AlnParams &AP = P.AP;
	std::vector<KernelReach> Rows;

	struct Wave { DPKernel K; const char *Name; bool Has; unsigned Lanes; };
	const Wave Waves[] =
	{
		{ DPK_SSE2, "sse2", VEXOR_X86_KERNELS, 4 },
		{ DPK_AVX2, "avx2", F.AVX2, 8 },
		{ DPK_AVX512, "avx512", F.AVX512, 16 },
		// Unforced, the widest the processor has.
		{ DPK_Auto, "auto", VEXOR_X86_KERNELS, F.AVX512 ? 16u : F.AVX2 ? 8u : 4u },
	};
	for (const Wave &w : Waves)
	{
		const DPKernel K = w.K;
		const unsigned Lanes = w.Lanes;
		Rows.push_back({ std::string("ViterbiFast ") + w.Name, w.Has, [=, &AP]()
		  {
			PathData Path;
			return WaveLanes(K, [&]() { ViterbiFast(A, LA, B, LB, AP, Path); }) == Lanes;
		  } });
		Rows.push_back({ std::string("ViterbiWaveBand ") + w.Name, w.Has, [=, &AP]()
		  {
			PathData Path;
			return WaveLanes(K, [&]()
			  { ViterbiWaveBand(A, LA, B, LB, 1, LA + LB - 1, AP, Path); }) == Lanes;
		  } });
		Rows.push_back({ std::string("SWFast ") + w.Name, w.Has, [=, &AP]()
		  {
			PathData Path;
			unsigned Loi, Loj, Leni, Lenj;
			return WaveLanes(K, [&]()
			  { SWFast(A, LA, B, LB, AP, Loi, Loj, Leni, Lenj, Path); }) == Lanes;
		  } });
	}

	// The X-drop cores count their runs; the wider ones are switched off to reach the
	// narrower.
	struct XCore
	{
		const char *Name;
		bool Has;
		bool Off32;
		bool Off16;
		uint64_t XDPMem::*Runs;
	};
	const XCore XCores[] =
	{
		{ "XDropFwdFast avx512 32 lanes", F.AVX512, false, false, &XDPMem::Vec32Runs },
		{ "XDropFwdFast avx2 16 lanes", F.AVX2, true, false, &XDPMem::Vec16Runs },
		{ "XDropFwdFast avx2 8 lanes", F.AVX2, true, true, &XDPMem::VecRuns },
	};
	for (const XCore &c : XCores)
	{
		const XCore Core = c;
		Rows.push_back({ Core.Name, Core.Has, [=, &AP]()
		  {
			XDPMem Mem;
			Mem.Vec32Off = Core.Off32;
			Mem.Vec16Off = Core.Off16;
			PathData PD;
			unsigned Leni, Lenj;
			XDropFwdFast(Mem, A, LA, B, LB, AP, 20, Leni, Lenj, PD);
			return Mem.*Core.Runs == 1;
		  } });
	}

	Rows.push_back({ "GetBoundFails avx512", F.AVX512, []()
	  {
		HitBoundPair HB;
		return GetBoundForm(HB) == BoundForm::AVX512;
	  } });
	Rows.push_back({ "GetBoundFails avx512 bytes", F.AVX512VBMI, []()
	  {
		HitBoundPair HB;
		HB.Bytes = true;
		return GetBoundForm(HB) == BoundForm::AVX512Bytes;
	  } });
	Rows.push_back({ "WordBitsScan avx512vbmi", F.AVX512VBMI, [=]()
	  {
		WordBitsIn In;
		In.B = B;
		In.LB = LB;
		In.k = 8;
		return WordBitsScan(In).IsVector();
	  } });
	return Rows;
}

// The rows, over one pair made once.
const std::vector<KernelReach> &AllReaches()
{
	static ReachPair s_Pair;
	static const std::vector<KernelReach> s_Rows = KernelReaches(s_Pair);
	return s_Rows;
}

class DispatcherReach : public testing::TestWithParam<size_t>
{
};

std::string ReachName(const testing::TestParamInfo<size_t> &Info)
{
	std::string Name;
	for (char c : AllReaches()[Info.param].Name)
		Name += (isalnum((unsigned char) c) ? c : '_');
	return Name;
}

} // namespace

// A dispatcher that can no longer reach one of its vector kernels (a branch lost, a
// condition that never holds) still gives the right answers, only slowly: each one is
// run where its kernel should take over, and must have taken it.
TEST_P(DispatcherReach, TakesTheKernelTheProcessorHas)
{
	const KernelReach &r = AllReaches()[GetParam()];
	if (!r.Has)
		GTEST_SKIP() << "this processor has no " << r.Name;
	EXPECT_TRUE(r.Reached()) << r.Name;
}

INSTANTIATE_TEST_SUITE_P(Kernels, DispatcherReach,
  testing::Range(size_t(0), AllReaches().size()), ReachName);
