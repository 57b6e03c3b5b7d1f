// Started threads, waiting for them, the thread limit, and the numbered mutexes.

#include "runtime/myutils.h"
#include "test_helpers.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

using testing::ExitedWithCode;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace
{

// The progress text with the screen-line prefixes and trailing padding removed.
std::string ProgressWords(const std::string &Out)
{
	// Strips a time stamp of two or three two-digit fields, with any memory figure after it, at
	// the text's start or after each CR or LF; "$1" puts the separator back, so "\n00:01 12Mb
	// Threads done" becomes "\nThreads done".
	static const std::regex Prefix("(^|[\r\n])[0-9]{2}:[0-9]{2}(:[0-9]{2})?( +[0-9.]+(b|kb|Mb|Gb))? ");
	// The progress line is padded with blanks before its CR or LF, and this removes that padding.
	static const std::regex Padding(" +([\r\n])");
	std::string s = std::regex_replace(Out, Prefix, "$1");
	return std::regex_replace(s, Padding, "$1");
}

TEST(WaitForThreadsTest, NoThreadsReturnsAtOnce)
{
	// Clears progress state left by earlier tests so that the captured text holds only this call's
	// lines.
	ResetProgressState();
	CaptureStderr();
	WaitForThreads();
	EXPECT_EQ(ProgressWords(GetCapturedStderr()), "Waiting for 0 threads\rThreads done\n");
}

// These atomics are shared between the worker thread and the test body, which reads them after the
// worker has run.
std::atomic<bool> g_Release(false);
std::atomic<bool> g_Finished(false);
std::atomic<unsigned> g_SeenIndex(0);

void WorkUntilReleased(void *)
{
	// Records the index the worker sees for itself, which must equal the one ThreadStart returned.
	g_SeenIndex = GetThreadIndex();
	while (!g_Release)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	g_Finished = true;
}

TEST(WaitForThreadsTest, ReturnsOnlyAfterTheThreadHasFinished)
{
	ResetProgressState();
	vxtest::LogCapture Capture("threads.log");
	CaptureStderr();
	// The main thread has index 0, so a started thread's index is 1 or more.
	EXPECT_EQ(GetThreadIndex(), 0u);
	const unsigned Index = ThreadStart(WorkUntilReleased, nullptr);
	EXPECT_GE(Index, 1u);
	EXPECT_EQ(Index, GetThreadsStarted());
	// Releases the worker only after 300 ms, so WaitForThreads must really block; if it returned
	// early, FinishedAtReturn would be false.
	std::thread Releaser([] {
		std::this_thread::sleep_for(std::chrono::milliseconds(300));
		g_Release = true;
	});
	WaitForThreads();
	// Read before joining Releaser, so it shows the state at the moment WaitForThreads returned.
	const bool FinishedAtReturn = g_Finished;
	Releaser.join();
	const std::string Out = ProgressWords(GetCapturedStderr());
	const std::string Log = Capture.Finish();

	EXPECT_TRUE(FinishedAtReturn);
	EXPECT_EQ(g_SeenIndex, Index);
	// rfind with position 0 tests for a prefix.
	EXPECT_EQ(Out.rfind("Waiting for 1 threads\r", 0), 0u) << Out;
	EXPECT_TRUE(vxtest::EndsWith("0 threads\rThreads done\n").Matches(Out)) << Out;
	const std::string N = std::to_string(Index);
	EXPECT_NE(Log.find("Start thread " + N + "/" + N + "\n"), std::string::npos) << Log;
	EXPECT_NE(Log.find("End thread " + N + "/" + N + "\n"), std::string::npos) << Log;
}

TEST(LogTest, LinesFromSeveralThreadsNeverInterleave)
{
	vxtest::LogCapture Capture("interleave.log");
	// The 200-byte filler makes each line long enough that output mixed between threads would
	// break the regex.
	const std::string Filler(200, '.');
	std::vector<std::thread> Threads;
	for (int t = 0; t < 4; ++t)
		Threads.emplace_back([t, &Filler] {
			for (int i = 0; i < 500; ++i)
				Log("thread %d line %d %s\n", t, i, Filler.c_str());
		});
	for (std::thread &t : Threads)
		t.join();
	const std::vector<std::string> Lines = vxtest::SplitLines(Capture.Finish());
	// Four threads times 500 lines each gives 2000 lines.
	ASSERT_EQ(Lines.size(), 2000u);
	const std::regex Whole("thread [0-3] line [0-9]+ \\.{200}");
	for (const std::string &Line : Lines)
		ASSERT_TRUE(std::regex_match(Line, Whole)) << Line;
}

void DoNothing(void *) {}

TEST(ThreadStartDeathTest, The128thStartIsFatal)
{
	EXPECT_EXIT(
	  ([&] {
		// Indexes must come back as 1 to 127 in order; exit code 2 keeps a wrong index apart from
		// the fatal exit 1.
		for (unsigned i = 1; i <= 127; ++i)
			if (ThreadStart(DoNothing, nullptr) != i)
			{
				fprintf(stderr, "start %u got another index\n", i);
				_exit(2);
			}
		ThreadStart(DoNothing, nullptr);
	  })(),
	  ExitedWithCode(1), vxtest::FatalMessage("ThreadStart, too many threads"));
}

TEST(MutexDeathTest, IdOutOfRangeIsAnAssertionFailure)
{
	const std::string Assertion =
	  "---Fatal error---\n[A-Za-z_]+\\.cpp\\([0-9]+\\) assert failed: Id < MAX_MUTEXES\n$";
	// Ids 128 and 1000 both fail the bound check.
	EXPECT_EXIT(LockMutex(128), ExitedWithCode(1), testing::ContainsRegex(Assertion));
	EXPECT_EXIT(UnlockMutex(128), ExitedWithCode(1), testing::ContainsRegex(Assertion));
	EXPECT_EXIT(TryLockMutex(1000), ExitedWithCode(1), testing::ContainsRegex(Assertion));
}

TEST(MutexTest, TryLockFailsWhileAnotherThreadHoldsIt)
{
	std::atomic<bool> Held(false);
	std::atomic<bool> Done(false);
	std::thread Holder([&] {
		LockMutex(2);
		Held = true;
		while (!Done)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		UnlockMutex(2);
	});
	// Spins until the holder owns mutex 2, or TryLockMutex could run before it is locked.
	while (!Held)
		std::this_thread::yield();
	EXPECT_FALSE(TryLockMutex(2));
	Done = true;
	Holder.join();
	ASSERT_TRUE(TryLockMutex(2));
	UnlockMutex(2);
}

TEST(MutexTest, LockSerialisesThreads)
{
	// Counter is plain, not atomic, so only mutex 7 keeps the 4 × 10000 increments from being
	// lost.
	unsigned Counter = 0;
	std::vector<std::thread> Threads;
	for (int t = 0; t < 4; ++t)
		Threads.emplace_back([&Counter] {
			for (int i = 0; i < 10000; ++i)
			{
				LockMutex(7);
				++Counter;
				UnlockMutex(7);
			}
		});
	for (std::thread &t : Threads)
		t.join();
	EXPECT_EQ(Counter, 40000u);
}

} // namespace
