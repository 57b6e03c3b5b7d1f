#pragma once

// Checks that must run in a process of their own because they set run-wide state (the
// substitution matrix, the matrix-file latch): EXPECT_IN_CHILD runs the body in a
// child that re-executes this binary for the one test, so the child starts from a
// fresh process whatever the tests before it left behind, and passes when the body
// leaves no failure text. The failures show up in the test's output as the child's
// standard error.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/options.h"
#include "test_helpers.h"

namespace vxtest
{

// In a child only: sets the options as the command line "vexor --quiet Args..." would,
// registered defaults included.
inline void ChildCmdLine(const std::vector<std::string> &Args)
{
	static std::vector<std::string> Words;
	Words = { "vexor", "--quiet" };
	Words.insert(Words.end(), Args.begin(), Args.end());
	static std::vector<char *> Argv;
	Argv.clear();
	for (std::string &w : Words)
		Argv.push_back(&w[0]);
	Argv.push_back(nullptr);
	MyCmdLine(int(Words.size()), Argv.data());
}

class ChildChecks
{
public:
	std::string m_Failures;

	template<class T, class U> void Eq(const T &Got, const U &Want, const std::string &What)
	{
		if (!(Got == Want))
		{
			std::ostringstream s;
			s << What << ": got " << Got << ", want " << Want << "\n";
			m_Failures += s.str();
		}
	}

	void Near(double Got, double Want, double Tol, const std::string &What)
	{
		if (!(std::fabs(Got - Want) <= Tol))
		{
			std::ostringstream s;
			s.precision(10);
			s << What << ": got " << Got << ", want " << Want << " within " << Tol << "\n";
			m_Failures += s.str();
		}
	}

	void True(bool Cond, const std::string &What)
	{
		if (!Cond)
			m_Failures += What + ": false\n";
	}

	[[noreturn]] void Exit() const
	{
		if (!m_Failures.empty())
		{
			fputs(m_Failures.c_str(), stderr);
			fflush(stderr);
			exit(1);
		}
		exit(0);
	}
};

} // namespace vxtest

#define EXPECT_IN_CHILD(...) \
	do \
	{ \
		const vxtest::FreshProcessDeathTests FreshChild_; \
		EXPECT_EXIT({ vxtest::ChildChecks Checks_; (__VA_ARGS__)(Checks_); Checks_.Exit(); }, \
		  ::testing::ExitedWithCode(0), ""); \
	} while (0)
