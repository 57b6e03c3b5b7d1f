// The consistency rules that derive option values before a command runs. Options are
// process-wide globals that can be defined once, so each case parses in a child process
// and reports the values it sees through a pipe.

#include <gtest/gtest.h>

#include "runtime/myutils.h"
#include "runtime/vexormain.h"

#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// Formats an option's current value the way the expected strings spell it: flags as yes/no,
// switches as on/off, unsigned with %u, floats with %g, strings as they are, and "?" for any other
// type. An unknown name returns marker text, so the comparison fails visibly instead of crashing.
std::string OptValueStr(const std::string &Name)
{
	const OptInfo *Opt = FindOpt(Name, false);
	if (Opt == nullptr)
		return "<no option " + Name + ">";
	char Buffer[64];
	switch (Opt->Type)
	{
	case OTYPE_Flag: return *(bool *) Opt->Value ? "yes" : "no";
	case OTYPE_Switch: return *(bool *) Opt->Value ? "on" : "off";
	case OTYPE_Uns: snprintf(Buffer, sizeof(Buffer), "%u", *(unsigned *) Opt->Value); return Buffer;
	// %g drops a trailing fraction, so an id of 1.0 prints as "1", which is why the derep cases
	// expect "id=1".
	case OTYPE_Float: snprintf(Buffer, sizeof(Buffer), "%g", *(double *) Opt->Value); return Buffer;
	case OTYPE_Str: return *(std::string *) Opt->Value;
	default: return "?";
	}
}

// Runs Body in a child with standard error silenced; returns what it wrote to the pipe
// and its exit status.
template<class F> std::pair<int, std::string> InChild(F Body)
{
	int Pipe[2];
	if (pipe(Pipe) != 0)
		return { -1, "pipe failed" };
	// The child closes the read end, silences standard error, runs Body and writes its result. It
	// leaves with _exit, so atexit handlers and stdio flushing do not run. Exit code 3 marks a
	// failed redirect or write.
	pid_t Pid = fork();
	if (Pid == 0)
	{
		close(Pipe[0]);
		if (freopen("/dev/null", "w", stderr) == nullptr)
			_exit(3);
		std::string Out = Body();
		if (write(Pipe[1], Out.data(), Out.size()) < 0)
			_exit(3);
		close(Pipe[1]);
		_exit(0);
	}
	// The parent must close its copy of the write end; otherwise read would never see end-of-file
	// and the loop below would block forever.
	close(Pipe[1]);
	std::string Out;
	char Buffer[4096];
	ssize_t n;
	while ((n = read(Pipe[0], Buffer, sizeof(Buffer))) > 0)
		Out.append(Buffer, size_t(n));
	close(Pipe[0]);
	int Status = 0;
	waitpid(Pid, &Status, 0);
	// A child that did not exit normally, for example one killed by a signal, is reported as -1.
	return { WIFEXITED(Status) ? WEXITSTATUS(Status) : -1, Out };
}

// Each option is parsed in a fresh child, because the options are globals that can be defined only
// once per process.
struct RuleCase
{
	const char *Name;
	std::vector<std::string> Args;
	// "option=value" as the log writes values.
	std::vector<std::string> Expected;
};

class CmdLineRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(CmdLineRules, DerivedValues)
{
	const RuleCase &c = GetParam();
	auto r = InChild([&c]()
	{
		// argv[0] is the program name. &w[0] gives the writable char pointers that MyCmdLine
		// takes, and it stays valid while Words lives.
		std::vector<std::string> Words = { "vexor" };
		Words.insert(Words.end(), c.Args.begin(), c.Args.end());
		std::vector<char *> Argv;
		for (std::string &w : Words)
			Argv.push_back(&w[0]);
		MyCmdLine(int(Argv.size()), Argv.data());
		// The rules read the parsed values, so they must run after MyCmdLine.
		ApplyCmdLineRules();
		std::string Report;
		for (const std::string &e : c.Expected)
		{
			// The name is the text before the first '='. An entry without '=' is used whole as the
			// name.
			std::string Name = e.substr(0, e.find('='));
			Report += Name + "=" + OptValueStr(Name) + "\n";
		}
		return Report;
	});
	ASSERT_EQ(r.first, 0);
	// Built in the same "name=value\n" form as the child's report, so one string comparison checks
	// every entry in order.
	std::string Expected;
	for (const std::string &e : c.Expected)
		Expected += e + "\n";
	EXPECT_EQ(r.second, Expected);
}

const RuleCase g_RuleCases[] =
{
	{ "QueryEvalueGoesLocal", { "--query", "q", "--evalue", "0.01" },
	  { "local=yes", "global=no", "wordcountreject=off", "ssort=on", "isort=off", "rev=on", "nb=off" } },
	{ "QueryEvalueKeepsGivenIsort", { "--query", "q", "--evalue", "0.01", "--isort" },
	  { "local=yes", "isort=on" } },
	{ "ClusterEvalueStaysGlobal", { "--cluster", "c", "--evalue", "0.01" },
	  { "global=yes", "local=no", "wordcountreject=on", "ssort=on", "isort=on", "rev=off" } },
	{ "ClusterLocal", { "--cluster", "c", "--id", "0.9", "--local" },
	  { "global=no", "local=yes", "wordcountreject=off", "isort=off", "ssort=off" } },
	{ "ClusterGivenRev", { "--cluster", "c", "--id", "0.9", "--rev" }, { "rev=on", "global=yes" } },
	{ "QueryGivenNorev", { "--query", "q", "--id", "0.9", "--norev" }, { "rev=off", "local=no", "global=no" } },
	{ "DerepSetsId", { "--cluster", "c", "--derep_fullseq" }, { "id=1", "rev=off", "global=yes" } },
	{ "DerepWithIdOne", { "--cluster", "c", "--derep_subseq", "--id", "1.0" }, { "id=1" } },
	{ "NbFollowsKsort", { "--query", "q", "--id", "0.5", "--noksort" }, { "nb=on", "ksort=off" } },
	{ "NbGiven", { "--query", "q", "--id", "0.5", "--noksort", "--nonb" }, { "nb=off" } },
	{ "NoCommandLeavesDefaults", { "--quiet" },
	  { "rev=off", "global=no", "local=no", "nb=off", "isort=on", "wordcountreject=on", "id=0" } },
	{ "ThreadsWithZdb", { "--zdb", "z", "--query", "q", "--evalue", "1", "--threads", "4" },
	  { "threads=4", "rev=on" } },
};

// The case's Name becomes the test name suffix, so each Name must be unique and a valid
// identifier.
std::string RuleName(const ::testing::TestParamInfo<RuleCase> &Info)
{
	return Info.param.Name;
}

INSTANTIATE_TEST_SUITE_P(Rules, CmdLineRules, ::testing::ValuesIn(g_RuleCases), RuleName);

// The last lines of the log: the finish time, the elapsed time and the peak memory.
TEST(RunSummary, LogLines)
{
	// mkstemp creates a uniquely named empty file, and the child then opens the log by that name.
	char Template[] = "/tmp/vexor_summary_XXXXXX";
	int fd = mkstemp(Template);
	ASSERT_GE(fd, 0);
	close(fd);
	std::string LogName = Template;
	auto r = InChild([&LogName]()
	{
		SetLogFileName(LogName);
		GetMemUseBytes();
		LogRunSummary();
		return std::string();
	});
	ASSERT_EQ(r.first, 0);
	FILE *f = fopen(LogName.c_str(), "r");
	ASSERT_NE(f, nullptr);
	char Line[256];
	std::vector<std::string> Lines;
	while (fgets(Line, sizeof(Line), f) != nullptr)
		Lines.push_back(Line);
	fclose(f);
	unlink(LogName.c_str());
	// The expected lines are a blank line, "Finished " plus a 24-character timestamp, "Elapsed
	// time " plus a 5-character field, and a memory line ending in "b".
	ASSERT_EQ(Lines.size(), 4u);
	EXPECT_EQ(Lines[0], "\n");
	EXPECT_EQ(Lines[1].substr(0, 9), "Finished ");
	EXPECT_EQ(Lines[1].size(), 9u + 24u + 1u);
	EXPECT_EQ(Lines[2].substr(0, 13), "Elapsed time ");
	EXPECT_EQ(Lines[2].size(), 13u + 5u + 1u);
	EXPECT_EQ(Lines[3].substr(0, 11), "Max memory ");
	EXPECT_EQ(Lines[3].substr(Lines[3].size() - 2), "b\n");
}

} // namespace
