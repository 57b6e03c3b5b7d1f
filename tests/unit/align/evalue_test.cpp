// E-value statistics: the worked examples with and without the --ka_ options (in child
// processes, which parse a command line), the refusal of a database size of 0, the
// "no hit" of a query of length 0, the Karlin-Altschul computation against the closed
// forms the theory gives for unit steps, and the --computekl command.

#include <gtest/gtest.h>

#include "align/evalue.h"
#include "child_checks.h"
#include "runtime/commands.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

using testing::ExitedWithCode;
using vxtest::ChildChecks;
using vxtest::ChildCmdLine;
using vxtest::FatalMessage;
using vxtest::HasSubstr;

namespace
{

const std::string DataDir = std::string(TEST_DATA_DIR) + "/computekl/";

// Relative tolerance for single-precision results against double-precision references.
void NearRel(ChildChecks &C, double Got, double Want, const std::string &What)
{
	C.Near(Got, Want, fabs(Want)*1e-5, What);
}

} // namespace

// (1.28 x 50 - ln 0.46) / ln 2 = 93.45 bits; 200 x 1e6 / 2^93.45 = 1.4755e-20.
// Amino acids: (ln 1e8 - ln 10 + ln 0.128) / 0.311 = 45.22.
TEST(EStats, WorkedExamples)
{
	struct Case
	{
		const char *Name;
		std::vector<std::string> Args;
		bool Nucleo;
		double GappedBits50, GappedE50Q200, UngappedBits50, MinUngapped100;
	};
	const Case Cases[] =
	{
		{ "nucleotide defaults", {}, true, 93.452777, 1.4755060e-20, 96.626555,
		  (log(1e8) - log(10) + log(0.621))/1.33 },
		{ "amino defaults", {}, false, (0.267*50 - log(0.041))/log(2),
		  2e8/pow(2, (0.267*50 - log(0.041))/log(2)), (0.311*50 - log(0.128))/log(2), 45.216626 },
		{ "gapped K only", { "--ka_gapped_k", "0.5" }, true, 93.332483, 1.6038109e-20, 96.626555,
		  (log(1e8) - log(10) + log(0.621))/1.33 },
		{ "both lambdas", { "--ka_gapped_lambda", "1", "--ka_ungapped_lambda", "2" }, true,
		  (50 - log(0.46))/log(2), 2e8/pow(2, (50 - log(0.46))/log(2)),
		  (100 - log(0.621))/log(2), (log(1e8) - log(10) + log(0.621))/2 },
		{ "ungapped K", { "--ka_ungapped_k", "0.2" }, false, (0.267*50 - log(0.041))/log(2),
		  2e8/pow(2, (0.267*50 - log(0.041))/log(2)), (0.311*50 - log(0.2))/log(2),
		  (log(1e8) - log(10) + log(0.2))/0.311 },
		// The threaded search takes its database size from the index, not --ka_dbsize.
		{ "dbsize ignored", { "--ka_dbsize", "5000000" }, false, (0.267*50 - log(0.041))/log(2),
		  2e8/pow(2, (0.267*50 - log(0.041))/log(2)), (0.311*50 - log(0.128))/log(2), 45.216626 },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		EXPECT_IN_CHILD([&c](ChildChecks &C)
		{
			ChildCmdLine(c.Args);
			EStats ES(c.Nucleo, 1e6f, 10.0f);
			NearRel(C, ES.GetBitScore(50, true), c.GappedBits50, "gapped bits");
			NearRel(C, ES.GetEvalue(50, 200, true), c.GappedE50Q200, "gapped E-value");
			NearRel(C, ES.GetBitScore(50, false), c.UngappedBits50, "ungapped bits");
			NearRel(C, ES.BitsToEvalue(ES.GetBitScore(50, true), 200), c.GappedE50Q200,
			  "bits to E-value");
			NearRel(C, ES.GetMinUngappedScore(100), c.MinUngapped100, "minimum ungapped score");
			C.Eq(ES.m_LogGappedK, logf(ES.m_GappedK), "log gapped K");
			C.Eq(ES.m_LogUngappedK, logf(ES.m_UngappedK), "log ungapped K");

			// A query of length 0 holds no hit: no E-value reaches --evalue and no score
			// reaches the seed threshold.
			C.Eq(ES.GetEvalue(50, 0, true), FLT_MAX, "E-value, empty query");
			C.Eq(ES.BitsToEvalue(90, 0), FLT_MAX, "bits to E-value, empty query");
			C.Eq(ES.GetMinUngappedScore(0), FLT_MAX, "minimum score, empty query");
		});
	}
}

TEST(EStats, DatabaseSizeMustBePositive)
{
	EXPECT_EXIT(EStats(true, 0.0f, 10.0f), ExitedWithCode(1),
	  FatalMessage("Database size for E-values must be > 0, got 0 letters"));
	EXPECT_EXIT(EStats(false, -5.0f, 10.0f), ExitedWithCode(1),
	  FatalMessage("Database size for E-values must be > 0, got -5 letters"));
	EXPECT_EXIT(EStats(false, NAN, 10.0f), ExitedWithCode(1),
	  FatalMessage("Database size for E-values must be > 0, got nan letters"));
	EXPECT_EXIT({ ChildCmdLine({ "--ka_gapped_k", "0" }); EStats ES(true, 10.0f, 1.0f); },
	  ExitedWithCode(1), FatalMessage("--ka_gapped_k must be > 0, got 0"));
}

TEST(Evalue, ProgramWideWorkedExamples)
{
	struct Case
	{
		const char *Name;
		std::vector<std::string> Args;
		bool Nucleo;
		double DBLength;	// as the command computed it
		double WantDBLength;
		double GappedBits50, GappedE50Q200, UngappedE50Q200, MinUngapped100, MinGapped100;
	};
	const double NucGapBits = 93.452776850611;
	const double NucUngapBits = 96.626555045558;
	const double AmGapBits = (0.267*50 - log(0.041))/log(2);
	const double AmUngapBits = (0.311*50 - log(0.128))/log(2);
	const Case Cases[] =
	{
		{ "nucleotide", {}, true, 1e6, 1e6, NucGapBits, 1.475506019304745e-20,
		  1.6350782791164823e-21, (log(1e8) - log(10) + log(0.621))/1.33,
		  (log(1e8) - log(10) + log(0.46))/1.28 },
		{ "amino", {}, false, 1e6, 1e6, AmGapBits, 2e8/pow(2, AmGapBits), 2e8/pow(2, AmUngapBits),
		  45.21662583889324, 48.40416643700558 },
		{ "dbsize option", { "--ka_dbsize", "5000000" }, false, 1e6, 5e6, AmGapBits,
		  1e9/pow(2, AmGapBits), 1e9/pow(2, AmUngapBits), 50.39166735797395,
		  (log(5e8) - log(10) + log(0.041))/0.267 },
		// The option stands in for a size of 0 (clustering with no database yet).
		{ "dbsize option, none computed", { "--ka_dbsize", "1000" }, true, 0, 1000, NucGapBits,
		  2e5/pow(2, NucGapBits), 2e5/pow(2, NucUngapBits), (log(1e5) - log(10) + log(0.621))/1.33,
		  (log(1e5) - log(10) + log(0.46))/1.28 },
		{ "gapped K only", { "--ka_gapped_k", "0.5" }, true, 1e6, 1e6, 93.33248261689367,
		  1.6038108905486236e-20, 1.6350782791164823e-21, (log(1e8) - log(10) + log(0.621))/1.33,
		  (log(1e8) - log(10) + log(0.5))/1.28 },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		EXPECT_IN_CHILD([&c](ChildChecks &C)
		{
			ChildCmdLine(c.Args);
			InitEvalue(c.DBLength, c.Nucleo);
			C.Eq(GetDBLength(), c.WantDBLength, "database size");
			NearRel(C, GetBitScoreGapped(50), c.GappedBits50, "gapped bits");
			NearRel(C, GetEvalueGapped(50, 200), c.GappedE50Q200, "gapped E-value");
			NearRel(C, GetEvalueUngapped(50, 200), c.UngappedE50Q200, "ungapped E-value");
			NearRel(C, BitsToEvalueGlobal(GetBitScoreGapped(50), 200), c.GappedE50Q200,
			  "bits to E-value");
			NearRel(C, GetMinScoreUngapped(10, 100), c.MinUngapped100, "minimum ungapped score");
			NearRel(C, GetMinScoreGapped(10, 100), c.MinGapped100, "minimum gapped score");
			// The minimum score is the score whose E-value is the limit.
			NearRel(C, GetEvalueUngapped(GetMinScoreUngapped(10, 100), 100), 10, "round trip");
			NearRel(C, GetMinScoreUngappedSpace(10, unsigned(100*c.WantDBLength)),
			  c.MinUngapped100, "search-space form");

			C.Eq(GetEvalueGapped(50, 0), double(FLT_MAX), "gapped E-value, empty query");
			C.Eq(GetEvalueUngapped(50, 0), double(FLT_MAX), "ungapped E-value, empty query");
			C.Eq(BitsToEvalueGlobal(90, 0), double(FLT_MAX), "bits to E-value, empty query");
			C.Eq(GetMinScoreUngapped(10, 0), double(FLT_MAX), "minimum score, empty query");
			C.Eq(GetMinScoreGapped(10, 0), double(FLT_MAX), "minimum gapped score, empty query");
			C.Eq(GetMinScoreGappedSpace(10, 0), double(FLT_MAX), "empty search space");
		});
	}
}

TEST(Evalue, ExplicitParameters)
{
	EXPECT_IN_CHILD([](ChildChecks &C)
	{
		ChildCmdLine({ "--ka_ungapped_k", "0.3" });
		SetEvalueParams(1, 2, 0.25, 0.5, 1000);
		C.Eq(GetDBLength(), 1000.0, "size");
		NearRel(C, GetBitScoreGapped(10), (10 - log(0.25))/log(2), "gapped bits");
		NearRel(C, GetBitScoreUngapped(10), (20 - log(0.3))/log(2), "ungapped bits, K overridden");
		SetDBLength(2000);
		C.Eq(GetDBLength(), 2000.0, "SetDBLength");
		SetEvalueParamsNucleo(5);
		NearRel(C, GetBitScoreGapped(50), 93.452776850611, "nucleotide defaults");
		SetEvalueParamsAmino(5);
		NearRel(C, GetBitScoreGapped(50), (0.267*50 - log(0.041))/log(2), "amino defaults");
	});
}

TEST(Evalue, SetUpRefusesAnEmptyDatabase)
{
	const char *Zero = "Database size for E-values must be > 0, got 0 letters";
	EXPECT_EXIT(InitEvalue(0, true), ExitedWithCode(1), FatalMessage(Zero));
	EXPECT_EXIT(InitEvalue(-1, false), ExitedWithCode(1),
	  FatalMessage("Database size for E-values must be > 0, got -1 letters"));
	EXPECT_EXIT({ ChildCmdLine({ "--ka_dbsize", "0" }); InitEvalue(1e6, true); },
	  ExitedWithCode(1), FatalMessage(Zero));
	EXPECT_EXIT(SetDBLength(0), ExitedWithCode(1), FatalMessage(Zero));
	EXPECT_EXIT(SetEvalueParams(1, 1, 0.1, 0.1, 0), ExitedWithCode(1), FatalMessage(Zero));
	EXPECT_EXIT({ ChildCmdLine({ "--ka_ungapped_lambda", "0" }); InitEvalue(1e6, true); },
	  ExitedWithCode(1), FatalMessage("--ka_ungapped_lambda must be > 0, got 0"));
	// Before any set-up there is no size at all.
	const vxtest::FreshProcessDeathTests Fresh;
	EXPECT_EXIT(GetEvalueGapped(50, 100), ExitedWithCode(1),
	  HasSubstr("assert failed: g_DBLength > 0"));
}

TEST(Evalue, LogEvalueParams)
{
	const std::string LogPath = vxtest::ScratchPath("evalue_params.log");
	EXPECT_IN_CHILD([&](ChildChecks &C)
	{
		ChildCmdLine({ "--ka_gapped_k", "0.05" });
		InitEvalue(1234567, false);
		SetLogFileName(LogPath);
		LogEvalueParams();
		SetLogFileName("");
		C.Eq(vxtest::ReadFileText(LogPath),
		  std::string("\nEvalue parameters:\n"
		  "  Lambda 0.267 gapped, 0.311 ungapped\n"
		  "  K 0.050 gapped, 0.128 ungapped\n"
		  "  Effective DB size 1.2M letters\n"), "log");
	});
}

// Closed forms for unit steps: scores -1/+1 (q = P(-1), p = P(+1)) give lambda =
// ln(q/p), H = lambda (q - p), K = (q - p)^2 / q; a highest score of 1 gives
// K = (H/lambda)(1 - e^-lambda); a lowest score of -1 gives K = (mu^2 lambda/H)(1 - e^-lambda)
// with mu the mean score. Multiplying every score by d divides lambda by d and keeps K
// and H.
TEST(KarlinAltschul, ClosedForms)
{
	struct Case
	{
		const char *Name;
		int Low, High;
		std::vector<double> Prob;
	};
	const Case Cases[] =
	{
		{ "unit steps 0.05", -1, 1, { 0.95, 0, 0.05 } },
		{ "unit steps 0.25", -1, 1, { 0.75, 0, 0.25 } },
		{ "unit steps 0.4 with zeros", -1, 1, { 0.5, 0.1, 0.4 } },
		{ "highest score 1", -3, 1, { 0.2, 0.3, 0.1, 0.15, 0.25 } },
		{ "lowest score -1", -1, 3, { 0.6, 0.2, 0.1, 0.07, 0.03 } },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		double Lambda, K, H;
		ASSERT_EQ(KarlinAltschul(c.Low, c.High, c.Prob.data(), Lambda, K, H), 1);
		double Mu = 0, SumSE = 0;
		for (int s = c.Low; s <= c.High; ++s)
			Mu += s*c.Prob[s - c.Low];
		// lambda is the root: sum p(s) e^(lambda s) = 1.
		double Root = 0;
		for (int s = c.Low; s <= c.High; ++s)
		{
			Root += c.Prob[s - c.Low]*exp(Lambda*s);
			SumSE += s*c.Prob[s - c.Low]*exp(Lambda*s);
		}
		EXPECT_NEAR(Root, 1.0, 1e-12);
		EXPECT_NEAR(H, Lambda*SumSE, 1e-12);
		if (c.Low == -1 && c.High == 1 && c.Prob[1] == 0)
		{
			const double q = c.Prob[0], p = c.Prob[2];
			EXPECT_NEAR(Lambda, log(q/p), 1e-12);
			EXPECT_NEAR(H, log(q/p)*(q - p), 1e-12);
			EXPECT_NEAR(K, (q - p)*(q - p)/q, 1e-9);
		}
		else if (c.High == 1)
			EXPECT_NEAR(K, (H/Lambda)*(1 - exp(-Lambda)), 1e-9);
		else
			EXPECT_NEAR(K, Mu*Mu/(H/Lambda)*(1 - exp(-Lambda)), 1e-9);

		// The same scores times 3, with unused scores around them, on a wider array.
		const int d = 3;
		const int Low3 = c.Low*d - 2, High3 = c.High*d + 1;
		std::vector<double> Prob3(High3 - Low3 + 1, 0.0);
		for (int s = c.Low; s <= c.High; ++s)
			Prob3[s*d - Low3] = c.Prob[s - c.Low];
		double Lambda3, K3, H3;
		ASSERT_EQ(KarlinAltschul(Low3, High3, Prob3.data(), Lambda3, K3, H3), 1);
		EXPECT_NEAR(Lambda3, Lambda/d, 1e-12);
		EXPECT_NEAR(K3, K, 1e-9);
		EXPECT_NEAR(H3, H, 1e-12);
	}
}

TEST(KarlinAltschul, BadDistributions)
{
	struct Case
	{
		const char *Name;
		int Low, High;
		std::vector<double> Prob;
		const char *Stderr;
	};
	const Case Cases[] =
	{
		{ "lowest not negative", 0, 2, { 0.5, 0.3, 0.2 }, "Lowest score must be negative.\n" },
		{ "highest not positive", -2, 0, { 0.5, 0.3, 0.2 }, "A positive score must be possible.\n" },
		{ "negative probability", -1, 1, { 0.9, -0.1, 0.2 }, "Negative probabilities not allowed.\n" },
		{ "no negative score occurs", -1, 1, { 0, 0.5, 0.5 }, "Lowest score must be negative.\n" },
		{ "no positive score occurs", -1, 1, { 0.5, 0.5, 0 }, "A positive score must be possible.\n" },
		{ "mean not negative", -1, 1, { 0.3, 0.3, 0.4 },
		  "Invalid (non-negative) expected score:  0.100\n" },
		{ "mean zero", -1, 1, { 0.5, 0, 0.5 }, "Invalid (non-negative) expected score:  0.000\n" },
	};
	for (const Case &c : Cases)
	{
		double Lambda = 1, K = 1, H = 1;
		testing::internal::CaptureStderr();
		const int Ok = KarlinAltschul(c.Low, c.High, c.Prob.data(), Lambda, K, H);
		const std::string Err = testing::internal::GetCapturedStderr();
		EXPECT_EQ(Ok, 0) << c.Name;
		EXPECT_EQ(Err, c.Stderr) << c.Name;
	}

	// Probabilities that do not sum to 1 are normalised, after a note.
	const std::vector<double> Half = { 0.475, 0, 0.025 };
	const std::vector<double> Whole = { 0.95, 0, 0.05 };
	double L1, K1, H1, L2, K2, H2;
	testing::internal::CaptureStderr();
	ASSERT_EQ(KarlinAltschul(-1, 1, Half.data(), L1, K1, H1), 1);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Probabilities sum to 0.5000.  Normalizing.\n");
	ASSERT_EQ(KarlinAltschul(-1, 1, Whole.data(), L2, K2, H2), 1);
	EXPECT_NEAR(L1, L2, 1e-12);
	EXPECT_NEAR(K1, K2, 1e-12);
	EXPECT_NEAR(H1, H2, 1e-12);
}

namespace
{

// Runs --computekl in a child with the log in a scratch file; returns the log's lines.
std::vector<std::string> RunComputeKL(const std::string &ScoreFile, const std::string &ProbFile,
  const std::string &LogName)
{
	const std::string LogPath = vxtest::ScratchPath(LogName);
	remove(LogPath.c_str());
	EXPECT_EXIT(
	  {
		ChildCmdLine({ "--computekl", ScoreFile, "--probmx", ProbFile, "--log", LogPath });
		ComputeKL();
		SetLogFileName("");
		exit(0);
	  }, ExitedWithCode(0), "");
	return vxtest::SplitLines(vxtest::ReadFileText(LogPath));
}

// The lines from the first line equal to From to the end.
std::vector<std::string> LinesFrom(const std::vector<std::string> &Lines, const std::string &From)
{
	for (size_t i = 0; i < Lines.size(); ++i)
		if (Lines[i] == From)
			return std::vector<std::string>(Lines.begin() + long(i), Lines.end());
	return {};
}

std::vector<std::string> LinesFromPrefix(const std::vector<std::string> &Lines,
  const std::string &Prefix)
{
	for (size_t i = 0; i < Lines.size(); ++i)
		if (Lines[i].compare(0, Prefix.size(), Prefix) == 0)
			return std::vector<std::string>(Lines.begin() + long(i), Lines.end());
	return {};
}

std::string Join(const std::vector<std::string> &Lines)
{
	std::string s;
	for (const std::string &Line : Lines)
		s += Line + "\n";
	return s;
}

} // namespace

// Scores +1 on the diagonal and -1 elsewhere with every pair equally likely: p(+1) =
// 0.05, so lambda = ln 19 = 2.9444, H = 0.9 lambda = 2.6500, K = 0.9^2/0.95 = 0.8526.
TEST(ComputeKL, UnitStepMatrix)
{
	const std::vector<std::string> Lines = RunComputeKL(DataDir + "pm1_score.txt",
	  DataDir + "uniform_prob.txt", "computekl_pm1.log");
	std::string Want = "Freqs:\n";
	for (char c : std::string("ARNDCQEGHILKMFPSTWYV"))
		Want += std::string(1, c) + "   0.0500\n";
	Want += "-  -------\n    1.0000\n";
	const std::vector<std::string> Tail = LinesFrom(Lines, "Freqs:");
	ASSERT_GE(Tail.size(), 23u);
	EXPECT_EQ(Join(std::vector<std::string>(Tail.begin(), Tail.begin() + 23)), Want);

	// The integer matrix, then the score range and the statistics.
	const std::vector<std::string> Int = LinesFromPrefix(Lines, "IntMx Rows");
	ASSERT_GE(Int.size(), 4u);
	EXPECT_EQ(Int[1], "// Alphabet=ARNDCQEGHILKMFPSTWYV");
	EXPECT_EQ(Int[3], "/* A */ {    1,   -1,   -1,   -1,   -1,   -1,   -1,   -1,   -1,   -1,"
	  "   -1,   -1,   -1,   -1,   -1,   -1,   -1,   -1,   -1,   -1,},  // A");
	EXPECT_EQ(Join(LinesFrom(Lines, "lo=-1, hi=1, M=3")),
	  "lo=-1, hi=1, M=3\n\nExpected score -0.900\n\nLambda 2.9444, K 0.8526, H 2.6500\n");
	// Both input matrices are written to the log in full.
	EXPECT_EQ(vxtest::CountOccurrences(Join(Lines), " Rows 256/"), 2u);
}

// BLOSUM62 under the Robinson-Robinson background frequencies: the published ungapped
// values are lambda 0.3176, K 0.134, H 0.401.
TEST(ComputeKL, BLOSUM62Background)
{
	const std::vector<std::string> Lines = RunComputeKL(DataDir + "blosum62_20.txt",
	  DataDir + "rr_prob.txt", "computekl_b62.log");
	EXPECT_EQ(Join(LinesFrom(Lines, "lo=-4, hi=11, M=16")),
	  "lo=-4, hi=11, M=16\n\nExpected score -0.952\n\nLambda 0.3176, K 0.1337, H 0.4012\n");
	const std::vector<std::string> Freqs = LinesFrom(Lines, "Freqs:");
	ASSERT_GE(Freqs.size(), 23u);
	EXPECT_EQ(Freqs[11], "L   0.0902");
	EXPECT_EQ(Freqs[18], "W   0.0133");
	EXPECT_EQ(Freqs[22], "    1.0000");
}

TEST(ComputeKL, Errors)
{
	const std::string Pm1 = DataDir + "pm1_score.txt";
	const std::string Uniform = DataDir + "uniform_prob.txt";
	EXPECT_EXIT({ ChildCmdLine({ "--computekl", DataDir + "score21.txt", "--probmx", Uniform });
	  ComputeKL(); }, ExitedWithCode(1), FatalMessage("|Alpha|!=20 ARNDCQEGHILKMFPSTWYVX"));
	EXPECT_EXIT({ ChildCmdLine({ "--computekl", Pm1 }); ComputeKL(); }, ExitedWithCode(1),
	  FatalMessage("--computekl needs --probmx"));

	// Probabilities summing to 0.9.
	const std::string Scaled = vxtest::ScratchPath("prob_0.9.txt");
	std::string Text = " A R N D C Q E G H I L K M F P S T W Y V\n";
	for (unsigned i = 0; i < 20; ++i)
	{
		for (unsigned j = 0; j < 20; ++j)
			Text += " 0.00225";
		Text += "\n";
	}
	vxtest::WriteFileText(Scaled, Text);
	EXPECT_EXIT({ ChildCmdLine({ "--computekl", Pm1, "--probmx", Scaled }); ComputeKL(); },
	  ExitedWithCode(1), HasSubstr("assert failed: feq(SumSum, 1.0)"));

	// A score that would size an absurd distribution array.
	const std::string Huge = vxtest::ScratchPath("huge_score.txt");
	std::string HugeText = vxtest::ReadFileText(Pm1);
	HugeText.replace(HugeText.find("A  1"), 4, "A 20000");
	vxtest::WriteFileText(Huge, HugeText);
	EXPECT_EXIT({ ChildCmdLine({ "--computekl", Huge, "--probmx", Uniform }); ComputeKL(); },
	  ExitedWithCode(1),
	  FatalMessage("--computekl, score 20000 of A against A out of range -10000 to +10000"));

	// No positive score: lambda does not exist.
	const std::string NoPos = vxtest::ScratchPath("nopos_score.txt");
	std::string NoPosText = vxtest::ReadFileText(Pm1);
	for (size_t p = NoPosText.find(" 1"); p != std::string::npos; p = NoPosText.find(" 1", p))
		NoPosText.replace(p, 2, " 0");
	vxtest::WriteFileText(NoPos, NoPosText);
	EXPECT_EXIT({ ChildCmdLine({ "--computekl", NoPos, "--probmx", Uniform }); ComputeKL(); },
	  ExitedWithCode(1), HasSubstr("A positive score must be possible.\n"));
	EXPECT_EXIT({ ChildCmdLine({ "--computekl", NoPos, "--probmx", Uniform }); ComputeKL(); },
	  ExitedWithCode(1), HasSubstr("assert failed: Ok == 1"));
}
