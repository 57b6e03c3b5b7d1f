#pragma once

// Number, percentage, memory and time formatters, and small utilities. Each formatter
// returns text in a buffer of its own (one per thread) that its next call overwrites.

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

double GetPct(double Part, double Whole);
const char *PctStr(double Part, double Whole);
const char *IntToStr(unsigned u);
const char *IntToStr(uint64_t u);
const char *MemBytesToStr(double Bytes);
const char *FloatToStr(double d);
const char *SecsToStr(double Secs);
const char *SecsToHHMMSS(int Secs);

void LogFloatField(float Value, unsigned Width, unsigned Indent);
void LogUintField(unsigned Value, unsigned Width, unsigned Indent);

void Split(const std::string &s, std::vector<std::string> &Fields, char Sep);

// Text from an input file as a message shows it: every byte outside printable ASCII and
// TAB written as \xNN, so that a binary file given for a text file cannot put raw bytes
// on the terminal, and the result cut to at most MaxBytes bytes (then "..."), counted as
// shown, escapes included, so that a label of control bytes is no wider than one of
// letters. An escape is shown whole or not at all.
const size_t ECHO_MAX_BYTES = 60;
std::string EchoText(const char *s, size_t n, size_t MaxBytes = ECHO_MAX_BYTES);
std::string EchoText(const std::string &s);
unsigned myipow(unsigned x, unsigned y);
double MemStrToBytes(const std::string &s);
void StrPrintf(std::string &s, const char *Format, ...) __attribute__((format(printf, 2, 3)));
void StrPrintfV(std::string &s, const char *Format, va_list ArgList) __attribute__((format(printf, 2, 0)));
void GetCmdLine(std::string &s);
char *strsave(const char *s);
void SafeFree(void *p);
void mysleep(unsigned Secs);

// Floats compare equal within 0.01, or within 1 part in 10000 above 10000.
bool feq(double x, double y);
