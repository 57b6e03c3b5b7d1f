#pragma once

// Shared by the tests of the finder's gapped HSPs: the kept HSPs of a run with their
// paths, compared bit for bit, targets that differ from a read as related genes do,
// and the options these runs read, restored after each test.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "align/evalue.h"
#include "align/highscorepair.h"
#include "dp_test_helpers.h"
#include "runtime/myutils.h"
#include "runtime/options.h"

namespace hsptest
{

struct Kept
{
	HSP H;
	std::string Path;
};

inline bool SameKept(const Kept &a, const Kept &b)
{
	return a.H.Loi == b.H.Loi && a.H.Loj == b.H.Loj && a.H.Leni == b.H.Leni &&
	  a.H.Lenj == b.H.Lenj && dptest::SameFloat(a.H.Score, b.H.Score) && a.Path == b.Path;
}

inline std::string KeptStr(const std::vector<Kept> &v)
{
	std::string s;
	for (const Kept &k : v)
		s += std::to_string(k.H.Loi) + "," + std::to_string(k.H.Loj) + "," +
		  std::to_string(k.H.Leni) + "," + std::to_string(k.H.Lenj) + " " +
		  std::to_string(k.H.Score) + " " + k.Path + "\n";
	return s;
}

// A copy with substitutions at rate Sub and one-letter indels at a tenth of it, as
// related genes differ.
inline std::string Diverge(std::mt19937 &R, const std::string &s, double Sub)
{
	std::uniform_real_distribution<double> U(0, 1);
	std::string t;
	for (char c : s)
	{
		const double u = U(R);
		if (u < Sub)
			t += "ACGT"[R() % 4];
		else if (u < 1.05*Sub)
			continue;
		else if (u < 1.1*Sub)
		{
			t += c;
			t += "ACGT"[R() % 4];
		}
		else
			t += c;
	}
	return t;
}

// One-hit seeding, gapped E-values of nucleotide statistics over a search space of a
// million letters, identity by definition 0, and the nucleotide matrix +1/-2; the
// options are restored after the test.
class GappedSearchTest : public testing::Test
{
protected:
	double m_Evalue = opt_evalue;
	double m_EvalueG = opt_evalue_g;
	bool m_TwoHit = opt_twohit;
	unsigned m_IdDef = opt_iddef;
	dptest::TestMatrix Nuc;

	void SetUp() override
	{
		opt_evalue_g = 10;
		opt_twohit = false;
		opt_iddef = 0;
		Nuc.SetNucleo(1, -2);
		InitEvalue(1e6, true);
	}
	void TearDown() override
	{
		opt_evalue = m_Evalue;
		opt_evalue_g = m_EvalueG;
		opt_twohit = m_TwoHit;
		opt_iddef = m_IdDef;
	}
};

} // namespace hsptest
