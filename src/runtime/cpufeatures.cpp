/*
 * Probes the processor's vector features once into a function-local static that GetCpuFeatures
 * returns on every call; without x86 kernels the probe is skipped and all features stay false.
 */
#include "runtime/cpufeatures.h"

#include "runtime/report.h"

static CpuFeatures ProbeCpuFeatures()
{
	CpuFeatures F;
#if VEXOR_X86_KERNELS
	__builtin_cpu_init();
	F.AVX2 = __builtin_cpu_supports("avx2");
	F.AVX512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
	  __builtin_cpu_supports("avx512vl");
	F.AVX512VBMI = F.AVX512 && __builtin_cpu_supports("avx512vbmi");
#endif
	return F;
}

const CpuFeatures &GetCpuFeatures()
{
	static const CpuFeatures s_Features = ProbeCpuFeatures();
	return s_Features;
}

void NoX86Kernel(const char *Name)
{
	Die("%s called on a processor without the x86 vector kernels", Name);
}
