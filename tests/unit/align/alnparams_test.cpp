// Alignment parameters: the penalty-string parser (every form and every error), the
// set-up from the command line (in child processes, since it sets the run-wide
// matrix), the --matrix latch, local path scores, holes, the log line, and the
// heuristics.

#include <gtest/gtest.h>

#include "align/alnparams.h"
#include "align/highscorepair.h"
#include "align/substmx.h"
#include "child_checks.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using testing::ExitedWithCode;
using vxtest::ChildChecks;
using vxtest::ChildCmdLine;
using vxtest::FatalMessage;
using vxtest::HasSubstr;

namespace
{

// U marks a target that a string left alone. F is the value that * writes, and it prints as -9e+09
// in the command-line cases.
const float U = UNSET_PENALTY;
const float F = FORBIDDEN_GAP;

// The six targets of one string: interior, left end, right end of A, then of B.
struct Six
{
	// The fields are in the order of the comment above: interior, left end and right end of A,
	// then the same three for B.
	float A, AL, AR, B, BL, BR;
};

Six Opens(const AlnParams &AP)
{
	return { AP.OpenA, AP.OpenAL, AP.OpenAR, AP.OpenB, AP.OpenBL, AP.OpenBR };
}

Six Exts(const AlnParams &AP)
{
	return { AP.ExtA, AP.ExtAL, AP.ExtAR, AP.ExtB, AP.ExtBL, AP.ExtBR };
}

// Comparing whole %g strings means a failure shows all six values at once rather than only the
// first mismatch.
std::string SixStr(const Six &s)
{
	char Buf[256];
	snprintf(Buf, sizeof(Buf), "A=%g AL=%g AR=%g B=%g BL=%g BR=%g", s.A, s.AL, s.AR, s.B,
	  s.BL, s.BR);
	return Buf;
}

// All fourteen penalties, for comparing whole parameter sets.
std::string PenaltiesStr(const AlnParams &AP)
{
	// The output puts the local pair first, then the six opens and the six extensions, so two
	// whole parameter sets can be compared in one string.
	char Buf[512];
	snprintf(Buf, sizeof(Buf), "local %g %g, open %s, ext %s", AP.LocalOpen, AP.LocalExt,
	  SixStr(Opens(AP)).c_str(), SixStr(Exts(AP)).c_str());
	return Buf;
}

// A tiny matrix for scoring paths: 2 on the diagonal of ACGT, -3 off it.
struct TestMx
{
	// The matrix is indexed by raw byte and zeroed everywhere first, so any pair outside ACGT
	// scores 0.
	Mx<float> M;
	TestMx()
	{
		M.Alloc("test", 256, 256);
		for (unsigned i = 0; i < 256; ++i)
			for (unsigned j = 0; j < 256; ++j)
				M.m_Data[i][j] = 0;
		const char *L = "ACGT";
		for (unsigned i = 0; i < 4; ++i)
			for (unsigned j = 0; j < 4; ++j)
				M.m_Data[(unsigned char) L[i]][(unsigned char) L[j]] = (i == j ? 2.0f : -3.0f);
	}
};

} // namespace

TEST(AlnParams, PenaltyStringForms)
{
	struct Case
	{
		const char *Str;
		Six Want;
	};
	const Case Cases[] =
	{
		{ "", { U, U, U, U, U, U } },
		{ "20", { -20, -20, -20, -20, -20, -20 } },
		{ "10I/1E", { -10, -1, -1, -10, -1, -1 } },
		{ "15QI/10TI", { -15, U, U, -10, U, U } },
		{ "*E", { U, F, F, U, F, F } },
		{ "*", { F, F, F, F, F, F } },
		{ "Q*I", { F, U, U, U, U, U } },
		{ "5.5TL", { U, U, U, U, -5.5f, U } },
		{ "TL5.5", { U, U, U, U, -5.5f, U } },
		{ "L5T", { U, U, U, U, -5, U } },
		{ "2R/3L", { U, -3, -2, U, -3, -2 } },
		{ "7LR", { U, -7, -7, U, -7, -7 } },
		{ "3IE", { -3, -3, -3, -3, -3, -3 } },
		{ "3QT", { -3, -3, -3, -3, -3, -3 } },
		{ "QQ4", { -4, -4, -4, U, U, U } },
		{ "ILR2T", { U, U, U, -2, -2, -2 } },
		{ ".5", { -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f } },
		{ "5.", { -5, -5, -5, -5, -5, -5 } },
		{ "0", { 0, 0, 0, 0, 0, 0 } },
		{ "10/20", { -20, -20, -20, -20, -20, -20 } },
		{ "20/10QR", { -20, -20, -10, -20, -20, -20 } },
		{ "20/*TE/1QL", { -20, -1, -20, -20, F, F } },
		{ "999999999", { -999999999.0f, -999999999.0f, -999999999.0f, -999999999.0f,
		  -999999999.0f, -999999999.0f } },
	};
	// Each case builds fresh objects, so no setting carries over from the case before.
	for (const Case &c : Cases)
	{
		AlnParams Open;
		Open.SetPenalties(c.Str, "");
		EXPECT_EQ(SixStr(Opens(Open)), SixStr(c.Want)) << "open string '" << c.Str << "'";
		EXPECT_EQ(SixStr(Exts(Open)), SixStr({ U, U, U, U, U, U })) << c.Str;

		AlnParams Ext;
		Ext.SetPenalties("", c.Str);
		EXPECT_EQ(SixStr(Exts(Ext)), SixStr(c.Want)) << "extension string '" << c.Str << "'";
		EXPECT_EQ(SixStr(Opens(Ext)), SixStr({ U, U, U, U, U, U })) << c.Str;
	}
}

// Every error is fatal, and its message quotes the whole string, not only the faulty field. The
// largest accepted value is 999999999, so "1000000000" fails the limit of less than 1e9.
TEST(AlnParams, PenaltyStringErrors)
{
	struct Case
	{
		const char *Str;
		const char *Message;	// %s is the whole string
	};
	const Case Cases[] =
	{
		{ "10/", "Invalid gap penalty string, missing penalty '%s'" },
		{ "/10", "Invalid gap penalty string, missing penalty '%s'" },
		{ "10//2", "Invalid gap penalty string, missing penalty '%s'" },
		{ "/", "Invalid gap penalty string, missing penalty '%s'" },
		{ "QI", "Invalid gap penalty string, missing penalty '%s'" },
		{ ".", "Invalid gap penalty string, missing penalty '%s'" },
		{ "10EL", "Invalid gap penalty string (E and L or R) '%s'" },
		{ "RE3", "Invalid gap penalty string (E and L or R) '%s'" },
		{ "1/2ELR", "Invalid gap penalty string (E and L or R) '%s'" },
		{ "1*", "Invalid gap penalty (* in floating point number) '%s'" },
		{ "*1", "Invalid gap penalty (* in floating point number) '%s'" },
		{ "**", "Invalid gap penalty (* in floating point number) '%s'" },
		{ ".*", "Invalid gap penalty (* in floating point number) '%s'" },
		{ "*.", "Invalid gap penalty (* in floating point number) '%s'" },
		{ "1.2.3", "Invalid gap penalty (two decimal points) '%s'" },
		{ "5/1..", "Invalid gap penalty (two decimal points) '%s'" },
		{ "10q", "Invalid char 'q' in gap penalty string '%s'" },
		{ "10 ", "Invalid char ' ' in gap penalty string '%s'" },
		{ "-10", "Invalid char '-' in gap penalty string '%s'" },
		{ "+1", "Invalid char '+' in gap penalty string '%s'" },
		{ "1e3", "Invalid char 'e' in gap penalty string '%s'" },
		{ "10,5", "Invalid char ',' in gap penalty string '%s'" },
		{ "1000000000", "Invalid gap penalty 1000000000 in '%s', must be less than 1e9 (use * to forbid a gap)" },
		{ "2/15000000000.5QI", "Invalid gap penalty 15000000000.5 in '%s', must be less than 1e9 (use * to forbid a gap)" },
	};
	for (const Case &c : Cases)
	{
		// The table's format is filled in with the string itself, so each row states its message
		// once.
		char Msg[256];
		snprintf(Msg, sizeof(Msg), c.Message, c.Str);
		const std::string Str = c.Str;
		// Each parse runs in a forked child, since a fatal error ends the process with code 1.
		EXPECT_EXIT({ AlnParams AP; AP.SetPenalties(Str, ""); }, ExitedWithCode(1),
		  FatalMessage(Msg)) << "open '" << Str << "'";
		EXPECT_EXIT({ AlnParams AP; AP.SetPenalties("", Str); }, ExitedWithCode(1),
		  FatalMessage(Msg)) << "extension '" << Str << "'";
	}
}

// Options override only the targets they name, and every other target keeps its default. With
// "*E", the end opens become forbidden but the end extensions stay -0.5. With "2QI/0.25E" as the
// extension string, ExtA becomes -2 while ExtB keeps the interior default of -1.
TEST(AlnParams, InitFromCmdLine)
{
	struct Case
	{
		const char *Name;
		std::vector<std::string> Args;
		bool Nucleo;
		const char *MxName;	// null for the nucleotide matrix
		const char *Penalties;
	};
	const Case Cases[] =
	{
		{ "nucleotide defaults", {}, true, nullptr,
		  "local -10 -1, open A=-10 AL=-0.5 AR=-0.5 B=-10 BL=-0.5 BR=-0.5, "
		  "ext A=-1 AL=-0.5 AR=-0.5 B=-1 BL=-0.5 BR=-0.5" },
		{ "amino defaults", {}, false, "BLOSUM62",
		  "local -10 -1, open A=-17 AL=-0.5 AR=-0.5 B=-17 BL=-0.5 BR=-0.5, "
		  "ext A=-1 AL=-0.5 AR=-0.5 B=-1 BL=-0.5 BR=-0.5" },
		{ "local pair", { "--lopen", "12", "--lext", "2" }, true, nullptr,
		  "local -12 -2, open A=-10 AL=-0.5 AR=-0.5 B=-10 BL=-0.5 BR=-0.5, "
		  "ext A=-1 AL=-0.5 AR=-0.5 B=-1 BL=-0.5 BR=-0.5" },
		{ "forbidden end gaps", { "--gapopen", "*E" }, true, nullptr,
		  "local -10 -1, open A=-10 AL=-9e+09 AR=-9e+09 B=-10 BL=-9e+09 BR=-9e+09, "
		  "ext A=-1 AL=-0.5 AR=-0.5 B=-1 BL=-0.5 BR=-0.5" },
		{ "all opens", { "--gapopen", "20" }, false, "BLOSUM62",
		  "local -10 -1, open A=-20 AL=-20 AR=-20 B=-20 BL=-20 BR=-20, "
		  "ext A=-1 AL=-0.5 AR=-0.5 B=-1 BL=-0.5 BR=-0.5" },
		{ "one end open", { "--gapopen", "5.5TL" }, true, nullptr,
		  "local -10 -1, open A=-10 AL=-0.5 AR=-0.5 B=-10 BL=-5.5 BR=-0.5, "
		  "ext A=-1 AL=-0.5 AR=-0.5 B=-1 BL=-0.5 BR=-0.5" },
		{ "opens and extensions", { "--gapopen", "10I/1E", "--gapext", "2QI/0.25E" }, true, nullptr,
		  "local -10 -1, open A=-10 AL=-1 AR=-1 B=-10 BL=-1 BR=-1, "
		  "ext A=-2 AL=-0.25 AR=-0.25 B=-1 BL=-0.25 BR=-0.25" },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		// Set-up from the command line installs the run-wide matrix, so each case runs in its own
		// child. ChildChecks gathers the results there and reports them back to the parent.
		EXPECT_IN_CHILD([&c](ChildChecks &C)
		{
			ChildCmdLine(c.Args);
			AlnParams AP;
			AP.InitFromCmdLine(c.Nucleo);
			C.Eq(PenaltiesStr(AP), std::string(c.Penalties), "penalties");
			C.Eq(AP.GetNucleo(), c.Nucleo, "nucleo");
			C.True(AP.NucleoSet, "NucleoSet");
			// The parameters must point at the run-wide matrix itself, not at a copy of it.
			C.True(AP.SubstMx != nullptr && AP.SubstMx == g_SubstMx, "matrix is the run-wide one");
			C.Eq(std::string(AP.Name == nullptr ? "(null)" : AP.Name),
			  std::string(c.MxName == nullptr ? "(null)" : c.MxName), "name");
			// A second set-up rebuilds the same values.
			AlnParams Again;
			// A second object set up in the same process must get the same penalties, so set-up
			// leaves no state that changes later results.
			Again.InitFromCmdLine(c.Nucleo);
			C.Eq(PenaltiesStr(Again), std::string(c.Penalties), "second set-up");
		});
	}
}

TEST(AlnParams, InitFromCmdLineMatrices)
{
	EXPECT_IN_CHILD([](ChildChecks &C)
	{
		ChildCmdLine({ "--match", "2", "--mismatch", "-3" });
		AlnParams AP;
		AP.InitFromCmdLine(true);
		C.Eq(std::string(g_SubstMxf.m_Name), "NUCMX", "name");
		C.Eq(AP.SubstMx['a']['A'], 2.0f, "a/A");
		C.Eq(AP.SubstMx['T']['U'], -3.0f, "T/U");
		C.Eq(AP.SubstMx['N']['A'], 0.0f, "N/A");
	});
	EXPECT_IN_CHILD([](ChildChecks &C)
	{
		ChildCmdLine({});
		AlnParams AP;
		AP.InitFromCmdLine(false);
		C.Eq(AP.SubstMx['W']['W'], 11.0f, "W/W");
		C.Eq(AP.SubstMx['*']['*'], 1.0f, "*/*");
	});
}

// Each bad option is fatal with exit code 1: either local penalty given alone, a negative local
// penalty, a malformed penalty string, or a match or mismatch score with the wrong sign.
TEST(AlnParams, InitFromCmdLineErrors)
{
	struct Case
	{
		std::vector<std::string> Args;
		bool Nucleo;
		const char *Message;
	};
	const Case Cases[] =
	{
		{ { "--lopen", "12" }, true, "Must set both --lopen and --lext" },
		{ { "--lext", "1" }, false, "Must set both --lopen and --lext" },
		{ { "--lopen", "-1", "--lext", "1" }, true, "Invalid --lopen/--lext, gap penalties must be >= 0" },
		{ { "--lopen", "1", "--lext", "-0.5" }, true, "Invalid --lopen/--lext, gap penalties must be >= 0" },
		{ { "--gapopen", "10/" }, true, "Invalid gap penalty string, missing penalty '10/'" },
		{ { "--gapext", "1.2.3" }, false, "Invalid gap penalty (two decimal points) '1.2.3'" },
		{ { "--gapopen", "10EL" }, true, "Invalid gap penalty string (E and L or R) '10EL'" },
		{ { "--gapopen", "10q" }, true, "Invalid char 'q' in gap penalty string '10q'" },
		{ { "--match", "0" }, true, "Match score should be +ve" },
		{ { "--mismatch", "0" }, true, "Mismatch score should be -ve" },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Message);
		EXPECT_EXIT(
		  {
			ChildCmdLine(c.Args);
			AlnParams AP;
			AP.InitFromCmdLine(c.Nucleo);
		  }, ExitedWithCode(1), FatalMessage(c.Message));
	}
	// GetNucleo asserts if it is called before the nucleotide flag has been set.
	EXPECT_EXIT({ AlnParams AP; AP.GetNucleo(); }, ExitedWithCode(1),
	  HasSubstr("assert failed: NucleoSet"));
}

// The matrix file is read and logged once; later set-ups (other threads in the index
// search) reuse it even when the file has changed or gone.
TEST(AlnParams, MatrixFileReadOncePerRun)
{
	const std::string Path = vxtest::ScratchPath("once.mx");
	const std::string LogPath = vxtest::ScratchPath("once.log");
	// The child writes a two-letter matrix file and sets up once, keeping the row pointer and the
	// values from that first read.
	EXPECT_IN_CHILD([&](ChildChecks &C)
	{
		vxtest::WriteFileText(Path, "   A  W\nA  4 -3\nW -3 11\n");
		ChildCmdLine({ "--matrix", Path, "--log", LogPath });
		AlnParams First;
		First.InitFromCmdLine(false);
		float **Rows = g_SubstMx;
		C.Eq(std::string(First.Name), Path, "name");
		C.Eq(First.SubstMx['w']['a'], -3.0f, "w/a");

		// The file is rewritten with every score 1. Four threads then each set up, and all of them
		// must get the same rows and W/W 11 from the first read.
		vxtest::WriteFileText(Path, "   A  W\nA  1  1\nW  1  1\n");
		std::vector<std::thread> Threads;
		std::vector<float> WW(4);
		std::vector<float **> Seen(4);
		for (unsigned t = 0; t < 4; ++t)
			Threads.emplace_back([&, t]
			{
				AlnParams AP;
				AP.InitFromCmdLine(false);
				Seen[t] = AP.SubstMx;
				WW[t] = AP.SubstMx['W']['W'];
			});
		for (std::thread &t : Threads)
			t.join();
		for (unsigned t = 0; t < 4; ++t)
		{
			C.Eq(Seen[t], Rows, "rows on thread " + std::to_string(t));
			C.Eq(WW[t], 11.0f, "W/W on thread " + std::to_string(t));
		}
		// After the file is deleted, set-up still succeeds with the first matrix and its name.
		remove(Path.c_str());
		AlnParams Last;
		Last.InitFromCmdLine(false);
		C.Eq(Last.SubstMx['A']['A'], 4.0f, "A/A after the file is gone");
		C.Eq(std::string(Last.Name), Path, "name after the file is gone");
		// Logging is stopped before the log file is read back. The alphabet header appears in it
		// once, so the matrix was logged only on the first read.
		SetLogFileName("");
		C.Eq(vxtest::CountOccurrences(vxtest::ReadFileText(LogPath), "// Alphabet=AW\n"), 1u,
		  "matrix logged once");
	});
}

// SetLocal receives the already negated pair, here an open of -10 and an extension of -1. A match
// scores 2 and a mismatch -3.
TEST(AlnParams, ScorePathLocal)
{
	TestMx T;
	AlnParams AP;
	AP.SubstMx = T.M.m_Data;
	AP.SetLocal(-10, -1);
	struct Case
	{
		const char *A;
		const char *B;
		const char *Path;
		float Want;
	};
	const Case Cases[] =
	{
		{ "ACGT", "ACGA", "MMMM", 2 + 2 + 2 - 3 },
		// One open, then two extensions: an I right after a D is an extension.
		{ "ACGTA", "ACTA", "MMDDIM", 2 + 2 - 10 - 1 - 1 + 2 },
		{ "AC", "TAC", "IMM", -10 + 2 + 2 },
		{ "TAC", "AC", "DMM", -10 + 2 + 2 },
		{ "AGCT", "ACT", "MDMM", 2 - 10 + 2 + 2 },
		{ "AGCAT", "ACT", "MDMDM", 2 - 10 + 2 - 10 + 2 },
		{ "AGGCT", "ACCT", "MDDIM", 2 - 10 - 1 - 1 + 2 },
		{ "", "", "", 0 },
		{ "A", "", "D", -10 },
		{ "AA", "", "DD", -10 - 1 },
		// Other letters add nothing and advance neither sequence, and a gap after them
		// pays only the extension.
		{ "AGC", "AC", "MXDM", 2 - 1 + 2 },
	};
	for (const Case &c : Cases)
		EXPECT_EQ(AP.ScorePath((const unsigned char *) c.A, (const unsigned char *) c.B, c.Path),
		  c.Want) << c.Path;
}

// A hole's end takes the end penalties only where the hole reaches that end of the sequence; every
// other end takes the interior values. In "right of B only", A's high end is 60 + 39 - 1 = 98,
// short of 99, so AR uses the interior values. B's high end is 50 + 30 - 1 = 79 = LB - 1, so BR
// keeps -0.4 and -0.8.
TEST(AlnParams, InitHoleKeepsOnlyTheTouchedEnds)
{
	AlnParams AP;
	TestMx T;
	AP.SubstMx = T.M.m_Data;
	AP.OpenA = -10; AP.OpenB = -11; AP.ExtA = -1; AP.ExtB = -2;
	AP.OpenAL = -0.1f; AP.OpenBL = -0.2f; AP.OpenAR = -0.3f; AP.OpenBR = -0.4f;
	AP.ExtAL = -0.5f; AP.ExtBL = -0.6f; AP.ExtAR = -0.7f; AP.ExtBR = -0.8f;
	AP.SetLocal(-5, -6);

	struct Case
	{
		const char *Name;
		HSP Hole;
		Six WantOpens;
		Six WantExts;
	};
	const unsigned LA = 100, LB = 80;
	auto MakeHole = [](unsigned Loi, unsigned Loj, unsigned Leni, unsigned Lenj)
	{
		HSP h;
		h.Loi = Loi; h.Loj = Loj; h.Leni = Leni; h.Lenj = Lenj;
		return h;
	};
	const Case Cases[] =
	{
		{ "whole", MakeHole(0, 0, 100, 80),
		  { -10, -0.1f, -0.3f, -11, -0.2f, -0.4f }, { -1, -0.5f, -0.7f, -2, -0.6f, -0.8f } },
		{ "inside", MakeHole(10, 5, 20, 30),
		  { -10, -10, -10, -11, -11, -11 }, { -1, -1, -1, -2, -2, -2 } },
		{ "left of A only", MakeHole(0, 5, 20, 30),
		  { -10, -0.1f, -10, -11, -11, -11 }, { -1, -0.5f, -1, -2, -2, -2 } },
		{ "left of B only", MakeHole(3, 0, 20, 30),
		  { -10, -10, -10, -11, -0.2f, -11 }, { -1, -1, -1, -2, -0.6f, -2 } },
		{ "right ends", MakeHole(60, 50, 40, 30),
		  { -10, -10, -0.3f, -11, -11, -0.4f }, { -1, -1, -0.7f, -2, -2, -0.8f } },
		{ "right of B only", MakeHole(60, 50, 39, 30),
		  { -10, -10, -10, -11, -11, -0.4f }, { -1, -1, -1, -2, -2, -0.8f } },
	};
	for (const Case &c : Cases)
	{
		AlnParams H;
		H.InitHole(AP, c.Hole, LA, LB);
		// The hole uses the parent's matrix, not a copy.
		EXPECT_EQ(H.SubstMx, AP.SubstMx) << c.Name;
		EXPECT_EQ(SixStr(Opens(H)), SixStr(c.WantOpens)) << c.Name;
		EXPECT_EQ(SixStr(Exts(H)), SixStr(c.WantExts)) << c.Name;
		// The name, the flags and the local pair are not copied.
		EXPECT_EQ(H.Name, nullptr) << c.Name;
		EXPECT_FALSE(H.NucleoSet) << c.Name;
		EXPECT_EQ(H.LocalOpen, U) << c.Name;
		EXPECT_EQ(H.LocalExt, U) << c.Name;
	}
}

// LogMe prints 2 values when uniform, 4 when symmetric, and all 12 otherwise. The short forms
// print magnitudes, while the 12-value form prints signed values. Every value has one decimal, so
// -0.25 shows as 0.2. Ends equal to the interior count as uniform.
TEST(AlnParams, UniformSymmetricAndLogLine)
{
	struct Case
	{
		const char *Name;
		void (*Set)(AlnParams &);
		bool Uniform;
		bool Symmetric;
		const char *Log;
	};
	const Case Cases[] =
	{
		{ "uniform", [](AlnParams &AP) { AP.Init(nullptr, -10, -1); }, true, true,
		  "AlnParams(2) g=10.0 e=1.0\n" },
		{ "symmetric", [](AlnParams &AP) { AP.InitEnds(nullptr, -10, -1, -0.5f, -0.25f); },
		  false, true, "AlnParams(4) g=10.0 tg=0.5 e=1.0 te=0.2\n" },
		{ "ends equal to interior", [](AlnParams &AP) { AP.InitEnds(nullptr, -3, -1, -3, -1); },
		  true, true, "AlnParams(2) g=3.0 e=1.0\n" },
		{ "one end open differs", [](AlnParams &AP)
		  {
			AP.InitEnds(nullptr, -10, -1, -0.5f, -0.5f);
			AP.OpenBR = -2;
		  }, false, false,
		  "AlnParams(12) gA=-10.0 gB=-10.0 gAL=-0.5 gBL=-0.5 gAR=-0.5 gBR=-2.0"
		  " eA=-1.0 eB=-1.0 eAL=-0.5 eBL=-0.5 eAR=-0.5 eBR=-0.5\n" },
		{ "interiors differ", [](AlnParams &AP)
		  {
			AP.Init(nullptr, -10, -1);
			AP.ExtB = -2;
		  }, false, false,
		  "AlnParams(12) gA=-10.0 gB=-10.0 gAL=-10.0 gBL=-10.0 gAR=-10.0 gBR=-10.0"
		  " eA=-1.0 eB=-2.0 eAL=-1.0 eBL=-1.0 eAR=-1.0 eBR=-1.0\n" },
	};
	for (const Case &c : Cases)
	{
		AlnParams AP;
		c.Set(AP);
		EXPECT_EQ(AP.IsUniform(), c.Uniform) << c.Name;
		EXPECT_EQ(AP.IsSymmetric(), c.Symmetric) << c.Name;
		vxtest::LogCapture Cap("alnparams_logme.log");
		AP.LogMe();
		EXPECT_EQ(Cap.Finish(), c.Log) << c.Name;
	}
}

// MinHSPScore is the identity times the minimum HSP length times the smallest self-score. For --id
// 0.9, --minhsp 32 and --match 2, that is 0.9 * 32 * 2 = 57.6. An identity below 0.75 is raised to
// it, so --id 0.5 gives 0.75 * 32 * 2 = 48. For amino acids the smallest BLOSUM62 diagonal is 4,
// so the default is 4 * 0.5 * 32 = 64. --twohit lowers the seed threshold from 13 to 11, and
// --nofastalign zeroes the band, word length and minimum length, even when --band or --k is given.
TEST(AlnHeuristics, InitFromCmdLine)
{
	struct Want
	{
		unsigned Band, HSPWordLength;
		float SeedT, XDropG, XDropU, XDropUG;
		unsigned MinHSPLength;
		float XDropNW, MinHSPScore, MinHSPFractId;
	};
	struct Case
	{
		const char *Name;
		std::vector<std::string> Args;
		bool Nucleo;
		Want W;
	};
	const Case Cases[] =
	{
		{ "nucleotide defaults", {}, true, { 16, 5, 5, 32, 16, 16, 32, 16, 24, 0.75f } },
		{ "nucleotide id 0.9", { "--id", "0.9", "--minhsp", "32", "--match", "2" }, true,
		  { 16, 5, 5, 32, 16, 16, 32, 16, 0.9f*32*2, 0.9f } },
		{ "nucleotide id below 0.75", { "--id", "0.5", "--match", "2" }, true,
		  { 16, 5, 5, 32, 16, 16, 32, 16, 48, 0.75f } },
		// The smallest BLOSUM62 diagonal score of the twenty amino acids is 4.
		{ "amino defaults", {}, false, { 16, 3, 13, 32, 16, 16, 32, 16, 4*0.5f*32, 0.5f } },
		{ "amino two-hit", { "--twohit", "--id", "0.8", "--minhsp", "20" }, false,
		  { 16, 3, 11, 32, 16, 16, 20, 16, 4*0.8f*20, 0.8f } },
		{ "amino seed thresholds", { "--seedt1", "15", "--seedt2", "9" }, false,
		  { 16, 3, 15, 32, 16, 16, 32, 16, 64, 0.5f } },
		{ "word length and x-drops", { "--k", "7", "--band", "40", "--xdrop_g", "50",
		  "--xdrop_u", "20", "--xdrop_ug", "12", "--xdrop_nw", "8" }, true,
		  { 40, 7, 5, 50, 20, 12, 32, 8, 24, 0.75f } },
		{ "no fast align", { "--nofastalign", "--band", "40", "--k", "9" }, false,
		  { 0, 0, 13, 32, 16, 16, 0, 16, 64, 0.5f } },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		// The heuristics read the parameters set up in the same child, because the nucleotide flag
		// and the match score feed into the derived values.
		EXPECT_IN_CHILD([&c](ChildChecks &C)
		{
			ChildCmdLine(c.Args);
			AlnParams AP;
			AP.InitFromCmdLine(c.Nucleo);
			AlnHeuristics AH;
			AH.InitFromCmdLine(AP);
			C.Eq(AH.Band, c.W.Band, "Band");
			C.Eq(AH.HSPWordLength, c.W.HSPWordLength, "HSPWordLength");
			C.Eq(AH.SeedT, c.W.SeedT, "SeedT");
			C.Eq(AH.XDropG, c.W.XDropG, "XDropG");
			C.Eq(AH.XDropU, c.W.XDropU, "XDropU");
			C.Eq(AH.XDropUG, c.W.XDropUG, "XDropUG");
			C.Eq(AH.MinHSPLength, c.W.MinHSPLength, "MinHSPLength");
			C.Eq(AH.XDropNW, c.W.XDropNW, "XDropNW");
			C.Near(AH.MinHSPScore, c.W.MinHSPScore, 1e-4, "MinHSPScore");
			C.Near(AH.MinHSPFractId, c.W.MinHSPFractId, 1e-6, "MinHSPFractId");
		});
	}
}

// Reset zeroes only the band, the word length and the minimum length; the x-drops keep their
// values.
TEST(AlnHeuristics, ConstructAndReset)
{
	AlnHeuristics AH;
	EXPECT_EQ(AH.Band, 0u);
	EXPECT_EQ(AH.HSPWordLength, 0u);
	EXPECT_EQ(AH.MinHSPLength, 0u);
	AH.Band = 3;
	AH.HSPWordLength = 4;
	AH.MinHSPLength = 5;
	AH.XDropG = 7;
	AH.Reset();
	EXPECT_EQ(AH.Band, 0u);
	EXPECT_EQ(AH.HSPWordLength, 0u);
	EXPECT_EQ(AH.MinHSPLength, 0u);
	EXPECT_EQ(AH.XDropG, 7.0f);
}

// Without -w the word length is 8 for nucleotides and 5 for amino acids, and a set -w overrides
// both. This test runs in the test process itself, so it restores the option globals afterwards.
TEST(AlnParams, WordLength)
{
	const unsigned SavedW = opt_w;
	const bool SavedSet = optset_w;
	optset_w = false;
	EXPECT_EQ(GetWordLength(true), 8u);
	EXPECT_EQ(GetWordLength(false), 5u);
	opt_w = 12;
	optset_w = true;
	EXPECT_EQ(GetWordLength(true), 12u);
	EXPECT_EQ(GetWordLength(false), 12u);
	opt_w = SavedW;
	optset_w = SavedSet;
}

// The high ends are inclusive: 3 + 5 - 1 = 7 and 10 + 5 - 1 = 14. GetLength requires Leni to equal
// Lenj. On a mismatch it is fatal and prints the score with one decimal, so 12.25 shows as 12.2.
TEST(HSP, EndsAndLength)
{
	HSP h;
	h.Loi = 3;
	h.Leni = 5;
	h.Loj = 10;
	h.Lenj = 5;
	EXPECT_EQ(h.GetHii(), 7u);
	EXPECT_EQ(h.GetHij(), 14u);
	EXPECT_EQ(h.GetLength(), 5u);
	h.Lenj = 6;
	h.Score = 12.25f;
	EXPECT_EXIT(h.GetLength(), ExitedWithCode(1),
	  FatalMessage("HSP::GetLength(): Leni 5, Lenj 6, Loi 3, Loj 10, Score 12.2"));
}
