// The processor's vector features are probed in one place, and every engine with a
// vector form takes its decision from there.

#include <gtest/gtest.h>

#include "align/dp.h"
#include "align/wordbits.h"
#include "runtime/cpufeatures.h"
#include "search/derep/derephash.h"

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
