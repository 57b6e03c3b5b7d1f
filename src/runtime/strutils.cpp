/*
 * Formats numbers, percentages, memory sizes and times as short text, and adds helpers to split
 * lines, show raw input bytes as safe text, parse memory amounts and build strings. Each formatter
 * writes into its own thread_local buffer and returns a pointer to it, so the text stays valid
 * only until the same thread calls that formatter again. SecsToStr hands values of a minute or
 * more to SecsToHHMMSS and returns that function's buffer. Bad input to myipow or MemStrToBytes
 * ends the run through Die.
 */
#include "runtime/myutils.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <unistd.h>

double GetPct(double Part, double Whole)
{
	// A zero Whole gives 0 rather than a division by zero.
	if (Whole == 0)
		return 0;
	return 100.0*Part/Whole;
}

const char *PctStr(double Part, double Whole)
{
	static thread_local char Buffer[16];
	// These are string literals, not Buffer: a 0 of 0 counts as complete, and any other part of
	// nothing as unbounded.
	if (Whole == 0)
		return Part == 0 ? "100%" : "inf%";
	// Width 5 right-aligns the figure: Part 1, Whole 3 gives " 33.3%".
	snprintf(Buffer, sizeof(Buffer), "%5.1f%%", 100.0*Part/Whole);
	return Buffer;
}

const char *IntToStr(unsigned u)
{
	static thread_local char Buffer[32];
	double v = double(u);
	// Decimal steps with one decimal at each unit's low end: 12345 gives "12.3k" and 50,000,000
	// gives "50.0M".
	if (u <= 9999)
		snprintf(Buffer, sizeof(Buffer), "%u", u);
	else if (v < 1e6)
		snprintf(Buffer, sizeof(Buffer), "%.1fk", v/1e3);
	else if (v < 1e8)
		snprintf(Buffer, sizeof(Buffer), "%.1fM", v/1e6);
	else if (v < 1e9)
		snprintf(Buffer, sizeof(Buffer), "%.0fM", v/1e6);
	else if (v < 1e10)
		snprintf(Buffer, sizeof(Buffer), "%.1fG", v/1e9);
	else if (v < 1e11)
		snprintf(Buffer, sizeof(Buffer), "%.0fG", v/1e9);
	else
		snprintf(Buffer, sizeof(Buffer), "%.3g", v);
	return Buffer;
}

const char *IntToStr(uint64_t u)
{
	static thread_local char Buffer[64];
	double v = double(u);
	// Unlike the unsigned overload, whole millions start at 1e7 here: 25,000,000 gives "25M", not
	// "25.0M".
	if (u <= 9999)
		snprintf(Buffer, sizeof(Buffer), "%llu", (unsigned long long) u);
	else if (v < 1e6)
		snprintf(Buffer, sizeof(Buffer), "%.1fk", v/1e3);
	else if (v < 1e7)
		snprintf(Buffer, sizeof(Buffer), "%.1fM", v/1e6);
	else if (v < 1e9)
		snprintf(Buffer, sizeof(Buffer), "%.0fM", v/1e6);
	else if (v < 1e10)
		snprintf(Buffer, sizeof(Buffer), "%.1fG", v/1e9);
	else if (v < 1e11)
		snprintf(Buffer, sizeof(Buffer), "%.0fG", v/1e9);
	else
		snprintf(Buffer, sizeof(Buffer), "%.3g", v);
	return Buffer;
}

const char *MemBytesToStr(double b)
{
	static thread_local char Buffer[32];
	// Decimal units, not powers of 1024: 2.5e9 bytes gives "2.5Gb".
	if (b < 10000)
		snprintf(Buffer, sizeof(Buffer), "%.1fb", b);
	else if (b < 1e6)
		snprintf(Buffer, sizeof(Buffer), "%.1fkb", b/1e3);
	else if (b < 1e7)
		snprintf(Buffer, sizeof(Buffer), "%.1fMb", b/1e6);
	else if (b < 1e9)
		snprintf(Buffer, sizeof(Buffer), "%.0fMb", b/1e6);
	else if (b < 1e10)
		snprintf(Buffer, sizeof(Buffer), "%.1fGb", b/1e9);
	else
		snprintf(Buffer, sizeof(Buffer), "%.0fGb", b/1e9);
	return Buffer;
}

const char *FloatToStr(double d)
{
	static thread_local char Buffer[32];
	double a = fabs(d);
	if (a < 0.01)
		snprintf(Buffer, sizeof(Buffer), "%.3g", d);
	else if (a < 1)
		snprintf(Buffer, sizeof(Buffer), "%.3f", d);
	else if (a <= 10)
	{
		// Values within 0.05 above a whole number drop the fraction: 3.02 gives "3", 3.5 gives
		// "3.5".
		if (a - floor(a) < 0.05)
			snprintf(Buffer, sizeof(Buffer), "%.0f", d);
		else
			snprintf(Buffer, sizeof(Buffer), "%.1f", d);
	}
	else if (a < 10000)
		snprintf(Buffer, sizeof(Buffer), "%.1f", d);
	else if (a < 1e6)
		snprintf(Buffer, sizeof(Buffer), "%.1fk", d/1e3);
	else if (a < 1e9)
		snprintf(Buffer, sizeof(Buffer), "%.1fM", d/1e6);
	else if (a < 1e11)
		snprintf(Buffer, sizeof(Buffer), "%.1fG", d/1e9);
	else
		snprintf(Buffer, sizeof(Buffer), "%.3g", d);
	return Buffer;
}

const char *SecsToHHMMSS(int Secs)
{
	static thread_local char Buffer[16];
	// 3725 seconds gives h 1, m 2, s 5, so "01:02:05"; without hours, 125 gives "02:05".
	int h = Secs/3600;
	int m = (Secs%3600)/60;
	int s = Secs%60;
	if (h > 0)
		snprintf(Buffer, sizeof(Buffer), "%02d:%02d:%02d", h, m, s);
	else
		snprintf(Buffer, sizeof(Buffer), "%02d:%02d", m, s);
	return Buffer;
}

const char *SecsToStr(double Secs)
{
	static thread_local char Buffer[16];
	// The clamp keeps the int conversion in range, and the fraction is dropped: 90.7 gives
	// "01:30".
	if (Secs >= 60)
		return SecsToHHMMSS(Secs >= double(INT_MAX) ? INT_MAX : int(Secs));
	if (Secs < 1e-6)
		snprintf(Buffer, sizeof(Buffer), "%.2gs", Secs);
	else if (Secs < 0.001)
		snprintf(Buffer, sizeof(Buffer), "%.2fms", Secs*1000);
	else if (Secs < 1)
		snprintf(Buffer, sizeof(Buffer), "%.3fs", Secs);
	else if (Secs < 10)
		snprintf(Buffer, sizeof(Buffer), "%.2fs", Secs);
	else
		snprintf(Buffer, sizeof(Buffer), "%.1fs", Secs);
	return Buffer;
}

void LogFloatField(float Value, unsigned Width, unsigned Indent)
{
	Log("%*s", int(Indent), "");
	// FLT_MAX is printed as a "*" right-aligned in Width, in place of a number.
	if (Value == FLT_MAX)
		Log("%*.*s", int(Width), int(Width), "*");
	else
		Log("%*.2f", int(Width), Value);
}

void LogUintField(unsigned Value, unsigned Width, unsigned Indent)
{
	Log("%*s", int(Indent), "");
	if (Value == UINT_MAX)
		Log("%*.*s", int(Width), int(Width), "*");
	else
		Log("%*u", int(Width), Value);
}

void Split(const std::string &s, std::vector<std::string> &Fields, char Sep)
{
	Fields.clear();
	std::string Field;
	// With Sep 0, a run of whitespace separates fields, so no field is ever empty.
	if (Sep == 0)
	{
		for (char c : s)
		{
			if (isspace((unsigned char) c))
			{
				if (!Field.empty())
					Fields.push_back(Field);
				Field.clear();
			}
			else
				Field += c;
		}
	}
	else
	{
		for (char c : s)
		{
			if (c == Sep)
			{
				// Each Sep ends a field, so "a,,b" gives "a", "", "b"; a trailing empty field is
				// dropped by the check after the loop, so "a," gives only "a".
				Fields.push_back(Field);
				Field.clear();
			}
			else
				Field += c;
		}
	}
	if (!Field.empty())
		Fields.push_back(Field);
}

std::string EchoText(const char *s, size_t n, size_t MaxBytes)
{
	static const char Hex[] = "0123456789abcdef";
	std::string Out;
	Out.reserve((n < MaxBytes ? n : MaxBytes) + 3);
	size_t i = 0;
	for (; i < n; ++i)
	{
		const unsigned char c = (unsigned char) s[i];
		// A plain byte takes 1 shown byte and an escape takes 4.
		const bool Plain = ((c >= 0x20 && c < 0x7f) || c == '\t');
		// A byte is shown whole or not at all: an escape is never split by the cut.
		if (Out.size() + (Plain ? 1 : 4) > MaxBytes)
			break;
		if (Plain)
			Out.push_back(char(c));
		else
		{
			Out += "\\x";
			// High nibble then low: byte 0x1b is shown as \x1b.
			Out.push_back(Hex[c >> 4]);
			Out.push_back(Hex[c & 15]);
		}
	}
	// The marker follows a cut and comes on top of MaxBytes, so the result can reach MaxBytes + 3
	// bytes.
	if (i < n)
		Out += "...";
	return Out;
}

std::string EchoText(const std::string &s)
{
	return EchoText(s.data(), s.size());
}

unsigned myipow(unsigned x, unsigned y)
{
	if (y == 0)
		return 1;
	// The zero base returns early so that the overflow test never divides by zero.
	if (x == 0)
		return 0;
	unsigned Result = 1;
	for (unsigned i = 0; i < y; ++i)
	{
		// Tested before multiplying: myipow(2, 32) ends the run at the last step instead of
		// wrapping to 0.
		if (Result > UINT_MAX/x)
			Die("myipow(%u, %u), overflow", x, y);
		Result *= x;
	}
	return Result;
}

double MemStrToBytes(const std::string &s)
{
	if (s.empty())
		return 0;
	// Only the last character is checked as a decimal suffix: "1.5G" gives 1.5e9, "12" gives 12,
	// "10kb" ends the run.
	double d = atof(s.c_str());
	char c = (char) toupper((unsigned char) s.back());
	if (isdigit((unsigned char) c))
		return d;
	if (c == 'K')
		return d*1000;
	if (c == 'M')
		return d*1e6;
	if (c == 'G')
		return d*1e9;
	Die("Invalid amount of memory '%s'", s.c_str());
}

void StrPrintfV(std::string &s, const char *Format, va_list ArgList)
{
	// Output longer than 63999 bytes is cut short by vsnprintf.
	static thread_local char Buffer[64000];
	vsnprintf(Buffer, sizeof(Buffer), Format, ArgList);
	Buffer[sizeof(Buffer) - 1] = 0;
	s = Buffer;
}

void StrPrintf(std::string &s, const char *Format, ...)
{
	va_list ArgList;
	va_start(ArgList, Format);
	StrPrintfV(s, Format, ArgList);
	va_end(ArgList);
}

void GetCmdLine(std::string &s)
{
	s.clear();
	// Arguments are joined with single spaces and not quoted, so one holding a blank cannot be
	// told apart.
	for (size_t i = 0; i < g_Argv.size(); ++i)
	{
		if (i > 0)
			s += ' ';
		s += g_Argv[i];
	}
}

char *strsave(const char *s)
{
	size_t n = strlen(s);
	char *t = (char *) myalloc(n + 1, ALLOC_myutils);
	memcpy(t, s, n + 1);
	return t;
}

void SafeFree(void *p)
{
	if (p != nullptr)
		free(p);
}

void mysleep(unsigned Secs)
{
	sleep(Secs);
}

bool feq(double x, double y)
{
	double d = fabs(x - y);
	// Relative tolerance depends on x alone: for x 20000, y must be within 2.
	if (fabs(x) > 10000)
		return d <= fabs(x)/10000;
	return d <= 0.01;
}
