#pragma once

// The table machinery of the command-level tests: each row of a table is one run of
// the built vexor. Words and expected texts may hold:
//   {DATA}  the test data directory      {TMP}  the run's own empty directory
//   {BIN}   the vexor binary
// Expected texts: nullptr skips the check, "@name" is the file tests/data/name,
// "!die:msg" the fatal-error report of msg for this run's arguments, and
// "!cmdline:msg" the command-line error report of msg. For an output file, "!absent"
// demands that the run did not create it; for a name whose last part is a pattern
// (holding '*', '?' or '['; names that carry a run's tag), that no file in that
// directory matches it but the row's own inputs.
//
// A test file defines its table, a fixture derived from CmdTest, and
//   TEST_P(Fixture, Run) { RunCase(GetParam()); }
//   INSTANTIATE_TEST_SUITE_P(Name, Fixture, ::testing::ValuesIn(Table), CaseName);

#include <gtest/gtest.h>

#include "run_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace cmdtest
{

inline const char *const ABSENT = "!absent";

struct FileCheck
{
	const char *Path;
	const char *Expected;
};

struct CmdCase
{
	const char *Name;
	std::vector<std::string> Args;
	int Status;
	const char *Stdout;
	const char *Stderr;
	std::vector<FileCheck> Files = {};
	// Files written into {TMP} before the run: name, content.
	std::vector<std::pair<std::string, std::string>> Inputs = {};
};

// A file that rows need made by vexor itself first (an index, say): its name in {TMP}
// and the arguments of the quiet run that makes it.
struct IndexBuild
{
	const char *Name;
	std::vector<std::string> Args;
};

inline void PrintTo(const CmdCase &c, std::ostream *os)
{
	*os << c.Name;
}

inline std::string Replace(std::string s, const std::string &From, const std::string &To)
{
	size_t Pos = 0;
	while ((Pos = s.find(From, Pos)) != std::string::npos)
	{
		s.replace(Pos, From.size(), To);
		Pos += To.size();
	}
	return s;
}

// Args[0] is the vexor binary.
inline RunResult RunVexor(const std::vector<std::string> &Args, const std::string &Dir)
{
	return cmdtest::RunCommand(Args, Dir);
}

class CmdTest : public ::testing::TestWithParam<CmdCase>
{
protected:
	std::string m_Dir;

	void SetUp() override
	{
		char Template[] = "/tmp/vexor_cmd_XXXXXX";
		char *d = mkdtemp(Template);
		ASSERT_NE(d, nullptr);
		m_Dir = d;
	}

	void TearDown() override
	{
		if (!m_Dir.empty() && !HasFailure())
		{
			std::string Cmd = "rm -rf '" + m_Dir + "'";
			if (system(Cmd.c_str()) != 0)
				fprintf(stderr, "cannot remove %s\n", m_Dir.c_str());
		}
	}

	std::string Subst(const std::string &s) const
	{
		return Replace(Replace(Replace(s, "{DATA}", TEST_DATA_DIR), "{TMP}", m_Dir), "{BIN}", VEXOR_BIN);
	}

	std::string Expected(const char *Want, const std::vector<std::string> &Argv) const
	{
		std::string s = Want;
		if (s[0] == '@')
			return Subst(ReadFile(std::string(TEST_DATA_DIR) + "/" + s.substr(1)));
		if (s.rfind("!die:", 0) == 0)
		{
			std::string Words;
			for (size_t i = 0; i < Argv.size(); ++i)
				Words += (i == 0 ? "" : " ") + Argv[i];
			return "\n\n" + Words + "\n\n---Fatal error---\n" + Subst(s.substr(5)) + "\n";
		}
		if (s.rfind("!cmdline:", 0) == 0)
			return "\nInvalid command line\n" + Subst(s.substr(9)) +
			  "\nFor list of command-line options use --help.\n\n";
		return Subst(s);
	}

	// Runs vexor in {TMP} with these words (after substitution); Args[0] is the first
	// word after the program.
	RunResult Run(const std::vector<std::string> &Args) const
	{
		std::vector<std::string> Argv = { VEXOR_BIN };
		for (const std::string &a : Args)
			Argv.push_back(Subst(a));
		return RunVexor(Argv, m_Dir);
	}

	void BuildFile(const IndexBuild &b) const
	{
		std::vector<std::string> Args = { "--quiet" };
		Args.insert(Args.end(), b.Args.begin(), b.Args.end());
		RunResult r = Run(Args);
		ASSERT_EQ(r.Status, 0) << b.Name << ":\n" << r.Err;
	}

	// Makes every file of Builds whose name is one of the words of Args.
	template<size_t N>
	void BuildNamedFiles(const IndexBuild (&Builds)[N], const std::vector<std::string> &Args) const
	{
		for (const IndexBuild &b : Builds)
			for (const std::string &a : Args)
				if (a == b.Name)
					BuildFile(b);
	}

	// The files of {TMP}/Pattern's directory that match its last part (the pattern;
	// the directory is a plain name), other than the row's inputs.
	std::vector<std::string> LeftMatching(const std::string &Pattern, const CmdCase &c) const
	{
		std::vector<std::string> Left;
		const size_t Slash = Pattern.rfind('/');
		const std::string Dir = (Slash == std::string::npos ? "" : Pattern.substr(0, Slash + 1));
		const std::string Last = Pattern.substr(Dir.size());
		DIR *d = opendir((m_Dir + "/" + Dir).c_str());
		if (d == nullptr)
			return Left;
		while (const dirent *e = readdir(d))
		{
			const std::string Name = Dir + e->d_name;
			if (fnmatch(Last.c_str(), e->d_name, 0) != 0)
				continue;
			if (std::none_of(c.Inputs.begin(), c.Inputs.end(),
			  [&Name](const std::pair<std::string, std::string> &In) { return In.first == Name; }))
				Left.push_back(Name);
		}
		closedir(d);
		return Left;
	}

public:
	// One row: writes its inputs, runs vexor and checks every expected output.
	void RunCase(const CmdCase &c)
	{
		for (const auto &In : c.Inputs)
			WriteFile(m_Dir + "/" + In.first, Subst(In.second));

		std::vector<std::string> Argv;
		Argv.push_back(VEXOR_BIN);
		for (const std::string &a : c.Args)
			Argv.push_back(Subst(a));

		RunResult r = RunVexor(Argv, m_Dir);
		EXPECT_EQ(r.Status, c.Status) << "stderr:\n" << r.Err;
		if (c.Stdout != nullptr)
		{
			EXPECT_EQ(r.Out, Expected(c.Stdout, Argv));
		}
		if (c.Stderr != nullptr)
		{
			EXPECT_EQ(r.Err, Expected(c.Stderr, Argv));
		}
		for (const FileCheck &fc : c.Files)
		{
			std::string Path = m_Dir + "/" + fc.Path;
			if (std::string(fc.Expected) == ABSENT)
			{
				if (strpbrk(fc.Path, "*?[") == nullptr)
					EXPECT_NE(access(Path.c_str(), F_OK), 0) << Path << " exists";
				else
					for (const std::string &Name : LeftMatching(fc.Path, c))
						ADD_FAILURE() << Name << " exists (" << fc.Path << ")";
				continue;
			}
			EXPECT_EQ(ReadFile(Path), Expected(fc.Expected, Argv)) << Path;
		}
	}
};

// A table whose rows are not CmdCase (a log to check, say): the fixture runs them
// through a CmdTest of its own, m_R.
template<class Row> class RowTest : public ::testing::TestWithParam<Row>
{
protected:
	struct Runner : public CmdTest
	{
		void TestBody() override {}
		using CmdTest::SetUp;
		using CmdTest::TearDown;
		using CmdTest::Run;
		using CmdTest::Expected;
		using CmdTest::Subst;
		using CmdTest::m_Dir;
	};
	Runner m_R;
	void SetUp() override { m_R.SetUp(); }
	void TearDown() override { m_R.TearDown(); }
};

inline std::string CaseName(const ::testing::TestParamInfo<CmdCase> &Info)
{
	return Info.param.Name;
}

} // namespace cmdtest
