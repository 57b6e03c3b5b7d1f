#pragma once

// Helpers shared by the unit tests: a scratch directory that death-test children
// share with their parent, file helpers, string matchers for captured output, and an
// in-process log capture.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace vxtest
{

// A file name in a scratch directory of this test process. A death-test child gets
// the same directory as its parent, so the parent can read what the child wrote.
std::string ScratchPath(const std::string &Name);

// An empty directory of this name in the scratch directory, and the names in a
// directory, sorted.
std::string FreshDir(const std::string &Name);
std::vector<std::string> DirEntries(const std::string &Dir);

std::string ReadFileText(const std::string &Path);
void WriteFileText(const std::string &Path, const std::string &Text);

// A damaged copy of Text for fuzz tests: one to six edits, each a byte replaced or
// inserted (drawn from Alphabet), a run of up to 20 bytes erased, or the rest cut off.
std::string MutateText(std::mt19937 &Rng, const std::string &Text, const std::string &Alphabet);

// Matchers for captured standard error.
testing::Matcher<const std::string &> Satisfies(std::function<bool(const std::string &)> Pred,
  const std::string &Description);
testing::Matcher<const std::string &> HasSubstr(const std::string &Sub);
testing::Matcher<const std::string &> EndsWith(const std::string &Suffix);
// The text ends with the report of a fatal error with exactly this message.
testing::Matcher<const std::string &> FatalMessage(const std::string &Msg);

unsigned CountOccurrences(const std::string &Text, const std::string &Sub);
std::vector<std::string> SplitLines(const std::string &Text);
// Text written n times over.
std::string RepeatText(const std::string &Text, unsigned n);

// In a death-test child: makes the log a buffered stream on standard error, so that
// every log line shows up in the captured output (Log flushes after each call).
void LogToStderr();

// Opens the log on a scratch file for the lifetime of the object; Finish closes it
// and returns what was logged.
class LogCapture
{
public:
	explicit LogCapture(const std::string &Name);
	~LogCapture();
	std::string Finish();

private:
	std::string m_Path;
	bool m_Open = false;
};

// Death tests fork this process, so a child starts with whatever run-wide state the
// tests before it left behind: the substitution matrix and its once-per-run latch, the
// allocation counters and the work buffers they count, the E-value set-up, the
// once-per-run log headers. While a FreshProcessDeathTests is in scope, death tests
// re-execute the binary for the one test instead, and the child starts as a new
// process does. For checks that need a fresh process; a program start costs more than
// a fork.
class FreshProcessDeathTests
{
public:
	FreshProcessDeathTests();
	~FreshProcessDeathTests();
	FreshProcessDeathTests(const FreshProcessDeathTests &) = delete;
	FreshProcessDeathTests &operator=(const FreshProcessDeathTests &) = delete;

private:
	std::string m_Style;
};

// Saves run-wide values (option globals and the like) and puts them back, in reverse
// order, when it goes out of scope.
class Restorer
{
public:
	template<class T> void Save(T &x)
	{
		T Old = x;
		m_Undo.push_back([&x, Old]() { x = Old; });
	}
	~Restorer()
	{
		for (size_t i = m_Undo.size(); i > 0; --i)
			m_Undo[i - 1]();
	}

private:
	std::vector<std::function<void()>> m_Undo;
};

} // namespace vxtest
