#pragma once

// Shared by the dynamic-programming tests: substitution matrices built in the test
// (256 x 256, indexed by raw bytes, handed to the engines through AlnParams::SubstMx),
// penalty sets written field by field, random sequence pairs, and the list of engine
// forms this processor can run.

#include "align/dp/dp.h"
#include "align/substmx.h"
#include "seq/seqdata.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace dptest
{

// A 256 x 256 score table with float** rows, every cell 0 unless set.
class TestMatrix
{
public:
	std::vector<float> Cells;
	float *Rows[256];

	TestMatrix() : Cells(256*256, 0.0f)
	{
		for (unsigned i = 0; i < 256; ++i)
			Rows[i] = Cells.data() + 256*i;
	}
	TestMatrix(const TestMatrix &) = delete;
	TestMatrix &operator=(const TestMatrix &) = delete;

	void Set(byte a, byte b, float v) { Rows[a][b] = v; }

	// Match/mismatch over ACGT in both cases; N against anything scores 0.
	void SetNucleo(float Match, float Mismatch)
	{
		const char *L = "ACGTacgt";
		for (const char *x = L; *x; ++x)
			for (const char *y = L; *y; ++y)
				Set(byte(*x), byte(*y), (toupper(*x) == toupper(*y)) ? Match : Mismatch);
	}

	// The program's BLOSUM62 (both cases), copied out of a matrix of its own.
	void SetBLOSUM62Copy()
	{
		Mx<float> M;
		SetBLOSUM62(M);
		for (unsigned i = 0; i < 256; ++i)
			for (unsigned j = 0; j < 256; ++j)
				Rows[i][j] = M.m_Data[i][j];
	}

	// Symmetric small integers over Letters: ties everywhere.
	void SetRandomInt(const std::string &Letters, int Lo, int Hi, int DiagLo, unsigned Seed)
	{
		std::mt19937 R(Seed);
		for (size_t x = 0; x < Letters.size(); ++x)
			for (size_t y = x; y < Letters.size(); ++y)
			{
				int v = (x == y) ? DiagLo + int(R() % unsigned(Hi - DiagLo + 1))
				  : Lo + int(R() % unsigned(Hi - Lo + 1));
				Set(byte(Letters[x]), byte(Letters[y]), float(v));
				Set(byte(Letters[y]), byte(Letters[x]), float(v));
			}
	}

	// Fractional scores, not symmetric: rounding differs with the order of additions.
	void SetRandomFract(const std::string &Letters, unsigned Seed)
	{
		std::mt19937 R(Seed);
		std::uniform_real_distribution<float> U(-3.3f, 2.7f);
		for (char x : Letters)
			for (char y : Letters)
				Set(byte(x), byte(y), (x == y) ? 1.1f + U(R)*0.1f + 1.7f : U(R));
	}
};

struct PenaltySet
{
	const char *Name;
	float OpenA, ExtA, OpenB, ExtB;
	float OpenAL, ExtAL, OpenAR, ExtAR;
	float OpenBL, ExtBL, OpenBR, ExtBR;
	float LocalOpen, LocalExt;

	void Apply(AlnParams &AP) const
	{
		AP.OpenA = OpenA; AP.ExtA = ExtA; AP.OpenB = OpenB; AP.ExtB = ExtB;
		AP.OpenAL = OpenAL; AP.ExtAL = ExtAL; AP.OpenAR = OpenAR; AP.ExtAR = ExtAR;
		AP.OpenBL = OpenBL; AP.ExtBL = ExtBL; AP.OpenBR = OpenBR; AP.ExtBR = ExtBR;
		AP.LocalOpen = LocalOpen; AP.LocalExt = LocalExt;
	}
};

const float X = FORBIDDEN_GAP;

// Interior A/B, ends AL AR BL BR, local pair.
const PenaltySet PenaltySets[] =
{
	{ "defaults", -10, -1, -10, -1, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -10, -1 },
	{ "asymmetric", -7, -2, -5, -1, -1, -0.5f, -3, -0.25f, -2, -1, -0.5f, -0.5f, -6, -0.5f },
	{ "forbidden_ends", -10, -1, -10, -1, X, -0.5f, X, -0.5f, X, -0.5f, X, -0.5f, -10, -1 },
	{ "forbidden_interior", X, -1, X, -1, -1, -1, -1, -1, -1, -1, -1, -1, -4, -1 },
	{ "small_ints", -2, -1, -2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -2, -1 },
	// A penalty of 0 on the command line is stored as -0.0.
	{ "zero_ext", -3, -0.0f, -3, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -1, -0.0f, -1, -0.0f, -3, -0.0f },
	{ "fractional", -3.3f, -0.7f, -2.9f, -1.1f, -0.3f, -0.1f, -0.7f, -0.3f, -0.9f, -0.2f, -0.1f, -0.6f, -4.7f, -0.3f },
};

inline std::string RandomSeq(std::mt19937 &R, const std::string &Letters, unsigned L)
{
	std::string s(L, ' ');
	for (unsigned i = 0; i < L; ++i)
		s[i] = Letters[R() % Letters.size()];
	return s;
}

// A copy with substitutions, insertions and deletions at rate Rate each.
inline std::string Mutate(std::mt19937 &R, const std::string &Letters, const std::string &s,
  double Rate)
{
	std::uniform_real_distribution<double> U(0, 1);
	std::string t;
	for (char c : s)
	{
		double u = U(R);
		if (u < Rate)
			t += Letters[R() % Letters.size()];
		else if (u < 2*Rate)
			continue;
		else if (u < 3*Rate)
		{
			t += c;
			unsigned n = 1 + R() % 6;
			for (unsigned k = 0; k < n; ++k)
				t += Letters[R() % Letters.size()];
		}
		else
			t += c;
	}
	return t;
}

inline const byte *Bytes(const std::string &s)
{
	return (const byte *) s.c_str();
}

inline const byte *Bytes(const char *s)
{
	return (const byte *) s;
}

inline std::string PathStr(const PathData &Path)
{
	return Path.Start == nullptr ? std::string("<null>") : std::string(Path.Start);
}

inline bool SameFloat(float a, float b)
{
	return memcmp(&a, &b, sizeof(float)) == 0;
}

// The forms this processor can run: the scalar engine and each vector width.
inline std::vector<DPKernel> RunnableKernels()
{
	std::vector<DPKernel> v;
	for (DPKernel K : { DPK_Scalar, DPK_SSE2, DPK_AVX2, DPK_AVX512 })
		if (DPKernelSupported(K))
			v.push_back(K);
	return v;
}

// The four matrices of the differential tests: nucleotide match/mismatch, BLOSUM62,
// small integers full of ties, and fractional scores.
class DiffMatrixTest : public testing::Test
{
protected:
	TestMatrix Nuc, Amino, Ties, Fract;

	void SetUp() override
	{
		Nuc.SetNucleo(1, -2);
		Amino.SetBLOSUM62Copy();
		Ties.SetRandomInt("AC", -1, 1, 1, 5);
		Fract.SetRandomFract("ACG", 9);
	}

	// The matrix of case n of a random loop, taken in turn, and its letters.
	void Pick(unsigned n, float **&Mx, std::string &Letters)
	{
		switch (n % 4)
		{
		case 0: Mx = Nuc.Rows; Letters = "ACGT"; break;
		case 1: Mx = Amino.Rows; Letters = "ACDEFGHIKLMNPQRSTVWY"; break;
		case 2: Mx = Ties.Rows; Letters = "AC"; break;
		default: Mx = Fract.Rows; Letters = "ACG"; break;
		}
	}
};

// Forces one engine form for the lifetime of the object.
class KernelScope
{
public:
	explicit KernelScope(DPKernel K) : m_Saved(GetDPKernel()) { SetDPKernel(K); }
	~KernelScope() { SetDPKernel(m_Saved); }

private:
	DPKernel m_Saved;
};

// Makes g_SubstMx (read by the local reference engine) the test matrix for the
// lifetime of the object.
class GlobalMatrixScope
{
public:
	explicit GlobalMatrixScope(float **Rows) : m_Saved(g_SubstMx) { g_SubstMx = Rows; }
	~GlobalMatrixScope() { g_SubstMx = m_Saved; }

private:
	float **m_Saved;
};

// For a test that runs the library's own matrix set-up in this process: the test
// starts with no run-wide matrix, as a new process does, and the matrix it sets up
// (the first nucleotide set-up of a process is kept for the rest of it) is gone again
// after it, so that neither the tests before it nor those after it depend on it.
class FreshMatrixScope
{
public:
	FreshMatrixScope() { ResetSubstMxForTest(); }
	~FreshMatrixScope() { ResetSubstMxForTest(); }
	FreshMatrixScope(const FreshMatrixScope &) = delete;
	FreshMatrixScope &operator=(const FreshMatrixScope &) = delete;
};

// A view on letters of its own, exactly as long as the sequence, so that a read past
// the end shows up in the sanitizer build.
class ExactSeq
{
public:
	std::vector<byte> Letters;
	SeqData SD;

	explicit ExactSeq(const std::string &s, bool Nucleo = true) : Letters(s.begin(), s.end())
	{
		SD.Label = "test";
		SD.Seq = Letters.empty() ? nullptr : Letters.data();
		SD.L = unsigned(s.size());
		SD.Nucleo = Nucleo;
	}
	ExactSeq(const ExactSeq &) = delete;
	ExactSeq &operator=(const ExactSeq &) = delete;
};

} // namespace dptest
