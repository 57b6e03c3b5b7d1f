// Command-level tests of --hypervar: the region tables of the log, the --verbose
// tables and the profile file on small made alignments, the option check and the two
// stops on a bad alignment.

#include "cmd_table.h"

#include <regex>

namespace
{

using namespace cmdtest;

const std::string DIR = "{DATA}/hypervar/";

// What the command writes to the log: from its "seqs, cols" line up to the run
// summary that follows the last region row.
std::string LogBody(const std::string &Log)
{
	const size_t Seqs = Log.find(" seqs, ");
	const size_t End = Log.find("\n              Id      Allocs");
	if (Seqs == std::string::npos || End == std::string::npos || End < Seqs)
		return "no command output in log:\n" + Log;
	const size_t Start = Log.rfind('\n', Seqs) + 1;
	return Log.substr(Start, End - Start);
}

struct LogCase
{
	const char *Name;
	const char *Input;
	bool Verbose;
	const char *Log;
	const char *Profile;
};

const LogCase g_LogCases[] =
{
	{ "profile", "prof.fa", false, "prof.log.txt", "prof.profile.txt" },
	{ "profile_verbose", "prof.fa", true, "prof.verbose.log.txt", "prof.profile.txt" },
	{ "reference_all_gaps", "allgaps.fa", false, "allgaps.log.txt", "allgaps.profile.txt" },
	{ "k40_no_full_window", "k40.fa", false, "k40.log.txt", "k40.profile.txt" },
	{ "k51_one_candidate", "k51.fa", false, "k51.log.txt", "k51.profile.txt" },
	{ "flat_08_stretch", "flat08.fa", false, "flat08.log.txt", "flat08.profile.txt" },
};

class HyperVarRun : public CmdTest
{
public:
	RunResult RunLogged(const LogCase &c, const std::string &Out, const std::string &Log)
	{
		std::vector<std::string> Args = { "--quiet", "--hypervar", DIR + c.Input,
		  "--hypervar_label", "ref", "--output", Out, "--log", Log };
		if (c.Verbose)
			Args.push_back("--verbose");
		return Run(Args);
	}

	std::string Data(const std::string &Name) const
	{
		return ReadFile(std::string(TEST_DATA_DIR) + "/hypervar/" + Name);
	}

	std::string Tmp(const std::string &Name) const
	{
		return ReadFile(m_Dir + "/" + Name);
	}
};

class HyperVarGolden : public HyperVarRun {};

TEST_F(HyperVarGolden, LogAndProfile)
{
	for (const LogCase &c : g_LogCases)
	{
		SCOPED_TRACE(c.Name);
		RunResult r = RunLogged(c, "prof.txt", "run.log");
		ASSERT_EQ(r.Status, 0) << r.Err;
		EXPECT_EQ(r.Err, "");
		EXPECT_EQ(LogBody(Tmp("run.log")), Data(c.Log));
		EXPECT_EQ(Tmp("prof.txt"), Data(c.Profile));
	}
}

// Two runs give the same log body and profile, byte for byte.
TEST_F(HyperVarGolden, Repeatable)
{
	const LogCase &c = g_LogCases[1];
	ASSERT_EQ(RunLogged(c, "p1.txt", "r1.log").Status, 0);
	ASSERT_EQ(RunLogged(c, "p2.txt", "r2.log").Status, 0);
	EXPECT_EQ(Tmp("p1.txt"), Tmp("p2.txt"));
	EXPECT_EQ(LogBody(Tmp("r1.log")), LogBody(Tmp("r2.log")));
}

// Without --output only the log is written; without --log nothing at all, and the run
// still succeeds.
TEST_F(HyperVarGolden, OutputsOptional)
{
	RunResult r = Run({ "--quiet", "--hypervar", DIR + "prof.fa", "--hypervar_label", "ref",
	  "--log", "run.log" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	EXPECT_EQ(LogBody(Tmp("run.log")), Data("prof.log.txt"));
	r = Run({ "--quiet", "--hypervar", DIR + "prof.fa", "--hypervar_label", "ref" });
	EXPECT_EQ(r.Status, 0) << r.Err;
	EXPECT_EQ(r.Err, "");
}

// The stops keep the assertion's words and name the cause.
TEST_F(HyperVarGolden, Stops)
{
	struct Row
	{
		const char *Name;
		std::vector<std::string> Args;
		std::string Message;
	};
	const std::string Ragged = Subst(DIR + "ragged.fa");
	const std::string Prof = Subst(DIR + "prof.fa");
	const Row Rows[] =
	{
		{ "not_aligned", { "--hypervar", Ragged, "--hypervar_label", "ref" },
		  "assert failed: MSA.m_Aligned, " + Ragged + ": row 3 (>c) has 41 columns, row 1 has 40" },
		{ "label_absent", { "--hypervar", Prof, "--hypervar_label", "Ref" },
		  "assert failed: SeqIndex != UINT_MAX, label Ref not found in " + Prof },
		{ "empty_file", { "--hypervar", "e.fa", "--hypervar_label", "ref" },
		  "assert failed: MSA.m_Aligned, no sequences in e.fa" },
		{ "label_is_prefix", { "--hypervar", Prof, "--hypervar_label", "s" },
		  "assert failed: SeqIndex != UINT_MAX, label s not found in " + Prof },
	};
	WriteFile(m_Dir + "/e.fa", "");
	for (const Row &Case : Rows)
	{
		SCOPED_TRACE(Case.Name);
		std::vector<std::string> Args = { "--quiet" };
		Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
		Args.push_back("--output");
		Args.push_back("p.txt");
		RunResult r = Run(Args);
		EXPECT_EQ(r.Status, 1);
		const std::string Head = "\n---Fatal error---\nhypervar.cpp(";
		const size_t h = r.Err.rfind(Head);
		ASSERT_NE(h, std::string::npos) << r.Err;
		const std::string Msg = r.Err.substr(h + Head.size());
		EXPECT_TRUE(std::regex_match(Msg, std::regex("[0-9]+\\) .*\n"))) << Msg;
		EXPECT_NE(Msg.find(") " + Case.Message + "\n"), std::string::npos) << Msg;
	}
}

const CmdCase g_Cases[] =
{
	{ "missing_label", { "--quiet", "--hypervar", DIR + "prof.fa", "--output", "p.txt" }, 1, "",
	  "!die:Missing option", { { "p.txt", ABSENT } } },
	{ "empty_label", { "--quiet", "--hypervar", DIR + "prof.fa", "--hypervar_label", "" }, 1, "",
	  "!die:Missing option" },
	// The output is created before the alignment is read.
	{ "missing_file", { "--quiet", "--hypervar", "nosuch.fa", "--hypervar_label", "ref",
	  "--output", "p.txt" }, 1, "", "!die:Cannot open nosuch.fa, errno=2 No such file or directory",
	  { { "p.txt", "" } } },
};

class HyperVarCmd : public CmdTest {};

TEST_P(HyperVarCmd, Run)
{
	RunCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(HyperVar, HyperVarCmd, ::testing::ValuesIn(g_Cases), CaseName);

} // namespace
