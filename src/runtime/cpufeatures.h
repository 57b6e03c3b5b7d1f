#pragma once

// The vector instruction sets of the processor running this process, probed once.
// Every engine with a vector form asks here before taking it, so that all of them
// agree on what the machine offers. SSE2 is part of x86-64 and is not listed. On a
// processor that is not x86 every feature reads false.

// The build defines VEXOR_X86_KERNELS, 1 where it compiles the x86 vector kernels
// (the SSE2 ones too; x86-64 only), else 0: then stubs stand in for them (NoX86Kernel),
// every feature reads false, and every dispatcher keeps to the plain forms.

struct CpuFeatures
{
	bool AVX2 = false;
	// AVX-512 with the byte/word and vector-length extensions (F, BW and VL), the
	// set the 16-lane float kernels and the 32-lane X-drop core are compiled for.
	bool AVX512 = false;
	// AVX512 with the byte-permute extension (VBMI) too.
	bool AVX512VBMI = false;
};

// The same object on every call; the first call probes (safe from any thread).
const CpuFeatures &GetCpuFeatures();

// Ends the run naming the kernel Name. Each folder with x86 vector kernels has a file
// nox86kernels.cpp that the build takes in their place where it leaves them out (any
// processor other than x86-64); its stubs call this. The dispatchers take a kernel
// only when GetCpuFeatures reports its instruction set (or, for SSE2, when
// VEXOR_X86_KERNELS is 1), which never happens there, so no stub is ever reached:
// they exist so that the dispatchers read the same on every processor.
[[noreturn]] void NoX86Kernel(const char *Name);
