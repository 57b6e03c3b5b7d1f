// The progress line on standard error, warnings, and the log's run summary.

#include "runtime/myutils.h"
#include "test_helpers.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <functional>
#include <regex>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using vxtest::FatalMessage;

namespace
{

// One screen line of progress output: the text between two carriage returns or
// newlines, split into the prefix (elapsed time and memory) and what follows it.
struct ScreenLine
{
	// The whole text of the screen line, without the carriage return or newline that ended it.
	std::string Full;
	std::string Prefix;
	std::string Text;
	// The character that closed the line, '\r' for a redraw or '\n' for a finished line; it stays
	// 0 only on the default object.
	char End = 0;
};

// Anchored at the start: minutes and seconds, optional hours, then optionally spaces and a memory
// figure with its unit, then one space. For "01:30:05 12.3Mb late" the match is "01:30:05 12.3Mb "
// and the text is "late".
const std::regex PREFIX_RE("^[0-9]{2}:[0-9]{2}(:[0-9]{2})?( +[0-9.]+(b|kb|Mb|Gb))? ");

// Each '\r' or '\n' closes exactly one ScreenLine, so two terminators in a row such as "\r\n"
// yield an empty line; the tests rely on that to see the final newline of a step display.
std::vector<ScreenLine> ParseScreen(const std::string &Out)
{
	std::vector<ScreenLine> Lines;
	ScreenLine Line;
	for (char c : Out)
	{
		if (c != '\r' && c != '\n')
		{
			Line.Full += c;
			continue;
		}
		Line.End = c;
		std::smatch m;
		// A line without the prefix keeps Prefix empty and all of its text in Text, which lets
		// tests detect a line that was printed without elapsed time and memory.
		if (std::regex_search(Line.Full, m, PREFIX_RE))
		{
			Line.Prefix = m.str(0);
			Line.Text = Line.Full.substr(Line.Prefix.size());
		}
		else
			Line.Text = Line.Full;
		Lines.push_back(Line);
		// A fresh object clears Prefix and End as well as Full, so nothing leaks into the next
		// line.
		Line = ScreenLine();
	}
	// Every progress write in these tests ends in a terminator, so leftover characters mean output
	// was cut off or never finished.
	EXPECT_TRUE(Line.Full.empty()) << "unterminated progress text '" << Line.Full << "'";
	return Lines;
}

// Strips only the trailing spaces that padding adds when a shorter line overwrites a longer one.
std::string RightTrim(std::string s)
{
	while (!s.empty() && s.back() == ' ')
		s.pop_back();
	return s;
}

// The time the progress code reads while FakeClock is installed; tests set it to choose which
// steps fall in a new second.
time_t g_FakeNow;
time_t FakeClock() { return g_FakeNow; }

class ProgressTest : public testing::Test
{
protected:
	// Puts quiet mode, progress state and the clock back to the same start for every test, so
	// results do not depend on test order.
	void SetUp() override
	{
		opt_quiet = false;
		ResetProgressState();
		g_FakeNow = 1000;
		SetProgressClock(FakeClock);
	}

	// Removes the fake clock so tests outside this fixture do not read g_FakeNow.
	void TearDown() override
	{
		SetProgressClock(nullptr);
		ResetProgressState();
		opt_quiet = false;
	}
};

TEST_F(ProgressTest, EveryScreenLineStartsWithElapsedTimeAndMemory)
{
	CaptureStderr();
	Progress("first\n");
	Progress("second %d\n", 2);
	const std::vector<ScreenLine> Lines = ParseScreen(GetCapturedStderr());
	ASSERT_EQ(Lines.size(), 2u);
	for (const ScreenLine &L : Lines)
		EXPECT_FALSE(L.Prefix.empty()) << "no prefix on '" << L.Full << "'";
	EXPECT_EQ(Lines[0].Text, "first");
	EXPECT_EQ(Lines[1].Text, "second 2");
	EXPECT_EQ(Lines[1].End, '\n');
}

TEST_F(ProgressTest, PrefixShowsHoursAfterAnHour)
{
	const time_t SavedStart = g_StartTime;
	// 5400 seconds back from the real clock makes the elapsed time 01:30:0x, and the last digit is
	// left open for seconds that pass during the test.
	g_StartTime = time(nullptr) - 5400;
	CaptureStderr();
	Progress("late\n");
	const std::string Out = GetCapturedStderr();
	// Restored before the checks so a failing expectation cannot leave the changed start time
	// behind for later tests.
	g_StartTime = SavedStart;
	EXPECT_EQ(Out.rfind("01:30:0", 0), 0u) << Out;
	const std::vector<ScreenLine> Lines = ParseScreen(Out);
	ASSERT_EQ(Lines.size(), 1u);
	EXPECT_EQ(Lines[0].Text, "late");
}

TEST_F(ProgressTest, ShorterLinePaddedToCoverLongerOne)
{
	CaptureStderr();
	Progress("abcdef\r");
	Progress("abc\r");
	const std::vector<ScreenLine> Lines = ParseScreen(GetCapturedStderr());
	ASSERT_EQ(Lines.size(), 2u);
	EXPECT_EQ(Lines[0].Text, "abcdef");
	EXPECT_EQ(RightTrim(Lines[1].Text), "abc");
	EXPECT_EQ(Lines[1].Text.find_first_not_of(' ', 3), std::string::npos);
	// The padding covers the previous line's full width. For example, with a 12-character prefix
	// the first line is 18 characters and "abc" would be 15, so 3 spaces make it 18.
	EXPECT_EQ(Lines[1].Full.size(),
	  std::max(Lines[0].Full.size(), Lines[1].Prefix.size() + 3));
}

// After a newline there is no previous width to cover, so "abc" carries no padding and its Text
// compares exactly.
TEST_F(ProgressTest, NewlineForgetsThePreviousLength)
{
	CaptureStderr();
	Progress("abcdef\n");
	Progress("abc\r");
	Progress("abcdefgh\r");
	const std::vector<ScreenLine> Lines = ParseScreen(GetCapturedStderr());
	ASSERT_EQ(Lines.size(), 3u);
	EXPECT_EQ(Lines[1].Text, "abc");
	EXPECT_EQ(Lines[2].Text, "abcdefgh");
}

TEST_F(ProgressTest, ColumnCountsPrefixAndText)
{
	CaptureStderr();
	Progress("ab");
	// Counts the prefix plus "ab"; "cd" then continues the same screen line without a second
	// prefix, and the newline resets the column to 0.
	const unsigned Col = GetProgressColumn();
	Progress("cd\n");
	const std::vector<ScreenLine> Lines = ParseScreen(GetCapturedStderr());
	ASSERT_EQ(Lines.size(), 1u);
	EXPECT_EQ(Col, Lines[0].Prefix.size() + 2);
	EXPECT_EQ(GetProgressColumn(), 0u);
}

TEST_F(ProgressTest, SingleStepDisplayIsCompleteAtOnce)
{
	CaptureStderr();
	// With one step, the first step is also the last. It is drawn as 100.0% ending in '\r', and a
	// bare '\n' then closes the display.
	ProgressStep(0, 1, "Reading %s", "db.fa");
	const std::string Out = GetCapturedStderr();
	const std::vector<ScreenLine> Lines = ParseScreen(Out);
	ASSERT_EQ(Lines.size(), 2u) << Out;
	EXPECT_EQ(Lines[0].Text, " 100.0% Reading db.fa");
	EXPECT_EQ(Lines[0].End, '\r');
	EXPECT_EQ(Lines[1].Full, "");
	EXPECT_EQ(Lines[1].End, '\n');
}

// Drives a display of N steps; Clock[i] is the whole-second clock at step i. Returns
// the texts of the displayed lines.
std::vector<std::string> RunSteps(unsigned N, const std::vector<time_t> &Clock)
{
	CaptureStderr();
	for (unsigned i = 0; i < N; ++i)
	{
		g_FakeNow = Clock[i];
		ProgressStep(i, N, "item %u", i);
	}
	const std::string Out = GetCapturedStderr();
	std::vector<std::string> Shown;
	// Only '\r'-ended lines are redraws; the single '\n' that closes the display arrives as an
	// empty line and is left out.
	for (const ScreenLine &L : ParseScreen(Out))
		if (L.End == '\r')
			Shown.push_back(RightTrim(L.Text));
	EXPECT_EQ(vxtest::CountOccurrences(Out, "\n"), 1u) << Out;
	// The display must end with its last redraw followed directly by the newline.
	EXPECT_TRUE(Out.size() >= 2 && Out.compare(Out.size() - 2, 2, "\r\n") == 0) << Out;
	return Shown;
}

class ProgressStepTest : public ProgressTest {};

TEST_F(ProgressStepTest, RedrawsOnlyWhenTheClockSecondChanges)
{
	struct Case
	{
		const char *Name;
		unsigned N;
		std::function<time_t(unsigned)> Clock;
		std::vector<std::string> Shown;
	};
	const Case Cases[] =
	{
		{"still clock: first and last step only", 10, [](unsigned) { return time_t(1000); },
		  {"  10.0% item 0", " 100.0% item 9"}},
		{"clock changes at steps 50 and 80", 100,
		  [](unsigned i) { return time_t(i < 50 ? 1000 : (i < 80 ? 1001 : 1010)); },
		  {"   1.0% item 0", "  51.0% item 50", "  81.0% item 80", " 100.0% item 99"}},
		{"every step a new second", 4, [](unsigned i) { return time_t(2000 + i); },
		  {"  25.0% item 0", "  50.0% item 1", "  75.0% item 2", " 100.0% item 3"}},
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		// Each case needs a fresh display; otherwise the previous case's last second and count
		// would decide the first redraw.
		ResetProgressState();
		std::vector<time_t> Clock;
		for (unsigned i = 0; i < c.N; ++i)
			Clock.push_back(c.Clock(i));
		EXPECT_EQ(RunSteps(c.N, Clock), c.Shown);
	}
}

TEST_F(ProgressStepTest, NewDisplayEndsAnUnfinishedLine)
{
	CaptureStderr();
	Progress("partial");
	// Starting a display while "partial" is unfinished first writes a newline to end it, which
	// gives four lines: "partial", two redraws and the empty line closing the display.
	ProgressStep(0, 2, "x");
	ProgressStep(1, 2, "x");
	const std::vector<ScreenLine> Lines = ParseScreen(GetCapturedStderr());
	ASSERT_EQ(Lines.size(), 4u);
	EXPECT_EQ(Lines[0].Text, "partial");
	EXPECT_EQ(Lines[0].End, '\n');
	EXPECT_EQ(RightTrim(Lines[1].Text), "  50.0% x");
	EXPECT_EQ(RightTrim(Lines[2].Text), " 100.0% x");
	EXPECT_EQ(Lines[3].End, '\n');
}

TEST_F(ProgressStepTest, CountOnlyDisplayShowsStepNumbers)
{
	CaptureStderr();
	// With UINT_MAX as the count, step numbers are shown instead of percentages. A final call with
	// the index also equal to UINT_MAX shows 100% and closes the display, even though the index is
	// not below the count.
	ProgressStep(0, UINT_MAX, "reads");
	// Moving to a new second is what lets step 5 be drawn.
	g_FakeNow = 1001;
	ProgressStep(5, UINT_MAX, "reads");
	ProgressStep(UINT_MAX, UINT_MAX, "reads");
	const std::string Out = GetCapturedStderr();
	std::vector<std::string> Shown;
	for (const ScreenLine &L : ParseScreen(Out))
		if (L.End == '\r')
			Shown.push_back(RightTrim(L.Text));
	EXPECT_EQ(Shown, (std::vector<std::string>{" 0 reads", " 5 reads", " 100% reads"}));
	EXPECT_EQ(vxtest::CountOccurrences(Out, "\n"), 1u);
}

TEST_F(ProgressStepTest, StepBeforeAnyFirstStepHasNoCount)
{
	// A display that never had its first step has the count 0, as at program start:
	// the percentage of a count of 0 is "inf%".
	CaptureStderr();
	ProgressStep(2, 5, "x");
	const std::vector<ScreenLine> Lines = ParseScreen(GetCapturedStderr());
	ASSERT_EQ(Lines.size(), 1u);
	EXPECT_EQ(RightTrim(Lines[0].Text), " inf% x");
}

TEST_F(ProgressStepTest, PercentageOfCountsNearTheUnsignedLimit)
{
	const unsigned N = 4000000000u;
	CaptureStderr();
	ProgressStep(0, N, "big");
	g_FakeNow = 1001;
	// This step shows 3000000000/4000000000 = 75.0%. Step 0 is 1/4000000000, which rounds to 0.0%.
	ProgressStep(2999999999u, N, "big");
	ProgressStep(N - 1, N, "big");
	std::vector<std::string> Shown;
	for (const ScreenLine &L : ParseScreen(GetCapturedStderr()))
		if (L.End == '\r')
			Shown.push_back(RightTrim(L.Text));
	EXPECT_EQ(Shown, (std::vector<std::string>{"   0.0% big", "  75.0% big", " 100.0% big"}));
}

TEST_F(ProgressStepTest, IndexNotBelowCountIsFatal)
{
	// EXPECT_EXIT runs each call in a child process. An index not below the count ends it with
	// code 1 and a message naming both values.
	EXPECT_EXIT(ProgressStep(5, 5, "x"), testing::ExitedWithCode(1),
	  FatalMessage("ProgressStep(5,5)"));
	EXPECT_EXIT(ProgressStep(0, 0, "x"), testing::ExitedWithCode(1),
	  FatalMessage("ProgressStep(0,0)"));
}

TEST_F(ProgressTest, QuietSilencesProgressButNotWarningsOrTheLog)
{
	vxtest::LogCapture Capture("quiet.log");
	opt_quiet = true;
	CaptureStderr();
	Progress("a\n");
	ProgressLog("logged %d\n", 1);
	ProgressStep(0, 1, "z");
	Warning("still %s", "shown");
	// Progress, ProgressLog and ProgressStep print nothing to the screen when quiet, while the
	// warning still appears framed by newlines.
	EXPECT_EQ(GetCapturedStderr(), "\nWARNING: still shown\n\n");
	// ProgressLog still writes to the log when quiet, and the warning goes there too with one
	// leading newline.
	EXPECT_EQ(Capture.Finish(), "logged 1\n\nWARNING: still shown\n");
}

TEST_F(ProgressTest, ProgressLogWritesBothPlaces)
{
	vxtest::LogCapture Capture("progresslog.log");
	CaptureStderr();
	ProgressLog("%u sequences\n", 12u);
	const std::vector<ScreenLine> Lines = ParseScreen(GetCapturedStderr());
	ASSERT_EQ(Lines.size(), 1u);
	// On screen the line gets the elapsed-time prefix; the log copy holds only the text.
	EXPECT_EQ(Lines[0].Text, "12 sequences");
	EXPECT_EQ(Capture.Finish(), "12 sequences\n");
}

TEST(WarningTest, WithoutLogGoesToStandardErrorOnly)
{
	// Precondition: no log is open, so Log and LogRunSummary have nowhere to write and only the
	// warning reaches standard error.
	ASSERT_EQ(g_fLog, nullptr);
	CaptureStderr();
	Warning("odd value %d", 5);
	Log("not written\n");
	LogRunSummary();
	EXPECT_EQ(GetCapturedStderr(), "\nWARNING: odd value 5\n\n");
}

TEST(LogRunSummaryTest, LongRunShowsHours)
{
	const time_t SavedStart = g_StartTime;
	g_StartTime = time(nullptr) - 5400;
	vxtest::LogCapture Capture("summary.log");
	LogRunSummary();
	const std::string Text = Capture.Finish();
	g_StartTime = SavedStart;

	// A blank line, then a ctime-style finish timestamp, the elapsed time with hours, and the peak
	// memory with its unit.
	const std::regex Expected(
	  "\nFinished [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n"
	  "Elapsed time 01:30:0[0-9]\n"
	  "Max memory [0-9.]+(b|kb|Mb|Gb)\n");
	EXPECT_TRUE(std::regex_match(Text, Expected)) << Text;
}

} // namespace
