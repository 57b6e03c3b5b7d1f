#pragma once

// Reporting: fatal errors, command-line errors, warnings, the log and the progress line.
// There are no error codes: a failure is a message and an exit.

#include <cstdio>
#include <ctime>
#include <string>

#define VEXOR_VERSION "5.2.32"
#define VEXOR_BUILD "32"

extern FILE *g_fLog;
extern time_t g_StartTime;

// Ends the process with status 1 from any thread. The first caller reports; a
// second caller from another thread waits for the first to finish the exit; a
// Die raised while reporting (on the same thread) exits at once.
[[noreturn]] void Die(const char *Format, ...) __attribute__((format(printf, 1, 2)));
// After the report, Die removes the temporary files of the run's outputs
// (runtime/discardlist.h), so a failed run replaces no file.
[[noreturn]] void myassertfail(const char *Exp, const char *File, unsigned Line);
[[noreturn]] void CmdLineErr(const char *Format, ...) __attribute__((format(printf, 1, 2)));
void Warning(const char *Format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char *Format, ...) __attribute__((format(printf, 1, 2)));

// Progress functions keep one rewritten line on standard error. Only one thread
// (the main thread, or worker 0 of the threaded search) may call them.
void Progress(const char *Format, ...) __attribute__((format(printf, 1, 2)));
void ProgressLog(const char *Format, ...) __attribute__((format(printf, 1, 2)));
void ProgressStep(unsigned i, unsigned N, const char *Format, ...)
    __attribute__((format(printf, 3, 4)));

void LogRunSummary();
void InitMyUtils();

// Test hooks: the clock ProgressStep reads (whole seconds) and the state of the
// progress line.
typedef time_t (*ProgressClockFn)();
void SetProgressClock(ProgressClockFn Fn);
unsigned GetProgressColumn();
void ResetProgressState();

#define asserta(exp) ((exp) ? (void)0 : myassertfail(#exp, __FILE__, __LINE__))
