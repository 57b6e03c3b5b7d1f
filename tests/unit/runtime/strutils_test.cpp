// Number, percentage, memory and time formatters and the small string utilities.

#include "runtime/myutils.h"
#include "test_helpers.h"

#include <cfloat>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using vxtest::FatalMessage;

namespace
{

// One row: the input value and the exact text expected for it.
template<class T> struct FormatCase
{
	T Value;
	const char *Text;
};

// Below 10000 the number is printed plain. After that come 1000-based units with one decimal:
// 999999 rounds to "1000.0k" instead of moving to M, and from 100M the decimal is dropped.
TEST(IntToStrTest, FormatsUnsigned)
{
	const FormatCase<unsigned> Cases[] =
	{
		{0u, "0"},
		{9999u, "9999"},
		{10000u, "10.0k"},
		{999999u, "1000.0k"},
		{1000000u, "1.0M"},
		{12345678u, "12.3M"},
		{100000000u, "100M"},
		{999999999u, "1000M"},
		{1000000000u, "1.0G"},
		{4294967295u, "4.3G"},
	};
	for (const auto &c : Cases)
		EXPECT_STREQ(IntToStr(c.Value), c.Text) << "value " << c.Value;
}

// The 64-bit overload drops the decimal in millions sooner: 12345678 gives "12M" here but "12.3M"
// for unsigned. Values from 1e11 switch to exponent form.
TEST(IntToStrTest, Formats64Bit)
{
	// Every range is reachable, and the one-decimal millions end at 1e7.
	const FormatCase<uint64_t> Cases[] =
	{
		{9999, "9999"},
		{10000, "10.0k"},
		{1234567, "1.2M"},
		{12345678, "12M"},
		{999999999, "1000M"},
		{5000000000ull, "5.0G"},
		{50000000000ull, "50G"},
		{100000000000ull, "1e+11"},
		{UINT64_MAX, "1.84e+19"},
	};
	for (const auto &c : Cases)
		EXPECT_STREQ(IntToStr(c.Value), c.Text) << "value " << c.Value;
}

// Units are 1000-based. Bytes and kb show one decimal. Mb and Gb show one decimal only below 10 of
// the unit, as in 2.5Gb versus 15Gb.
TEST(MemBytesToStrTest, UsesDecimalUnits)
{
	const FormatCase<double> Cases[] =
	{
		{0, "0.0b"},
		{9999, "9999.0b"},
		{10000, "10.0kb"},
		{999999, "1000.0kb"},
		{1e6, "1.0Mb"},
		{1234567, "1.2Mb"},
		{10000000, "10Mb"},
		{123456789, "123Mb"},
		{2.5e9, "2.5Gb"},
		{1.5e10, "15Gb"},
	};
	for (const auto &c : Cases)
		EXPECT_STREQ(MemBytesToStr(c.Value), c.Text) << "value " << c.Value;
}

TEST(FloatToStrTest, FormatsByMagnitude)
{
	// Below 1 in magnitude, three significant digits are shown. Up to 10000, one decimal is shown
	// and a trailing ".0" is dropped, so 5.02 gives "5". Larger values use k, M and G, with "3.0G"
	// keeping its decimal, and 2e11 switches to exponent form.
	const FormatCase<double> Cases[] =
	{
		{0, "0"},
		{0.001234, "0.00123"},
		{-0.5, "-0.500"},
		{0.25, "0.250"},
		{5.02, "5"},
		{5.06, "5.1"},
		{-2, "-2"},
		{-7.3, "-7.3"},
		{10, "10"},
		{1234.56, "1234.6"},
		{12345, "12.3k"},
		{-12345, "-12.3k"},
		{2.5e6, "2.5M"},
		{3e9, "3.0G"},
		{2e11, "2e+11"},
		{NAN, "nan"},
	};
	for (const auto &c : Cases)
		EXPECT_STREQ(FloatToStr(c.Value), c.Text) << "value " << c.Value;
}

TEST(SecsToStrTest, SecondsAndClockForms)
{
	// Tiny values use exponent form, and 0.0005 is shown in ms. Below 60 the precision shrinks as
	// the value grows. From 60 the clock form is used: the fraction is dropped (60.7 gives 01:00)
	// and hours pass 24 without wrapping.
	const FormatCase<double> Cases[] =
	{
		{0, "0s"},
		{1e-7, "1e-07s"},
		{0.0005, "0.50ms"},
		{0.25, "0.250s"},
		{5, "5.00s"},
		{12.34, "12.3s"},
		{59.9, "59.9s"},
		{60.7, "01:00"},
		{3725, "01:02:05"},
		{90061, "25:01:01"},
	};
	for (const auto &c : Cases)
		EXPECT_STREQ(SecsToStr(c.Value), c.Text) << "value " << c.Value;
}

TEST(SecsToStrTest, HHMMSS)
{
	// MM:SS below one hour, HH:MM:SS from 3600 on.
	const FormatCase<int> Cases[] =
	{
		{0, "00:00"},
		{59, "00:59"},
		{3599, "59:59"},
		{3600, "01:00:00"},
		{5400, "01:30:00"},
	};
	for (const auto &c : Cases)
		EXPECT_STREQ(SecsToHHMMSS(c.Value), c.Text) << "value " << c.Value;
}

TEST(PercentTest, GetPctAndPctStr)
{
	EXPECT_DOUBLE_EQ(GetPct(1, 4), 25.0);
	EXPECT_DOUBLE_EQ(GetPct(5, 4), 125.0);
	// A zero whole gives 0 rather than a division result.
	EXPECT_DOUBLE_EQ(GetPct(3, 0), 0.0);
	EXPECT_DOUBLE_EQ(GetPct(0, 0), 0.0);

	struct Case { double Part, Whole; const char *Text; };
	// For PctStr, 0/0 is "100%" and any other part over 0 is "inf%". The rest are padded to width
	// 5 with one decimal, which is why 25.0 carries a leading space.
	const Case Cases[] =
	{
		{0, 0, "100%"},
		{2, 0, "inf%"},
		{1, 4, " 25.0%"},
		{1, 3, " 33.3%"},
		{150, 100, "150.0%"},
	};
	for (const Case &c : Cases)
		EXPECT_STREQ(PctStr(c.Part, c.Whole), c.Text) << c.Part << "/" << c.Whole;
}

TEST(FeqTest, AbsoluteToleranceBelowTenThousandRelativeAbove)
{
	struct Case { double x, y; bool Equal; };
	// The cases bracket the tolerances. Below 10000 the absolute tolerance lies between 0.009 and
	// 0.02, so 5000 and 5000.5 differ. Above 10000 the relative tolerance lies between 1.5/20000
	// and 3/20000.
	const Case Cases[] =
	{
		{1.0, 1.0, true},
		{1.0, 1.009, true},
		{1.0, 0.991, true},
		{1.0, 1.02, false},
		{5000, 5000.5, false},
		{20000, 20001.5, true},
		{20000, 20003, false},
		{-20000, -20001.9, true},
		{0, -0.005, true},
	};
	for (const Case &c : Cases)
		EXPECT_EQ(feq(c.x, c.y), c.Equal) << c.x << " vs " << c.y;
}

TEST(SplitTest, SeparatorCases)
{
	struct Case
	{
		std::string Text;
		char Sep;
		std::vector<std::string> Fields;
	};
	// With a separator, empty fields are kept at the start and in the middle, but one trailing
	// separator adds no field: "a," gives {"a"} and "a,b,," gives a, b and "". A zero separator
	// splits on runs of whitespace and gives no empty fields.
	const Case Cases[] =
	{
		{"a,,b", ',', {"a", "", "b"}},
		{",a", ',', {"", "a"}},
		{"a,", ',', {"a"}},
		{"a,b,,", ',', {"a", "b", ""}},
		{",", ',', {""}},
		{"", ',', {}},
		{"abc", ',', {"abc"}},
		{"  a  b ", 0, {"a", "b"}},
		{"a\tb\n\r c\v\fd", 0, {"a", "b", "c", "d"}},
		{"   ", 0, {}},
		{"", 0, {}},
	};
	for (const Case &c : Cases)
	{
		// Fields starts as {"stale"} to show that Split replaces its contents.
		std::vector<std::string> Fields = {"stale"};
		Split(c.Text, Fields, c.Sep);
		EXPECT_EQ(Fields, c.Fields) << "text '" << c.Text << "' sep " << int(c.Sep);
	}
}

// Repeats s n times, to build the expected runs of escapes.
std::string Rep(size_t n, const std::string &s)
{
	std::string Out;
	for (size_t i = 0; i < n; ++i)
		Out += s;
	return Out;
}

// Text of an input file in a message: printable ASCII and TAB as they are, every other
// byte as \xNN, at most 60 bytes shown, escapes counted at their width, then "...".
// Text that needs no escaping is shown as it always was: whole up to 60 bytes, else its
// first 60 and "...".
TEST(EchoTextTest, EscapesAndCutsByShownWidth)
{
	struct Case
	{
		const char *What;
		std::string Text;
		std::string Shown;
	};
	// 56 plain bytes leave room for exactly one 4-byte \xNN escape within 60.
	const std::string A56(56, 'a');
	const Case Cases[] =
	{
		{ "empty", "", "" },
		{ "plain short", "a b\tc~", "a b\tc~" },
		{ "plain at the limit", std::string(60, 'x'), std::string(60, 'x') },
		{ "plain one past", std::string(61, 'x'), std::string(60, 'x') + "..." },
		{ "plain megabyte", std::string(1 << 20, 'y'), std::string(60, 'y') + "..." },
		{ "mixed short", std::string("\x00\x01\x1f\x7f\x80\xff\\", 7), "\\x00\\x01\\x1f\\x7f\\x80\\xff\\" },
		{ "line ends", "\r\n", "\\x0d\\x0a" },
		{ "all control at the limit", std::string(15, '\x01'), Rep(15, "\\x01") },
		{ "all control one past", std::string(16, '\x01'), Rep(15, "\\x01") + "..." },
		{ "seventy zero bytes", std::string(70, '\0'), Rep(15, "\\x00") + "..." },
		{ "label then zero bytes", "am" + std::string(70, '\0'), "am" + Rep(14, "\\x00") + "..." },
		{ "mixed long", "\x1b[2J" + std::string(60, 'A'), "\\x1b[2J" + std::string(53, 'A') + "..." },
		// An escape that ends exactly at the limit is shown; one that would cross it is
		// not begun.
		{ "escape ends at the limit", A56 + "\x1b", A56 + "\\x1b" },
		{ "escape at the limit, more after", A56 + "\x1b" + "b", A56 + "\\x1b..." },
		{ "escape would cross the limit", std::string(57, 'a') + "\x1b", std::string(57, 'a') + "..." },
		{ "escape one byte in", std::string(59, 'a') + "\x07", std::string(59, 'a') + "..." },
		// A two-byte UTF-8 letter is two escapes; the cut may fall between them.
		{ "utf-8 letter fits", std::string(52, 'a') + "\xc3\xa9", std::string(52, 'a') + "\\xc3\\xa9" },
		{ "utf-8 letter cut", std::string(53, 'a') + "\xc3\xa9", std::string(53, 'a') + "\\xc3..." },
	};
	for (const Case &c : Cases)
	{
		EXPECT_EQ(EchoText(c.Text), c.Shown) << c.What;
		// Both overloads, the string one and the pointer-and-length one, must agree.
		EXPECT_EQ(EchoText(c.Text.data(), c.Text.size()), c.Shown) << c.What;
	}
	// Only the n bytes given are shown.
	EXPECT_EQ(EchoText("ab\x02", 2), "ab");
}

// Random text of letters and control bytes: what is shown, read back, is the longest
// start of the text whose escaped form fits in 60 bytes, followed by "..." exactly when
// it is not the whole text.
TEST(EchoTextTest, ShowsTheLongestStartThatFits)
{
	// The pool mixes bytes shown at width 1 with bytes shown at width 4, so the cuts fall at
	// varied widths.
	const char Bytes[] = { 'a', 'Z', ' ', '\t', '\0', '\x01', '\x1b', '\x7f', '\x80', '\xff' };
	uint32_t State = 12345;
	for (int Trial = 0; Trial < 2000; ++Trial)
	{
		// A fixed-seed linear congruential step, so every run sees the same 2000 texts. Lengths
		// run from 0 to 89, both under and over the limit.
		State = State*1103515245u + 12345u;
		const size_t Len = (State >> 8)%90;
		std::string Text;
		for (size_t i = 0; i < Len; ++i)
		{
			State = State*1103515245u + 12345u;
			Text.push_back(Bytes[(State >> 8)%sizeof(Bytes)]);
		}
		const std::string Shown = EchoText(Text);
		// The pool contains no '.', so a trailing "..." can only be the cut marker.
		const bool Cut = (Shown.size() >= 3 && Shown.compare(Shown.size() - 3, 3, "...") == 0);
		const std::string Body = Cut ? Shown.substr(0, Shown.size() - 3) : Shown;
		ASSERT_LE(Body.size(), ECHO_MAX_BYTES) << Trial;
		std::string Back;
		size_t Width = 0;
		// Decodes each \xNN back into a byte. Any other shown byte must be TAB or printable ASCII.
		for (size_t i = 0; i < Body.size(); ++i)
		{
			if (Body[i] == '\\')
			{
				ASSERT_LE(i + 4, Body.size()) << "split escape, trial " << Trial;
				ASSERT_EQ(Body[i + 1], 'x') << Trial;
				Back.push_back(char(std::stoi(Body.substr(i + 2, 2), nullptr, 16)));
				i += 3;
			}
			else
			{
				ASSERT_TRUE(Body[i] == '\t' || (Body[i] >= 0x20 && Body[i] < 0x7f)) << Trial;
				Back.push_back(Body[i]);
			}
		}
		ASSERT_EQ(Back, Text.substr(0, Back.size())) << Trial;
		ASSERT_EQ(Cut, Back.size() < Text.size()) << Trial;
		// Width is what the next unshown byte would have added. Requiring it to pass 60 proves the
		// cut came no earlier than needed.
		if (Cut)
		{
			const unsigned char Next = (unsigned char) Text[Back.size()];
			Width = Body.size() + ((Next >= 0x20 && Next < 0x7f) || Next == '\t' ? 1 : 4);
			ASSERT_GT(Width, ECHO_MAX_BYTES) << "cut too soon, trial " << Trial;
		}
	}
}

// A limit given in place of the 60 bytes cuts the same way: an escape that would cross
// it is not begun.
TEST(EchoTextTest, GivenLimit)
{
	// "abc" uses 3 of the 5 bytes, and the escape for \x07 needs 4 more, so it is not begun.
	EXPECT_EQ(EchoText("abc\x07", 4, 5), "abc...");
}

TEST(MyIpowTest, Powers)
{
	struct Case { unsigned x, y, Result; };
	// 0^0 is 1. Results up to UINT_MAX, such as 3^20 and 65535^2, are returned exactly.
	const Case Cases[] =
	{
		{0, 0, 1},
		{7, 0, 1},
		{0, 3, 0},
		{1, 100, 1},
		{2, 31, 2147483648u},
		{3, 20, 3486784401u},
		{10, 9, 1000000000u},
		{65535, 2, 4294836225u},
	};
	for (const Case &c : Cases)
		EXPECT_EQ(myipow(c.x, c.y), c.Result) << c.x << "^" << c.y;
}

TEST(MyIpowDeathTest, OverflowIsFatal)
{
	struct Case { unsigned x, y; const char *Msg; };
	// Any result above UINT_MAX is fatal, and the message names both arguments. 65536^2 is exactly
	// 2^32, one past the limit.
	const Case Cases[] =
	{
		{2, 32, "myipow(2, 32), overflow"},
		{65536, 2, "myipow(65536, 2), overflow"},
		{10, 10, "myipow(10, 10), overflow"},
	};
	for (const Case &c : Cases)
		EXPECT_EXIT(myipow(c.x, c.y), testing::ExitedWithCode(1), FatalMessage(c.Msg));
}

TEST(MemStrToBytesTest, Units)
{
	struct Case { const char *Text; double Bytes; };
	// k, M and g are taken in either case as powers of 1000. An empty string gives 0. An unknown
	// suffix is fatal and quotes the whole text.
	const Case Cases[] =
	{
		{"", 0},
		{"123", 123},
		{"2k", 2000},
		{"2K", 2000},
		{"1.5M", 1.5e6},
		{"3g", 3e9},
	};
	for (const Case &c : Cases)
		EXPECT_DOUBLE_EQ(MemStrToBytes(c.Text), c.Bytes) << c.Text;

	EXPECT_EXIT(MemStrToBytes("12x"), testing::ExitedWithCode(1),
	  FatalMessage("Invalid amount of memory '12x'"));
}

TEST(StrPrintfTest, FormatsAndCutsLongText)
{
	std::string s = "old";
	// The previous contents of s are replaced, not appended to.
	StrPrintf(s, "%s-%04d", "ab", 7);
	EXPECT_EQ(s, "ab-0007");

	const std::string Long(70000, 'x');
	StrPrintf(s, "%s", Long.c_str());
	// Output is cut to 63999 characters.
	EXPECT_EQ(s, std::string(63999, 'x'));
}

// A caller's own variadic wrapper hands its argument list on.
static void FormatThroughList(std::string &s, const char *Format, ...)
{
	va_list ArgList;
	va_start(ArgList, Format);
	StrPrintfV(s, Format, ArgList);
	va_end(ArgList);
}

TEST(StrPrintfVTest, FormatsFromArgumentListAndCutsLongText)
{
	std::string s = "old";
	FormatThroughList(s, "%u|%-3s|%.2f|%c", 42u, "a", 2.5, 'z');
	EXPECT_EQ(s, "42|a  |2.50|z");

	FormatThroughList(s, "%s", "");
	EXPECT_EQ(s, "");

	const std::string Long(70000, 'y');
	FormatThroughList(s, "<%s>", Long.c_str());
	// The same cut applies through the argument list: "<" plus 63998 bytes makes 63999 characters,
	// and the closing ">" is lost.
	EXPECT_EQ(s, "<" + std::string(63998, 'y'));
}

TEST(GetCmdLineTest, JoinsArgumentWords)
{
	// g_Argv is global, so it is saved and restored for the tests that follow.
	const std::vector<std::string> Saved = g_Argv;
	g_Argv = {"vexor", "--id", "0.9", "file:", "args.txt"};
	std::string s;
	// The words are joined with single spaces and no trailing space. An empty g_Argv gives "".
	GetCmdLine(s);
	EXPECT_EQ(s, "vexor --id 0.9 file: args.txt");
	g_Argv.clear();
	GetCmdLine(s);
	EXPECT_EQ(s, "");
	g_Argv = Saved;
}

TEST(StrsaveTest, CopyIsAccountedUnderMyutils)
{
	const AllocStats Before = GetAllocStats(ALLOC_myutils);
	char *s = strsave("label");
	EXPECT_STREQ(s, "label");
	EXPECT_EQ(GetAllocStats(ALLOC_myutils).Allocs, Before.Allocs + 1);
	// "label" plus its terminating zero is 6 bytes.
	EXPECT_EQ(GetAllocStats(ALLOC_myutils).Bytes, Before.Bytes + 6);
	myfree(s);
	EXPECT_EQ(GetAllocStats(ALLOC_myutils).Bytes, Before.Bytes);
}

TEST(LogFieldTest, FloatAndUintFields)
{
	vxtest::LogCapture Capture("log_fields.log");
	LogFloatField(1.5f, 8, 2);
	Log("|");
	LogFloatField(FLT_MAX, 4, 0);
	Log("|");
	LogUintField(42, 5, 1);
	Log("|");
	LogUintField(UINT_MAX, 3, 0);
	// A value too large for its field appears as a single '*' padded on the left: FLT_MAX with 4,
	// 0 gives three spaces and a star.
	EXPECT_EQ(Capture.Finish(), "      1.50|   *|    42|  *");
}

TEST(SysInfoTest, MemoryFiguresAreSane)
{
	// Only coarse relations are checked: use is positive and not above the peak, and usable memory
	// is positive and not above physical memory.
	const double Use = GetMemUseBytes();
	EXPECT_GT(Use, 0);
	EXPECT_GE(GetPeakMemUseBytes(), Use);
	const double Phys = GetPhysMemBytes();
	EXPECT_GT(Phys, 0);
	const double Usable = GetUsableMemBytes();
	EXPECT_GT(Usable, 0);
	EXPECT_LE(Usable, Phys);
}

} // namespace
