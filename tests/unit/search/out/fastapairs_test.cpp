// FASTA pairs: each hit as two gapped records written by hand here, the strand suffix
// of nucleotide targets taken from the hit's view, and the paths that do not fit their
// segment refused before a letter is read.

#include <gtest/gtest.h>

#include "align/alndata.h"
#include "assert_matcher.h"
#include "runtime/myutils.h"
#include "search/out/fastapairs.h"
#include "test_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using testing::ExitedWithCode;
using vxtest::AssertFailure;

namespace
{

struct TestPair
{
	const char *QueryLabel;
	const char *QuerySeq;
	const char *TargetLabel;
	const char *TargetSeq;
	bool Nucleo;
	bool Minus;
	unsigned Loi;
	unsigned Loj;
	const char *Path;
};

void FillHit(AlnData &AD, const TestPair &p)
{
	AD.SA.Label = p.QueryLabel;
	AD.SA.Seq = (const byte *) p.QuerySeq;
	AD.SA.L = unsigned(strlen(p.QuerySeq));
	AD.SA.Nucleo = p.Nucleo;
	AD.SB.Label = p.TargetLabel;
	AD.SB.Seq = (const byte *) p.TargetSeq;
	AD.SB.L = unsigned(strlen(p.TargetSeq));
	AD.SB.Nucleo = p.Nucleo;
	AD.SB.RevComp = p.Minus;
	unsigned i = 0, j = 0;
	for (const char *c = p.Path; *c; ++c)
	{
		i += (*c == 'M' || *c == 'D');
		j += (*c == 'M' || *c == 'I');
	}
	AD.HSP.Loi = p.Loi;
	AD.HSP.Loj = p.Loj;
	AD.HSP.Leni = i;
	AD.HSP.Lenj = j;
	const unsigned L = unsigned(strlen(p.Path));
	AD.Path.Alloc(L + 129);
	AD.Path.Start = AD.Path.End - L;
	memcpy(AD.Path.Start, p.Path, L);
	*AD.Path.End = 0;
}

std::string WritePairs(const std::vector<TestPair> &Pairs)
{
	char *Buffer = nullptr;
	size_t Size = 0;
	// The writes are collected in memory. Buffer and Size are only final after fclose.
	FILE *f = open_memstream(&Buffer, &Size);
	for (const TestPair &p : Pairs)
	{
		AlnData AD;
		FillHit(AD, p);
		WriteFastaPair(f, AD);
	}
	fclose(f);
	std::string Text(Buffer, Size);
	free(Buffer);
	return Text;
}

// Expected output: query AC-G, target A-GT (M A/A, D C/-, I -/G, M G/T).
const TestPair AminoMDIM = { "q", "ACG", "t", "AGT", false, false, 0, 0, "MDIM" };
// From the third query letter and the second target letter; case is kept.
const TestPair NucPlus = { "nq", "ttACgTA", "nt", "gACcTaG", true, false, 2, 1, "MMDMIM" };
// Same letters as NucPlus. Only the target's record suffix changes, to '-'.
const TestPair NucMinus = { "nq", "ttACgTA", "nt", "gACcTaG", true, true, 2, 1, "MMDMIM" };

TEST(FastaPairs, Golden)
{
	struct Case
	{
		const char *Name;
		std::vector<TestPair> Pairs;
		const char *Want;
	};
	const Case Cases[] =
	{
		{ "amino acids: no strand suffix", { AminoMDIM },
		  ">q\nAC-G\n>t\nA-GT\n\n" },
		{ "plus strand", { NucPlus },
		  ">nq\nACgT-A\n>nt+\nAC-cTa\n\n" },
		{ "minus strand", { NucMinus },
		  ">nq\nACgT-A\n>nt-\nAC-cTa\n\n" },
		{ "pairs are separated by an empty line", { AminoMDIM, NucMinus },
		  ">q\nAC-G\n>t\nA-GT\n\n>nq\nACgT-A\n>nt-\nAC-cTa\n\n" },
		{ "empty path over empty segments", { { "q", "ACG", "t", "AGT", true, false, 0, 0, "" } },
		  ">q\n\n>t+\n\n\n" },
		{ "one column", { { "q", "ACG", "t", "AGT", true, false, 2, 2, "M" } },
		  ">q\nG\n>t+\nT\n\n" },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		EXPECT_EQ(WritePairs(c.Pairs), c.Want);
	}
}

// Passes if the call neither writes nor fails.
TEST(FastaPairs, NullStreamWritesNothing)
{
	AlnData AD;
	FillHit(AD, NucPlus);
	WriteFastaPair(nullptr, AD);
}

TEST(FastaPairs, RefusedHits)
{
	struct Case
	{
		const char *Name;
		std::function<void(AlnData &)> Spoil;
		const char *Expr;
	};
	// Each case spoils a valid NucPlus hit. Zeroing the path while leaving Leni at 5 fails the
	// query count, and an X column hits the always-false assertion.
	const Case Cases[] =
	{
		{ "alphabets differ", [](AlnData &AD) { AD.SA.Nucleo = false; },
		  "AD.SB.Nucleo == Nucleo" },
		{ "query reverse-complemented", [](AlnData &AD) { AD.SA.RevComp = true; },
		  "!AD.SA.RevComp" },
		{ "empty path over a query letter", [](AlnData &AD) { AD.Path.Start[0] = 0; AD.HSP.Lenj = 0; },
		  "i == AD.HSP.Leni" },
		{ "path short of the target segment", [](AlnData &AD) { AD.HSP.Lenj += 1; },
		  "j == AD.HSP.Lenj" },
		{ "letter other than M, D, I", [](AlnData &AD) { AD.Path.Start[1] = 'X'; }, "false" },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		EXPECT_EXIT(
		  {
			AlnData AD;
			FillHit(AD, NucPlus);
			c.Spoil(AD);
			WriteFastaPair(stdout, AD);
		  }, ExitedWithCode(1), AssertFailure("fastapairs", c.Expr));
	}
}

} // namespace
