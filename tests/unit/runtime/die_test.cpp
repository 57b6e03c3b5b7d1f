// Fatal errors: the report on standard error and in the log, the exit status, Die
// from worker threads, and assertion failures. Each case runs in a child process.

#include "runtime/myutils.h"
#include "test_helpers.h"

#include <atomic>
#include <cstdio>
#include <regex>
#include <string>
#include <unistd.h>

using testing::ExitedWithCode;

namespace
{

// Each fatal path runs in a forked child through a gtest death test, which checks exit status 1
// and the whole of standard error. Exactly wraps string equality, so any extra or missing byte
// fails, where a plain string argument would be taken as a regex that only has to be found
// somewhere. The expected report is two newlines, the argument words joined by blanks, two
// newlines, the "---Fatal error---" line and the formatted message. A log file adds a date line
// and the elapsed time.
testing::Matcher<const std::string &> Exactly(const std::string &Text)
{
	return testing::Matcher<const std::string &>(testing::Eq(Text));
}

// Parks the main thread so that only the worker's Die can end the child; pause returns after each
// caught signal, so the loop waits again.
[[noreturn]] void WaitForever()
{
	for (;;)
		pause();
}

TEST(DieDeathTest, ReportOnStandardErrorAfterTheArgumentWords)
{
	EXPECT_EXIT(
	  ([&] {
		g_Argv = {"vexor", "--id", "0.5", "file:", "args.txt", "--quiet"};
		Die("Bad value %d in %s", 7, "input.fa");
	  })(),
	  ExitedWithCode(1),
	  Exactly("\n\nvexor --id 0.5 file: args.txt --quiet\n\n---Fatal error---\nBad value 7 in input.fa\n"));
}

TEST(DieDeathTest, ReportWithoutArgumentWords)
{
	// With g_Argv empty the argument line is empty, so four newlines run together before the
	// header.
	EXPECT_EXIT({ g_Argv.clear(); Die("empty"); }, ExitedWithCode(1),
	  Exactly("\n\n\n\n---Fatal error---\nempty\n"));
}

TEST(DieDeathTest, LongMessageIsCut)
{
	const std::string Long(70000, 'x');
	// Of the 70000 letters the report keeps only the first 63999.
	EXPECT_EXIT({ g_Argv = {"vexor"}; Die("%s", Long.c_str()); }, ExitedWithCode(1),
	  Exactly("\n\nvexor\n\n---Fatal error---\n" + std::string(63999, 'x') + "\n"));
}

TEST(DieDeathTest, ReportInTheLogWithElapsedTime)
{
	const std::string LogPath = vxtest::ScratchPath("die_report.log");
	remove(LogPath.c_str());
	EXPECT_EXIT(
	  ([&] {
		g_Argv = {"vexor", "--cluster", "x.fa"};
		// The start time is 5400 s back, which is 1 h 30 min, so the log shows 01:30:0x; the last
		// digit may be 0 to 9 to allow for the time the test takes.
		g_StartTime = time(nullptr) - 5400;
		SetLogFileName(LogPath);
		Log("before\n");
		Die("Cannot go on");
	  })(),
	  ExitedWithCode(1),
	  Exactly("\n\nvexor --cluster x.fa\n\n---Fatal error---\nCannot go on\n"));

	const std::string Text = vxtest::ReadFileText(LogPath);
	// The line before the argument words is a date in the form ctime gives, matched by pattern
	// because its value changes from run to run.
	const std::regex Expected(
	  "before\n"
	  "\n[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n"
	  "vexor --cluster x.fa\n"
	  "Elapsed time: 01:30:0[0-9]\n"
	  "\n---Fatal error---\nCannot go on\n");
	EXPECT_TRUE(std::regex_match(Text, Expected)) << Text;
}

void DieInWorker(void *)
{
	Die("worker %u failed", GetThreadIndex());
}

TEST(DieDeathTest, FromAWorkerThread)
{
	EXPECT_EXIT(
	  ([&] {
		g_Argv = {"vexor"};
		// The expected text shows GetThreadIndex giving 1 for the first thread started here.
		ThreadStart(DieInWorker, nullptr);
		WaitForever();
	  })(),
	  ExitedWithCode(1), Exactly("\n\nvexor\n\n---Fatal error---\nworker 1 failed\n"));
}

// Both workers spin on this until the main thread is about to call Die, so the three Die calls
// overlap.
std::atomic<bool> g_Go(false);

void DieWhenGo(void *)
{
	while (!g_Go)
		;
	Die("worker %u failed", GetThreadIndex());
}

TEST(DieDeathTest, SimultaneousDiesGiveOneReport)
{
	// Three threads die at the same moment; exactly one complete report comes out.
	const std::string OneReport =
	  "^\n\nvexor\n\n---Fatal error---\n(worker [12]|main) failed\n$";
	// Three rounds, because which thread wins the race may differ each time.
	for (int Round = 0; Round < 3; ++Round)
	{
		EXPECT_EXIT(
		  ([&] {
			g_Argv = {"vexor"};
			ThreadStart(DieWhenGo, nullptr);
			ThreadStart(DieWhenGo, nullptr);
			g_Go = true;
			Die("main failed");
		  })(),
		  ExitedWithCode(1), testing::ContainsRegex(OneReport));
	}
}

// Write callback of the cookie stream used as the log: its first call raises Die again on the
// thread that is already reporting.
ssize_t DieOnWrite(void *, const char *, size_t)
{
	Die("raised while reporting");
}

TEST(DieDeathTest, DieWhileReportingExitsAtOnce)
{
	// The log's first write raises a second Die on the same thread, which must end
	// the process at once without a second report.
	EXPECT_EXIT(
	  ([&] {
		cookie_io_functions_t Io = {nullptr, DieOnWrite, nullptr, nullptr};
		FILE *f = fopencookie(nullptr, "w", Io);
		// Unbuffered, so the first write to the log reaches DieOnWrite at once rather than at a
		// later flush.
		setvbuf(f, nullptr, _IONBF, 0);
		g_fLog = f;
		g_Argv = {"vexor"};
		// Only the two leading newlines reach standard error: the second Die ends the process
		// before the argument line is written.
		Die("first");
	  })(),
	  ExitedWithCode(1), Exactly("\n\n"));
}

struct LoudAtExit
{
	// If static destructors ran at exit this line would appear on standard error and break the
	// exact match.
	~LoudAtExit() { fputs("static destructor ran\n", stderr); }
};

TEST(DieDeathTest, FlushesStreamsAndRunsNoStaticDestructor)
{
	EXPECT_EXIT(
	  ([&] {
		static LoudAtExit Loud;
		// A duplicate of standard error with a full 4096-byte buffer holds "pending text"
		// unwritten; it must appear after the report, so Die flushes open streams.
		FILE *f = fdopen(dup(STDERR_FILENO), "w");
		setvbuf(f, nullptr, _IOFBF, 4096);
		fputs("pending text", f);
		g_Argv = {"vexor"};
		Die("stop");
	  })(),
	  ExitedWithCode(1), Exactly("\n\nvexor\n\n---Fatal error---\nstop\npending text"));
}

void AssertFour(int x)
{
	asserta(x == 4);
}
// Two lines above this one is the asserta line, so adding lines between them changes the expected
// message.
const unsigned ASSERT_LINE = __LINE__ - 2; // the asserta line above

TEST(DieDeathTest, AssertionFailureNamesFileLineAndExpression)
{
	EXPECT_EXIT({ g_Argv = {"vexor"}; AssertFour(3); }, ExitedWithCode(1),
	  Exactly("\n\nvexor\n\n---Fatal error---\ndie_test.cpp(" + std::to_string(ASSERT_LINE) +
	  ") assert failed: x == 4\n"));
}

TEST(CmdLineErrDeathTest, StandardErrorOnlyWithoutArgumentWords)
{
	// The log is a stream on standard error here, so anything logged would show.
	EXPECT_EXIT(
	  ([&] {
		// Any logged text would now show on standard error, so the exact match also proves
		// CmdLineErr writes no argument line.
		vxtest::LogToStderr();
		g_Argv = {"vexor", "--bogus"};
		CmdLineErr("Option --%s is invalid", "bogus");
	  })(),
	  ExitedWithCode(1),
	  Exactly("\nInvalid command line\nOption --bogus is invalid\n"
	  "For list of command-line options use --help.\n\n"));
}

} // namespace
