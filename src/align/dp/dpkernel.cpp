#include "align/dp/dpwork.h"

#include "runtime/cpufeatures.h"

// Auto runs the vector form only where it pays: each strip of W rows costs LB + W
// steps and each call builds a score profile (one row of LB floats per distinct
// letter of A, which must stay small); below about 24 letters a side (48 for the
// 4-lane form) the scalar engine is as fast.
static const uint64_t MAX_PROFILE_BYTES = 64u << 20;

static DPKernel g_DPKernel = DPK_Auto;

void SetDPKernel(DPKernel K)
{
	g_DPKernel = K;
}

DPKernel GetDPKernel()
{
	return g_DPKernel;
}

bool DPKernelSupported(DPKernel K)
{
	switch (K)
	{
	case DPK_Auto:
	case DPK_Scalar:
		return true;
	case DPK_SSE2:
		return VEXOR_X86_KERNELS;
	case DPK_AVX2:
		return GetCpuFeatures().AVX2;
	case DPK_AVX512:
		return GetCpuFeatures().AVX512;
	}
	return false;
}

const char *DPKernelName(DPKernel K)
{
	switch (K)
	{
	case DPK_Auto: return "auto";
	case DPK_Scalar: return "scalar";
	case DPK_SSE2: return "sse2";
	case DPK_AVX2: return "avx2";
	case DPK_AVX512: return "avx512";
	}
	return "?";
}

static unsigned GetLaneCount(DPKernel K)
{
	switch (K)
	{
	case DPK_SSE2: return 4;
	case DPK_AVX2: return 8;
	case DPK_AVX512: return 16;
	default: return 1;
	}
}

DPKernel ChooseDPKernel(const byte *A, unsigned LA, unsigned LB)
{
	DPKernel K = g_DPKernel;
	if (K == DPK_Scalar)
		return K;
	if (K == DPK_Auto)
	{
		if (DPKernelSupported(DPK_AVX512))
			K = DPK_AVX512;
		else if (DPKernelSupported(DPK_AVX2))
			K = DPK_AVX2;
		else if (DPKernelSupported(DPK_SSE2))
			K = DPK_SSE2;
		else
			return DPK_Scalar;
		const unsigned MinLen = (K == DPK_SSE2 ? 48 : 24);
		if (LA < MinLen || LB < MinLen)
			return DPK_Scalar;
	}
	else if (!DPKernelSupported(K))
		Die("Dynamic-programming kernel %s not supported by this processor", DPKernelName(K));

	bool Seen[256] = {};
	unsigned Distinct = 0;
	for (unsigned i = 0; i < LA; ++i)
	{
		if (!Seen[A[i]])
		{
			Seen[A[i]] = true;
			++Distinct;
		}
	}
	const unsigned W = GetLaneCount(K);
	uint64_t ProfBytes = (uint64_t(Distinct) + 1)*(uint64_t(LB) + 4*W)*sizeof(float);
	if (ProfBytes > MAX_PROFILE_BYTES)
		return DPK_Scalar;
	return K;
}
