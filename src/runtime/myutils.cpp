#include "runtime/myutils.h"
#include "runtime/discardlist.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

FILE *g_fLog = nullptr;
time_t g_StartTime = time(nullptr);

static const unsigned MSG_BUFFER_BYTES = 64000;

// Each thread formats into its own buffer, so a warning from a worker never tears a
// message that another thread is writing.
static thread_local char t_Msg[MSG_BUFFER_BYTES];

static const char *FormatMsg(const char *Format, va_list ArgList)
{
	vsnprintf(t_Msg, MSG_BUFFER_BYTES, Format, ArgList);
	t_Msg[MSG_BUFFER_BYTES - 1] = 0;
	return t_Msg;
}

static std::atomic<bool> g_Dying(false);
static thread_local bool t_InDie = false;

static void CtimeNow(char *Buffer)
{
	time_t Now = time(nullptr);
	if (ctime_r(&Now, Buffer) == nullptr)
		strcpy(Buffer, "?\n");
}

void Die(const char *Format, ...)
{
	// A Die raised while this thread is already reporting (from inside Log, say) must
	// not report again.
	if (t_InDie)
	{
		DiscardOutputs();
		_exit(1);
	}
	t_InDie = true;

	// Only one thread reports; any other waits here until the first ends the process.
	if (g_Dying.exchange(true))
		for (;;)
			pause();

	va_list ArgList;
	va_start(ArgList, Format);
	std::string Msg = FormatMsg(Format, ArgList);
	va_end(ArgList);

	FILE *fLog = g_fLog;
	fprintf(stderr, "\n\n");
	if (fLog != nullptr)
	{
		char Buffer[64];
		CtimeNow(Buffer);
		fprintf(fLog, "\n%s", Buffer);
	}
	for (size_t i = 0; i < g_Argv.size(); ++i)
	{
		const char *Fmt = (i == 0 ? "%s" : " %s");
		fprintf(stderr, Fmt, g_Argv[i].c_str());
		if (fLog != nullptr)
			fprintf(fLog, Fmt, g_Argv[i].c_str());
	}
	fprintf(stderr, "\n");
	if (fLog != nullptr)
	{
		fprintf(fLog, "\n");
		fprintf(fLog, "Elapsed time: %s\n", SecsToStr((double) GetElapsedSecs()));
	}
	fprintf(stderr, "\n---Fatal error---\n%s\n", Msg.c_str());
	if (fLog != nullptr)
		fprintf(fLog, "\n---Fatal error---\n%s\n", Msg.c_str());

	// No static destructor runs: worker threads may still hold locks or use objects
	// that destruction would tear down under them.
	fflush(nullptr);
	// What the run had begun to write never replaces a file.
	DiscardOutputs();
	_exit(1);
}

void myassertfail(const char *Exp, const char *File, unsigned Line)
{
	const char *Base = strrchr(File, '/');
	Base = (Base == nullptr ? File : Base + 1);
	Die("%s(%u) assert failed: %s", Base, Line, Exp);
}

void CmdLineErr(const char *Format, ...)
{
	va_list ArgList;
	va_start(ArgList, Format);
	std::string Msg = FormatMsg(Format, ArgList);
	va_end(ArgList);

	fprintf(stderr, "\n");
	fprintf(stderr, "Invalid command line\n");
	fprintf(stderr, "%s\n", Msg.c_str());
	fprintf(stderr, "For list of command-line options use --help.\n");
	fprintf(stderr, "\n");
	fflush(nullptr);
	DiscardOutputs();
	exit(1);
}

void Warning(const char *Format, ...)
{
	va_list ArgList;
	va_start(ArgList, Format);
	std::string Msg = FormatMsg(Format, ArgList);
	va_end(ArgList);

	fprintf(stderr, "\nWARNING: %s\n\n", Msg.c_str());
	if (g_fLog != nullptr)
	{
		Log("\nWARNING: %s\n", Msg.c_str());
		fflush(g_fLog);
	}
}

void Log(const char *Format, ...)
{
	if (g_fLog == nullptr)
		return;
	LockMutex(0);
	va_list ArgList;
	va_start(ArgList, Format);
	errno = 0;
	vfprintf(g_fLog, Format, ArgList);
	va_end(ArgList);
	// A failed write ends the run when the log is closed; the reason is kept till then.
	if (fflush(g_fLog) != 0)
		NoteStdioWriteError(g_fLog, errno);
	UnlockMutex(0);
}

///////////////////////////////////////////////////////////////////////////////
// Progress line. Used by one thread only, so the state is plain.

static unsigned g_ProgressCol;
static unsigned g_ProgressPrevLineLen;

static std::string g_StepMsg;
static unsigned g_StepIndex;
static unsigned g_StepCount;
static uint64_t g_StepInterval = 1;
static uint64_t g_StepCalls;
static time_t g_StepLastTime;

static time_t DefaultClock() { return time(nullptr); }
static ProgressClockFn g_ProgressClock = DefaultClock;

void SetProgressClock(ProgressClockFn Fn) { g_ProgressClock = (Fn == nullptr ? DefaultClock : Fn); }
unsigned GetProgressColumn() { return g_ProgressCol; }

void ResetProgressState()
{
	g_ProgressCol = 0;
	g_ProgressPrevLineLen = 0;
	g_StepMsg.clear();
	g_StepIndex = 0;
	g_StepCount = 0;
	g_StepInterval = 1;
	g_StepCalls = 0;
	g_StepLastTime = 0;
}

static void AppendPrefix(std::string &Out)
{
	char Buffer[64];
	unsigned Secs = GetElapsedSecs();
	if (Secs < 3600)
		snprintf(Buffer, sizeof(Buffer), "%02u:%02u", Secs/60, Secs%60);
	else
		snprintf(Buffer, sizeof(Buffer), "%02u:%02u:%02u", Secs/3600, (Secs%3600)/60, Secs%60);
	Out += Buffer;
	double MemBytes = GetMemUseBytes();
	if (MemBytes > 0)
	{
		snprintf(Buffer, sizeof(Buffer), " %5s", MemBytesToStr(MemBytes));
		Out += Buffer;
	}
	Out += ' ';
}

// Builds the screen bytes of Text (prefixes and padding included) and writes them in
// one call; the characters and their order are those of writing one at a time.
static void ProgressText(const char *Text)
{
	std::string Out;
	for (const char *p = Text; *p != 0; ++p)
	{
		char c = *p;
		if (g_ProgressCol == 0)
		{
			size_t Before = Out.size();
			AppendPrefix(Out);
			g_ProgressCol = unsigned(Out.size() - Before);
		}
		if (c == '\r' || c == '\n')
		{
			while (g_ProgressCol < g_ProgressPrevLineLen)
			{
				Out += ' ';
				++g_ProgressCol;
			}
			g_ProgressPrevLineLen = (c == '\r' ? g_ProgressCol : 0);
			g_ProgressCol = 0;
			Out += c;
		}
		else
		{
			Out += c;
			++g_ProgressCol;
		}
	}
	fwrite(Out.data(), 1, Out.size(), stderr);
}

void Progress(const char *Format, ...)
{
	if (opt_quiet)
		return;
	va_list ArgList;
	va_start(ArgList, Format);
	std::string Msg = FormatMsg(Format, ArgList);
	va_end(ArgList);
	ProgressText(Msg.c_str());
}

void ProgressLog(const char *Format, ...)
{
	va_list ArgList;
	va_start(ArgList, Format);
	std::string Msg = FormatMsg(Format, ArgList);
	va_end(ArgList);
	Log("%s", Msg.c_str());
	if (!opt_quiet)
		ProgressText(Msg.c_str());
}

void ProgressStep(unsigned i, unsigned N, const char *Format, ...)
{
	if (opt_quiet)
		return;

	if (i == 0)
	{
		va_list ArgList;
		va_start(ArgList, Format);
		g_StepMsg = FormatMsg(Format, ArgList);
		va_end(ArgList);
		g_StepIndex = 0;
		g_StepCount = N;
		g_StepInterval = 1;
		g_StepCalls = 0;
		g_StepLastTime = 0;
		if (g_ProgressCol != 0)
			Progress("\n");
	}

	bool Final = false;
	if (i >= N)
	{
		if (i != UINT_MAX)
			Die("ProgressStep(%u,%u)", i, N);
		g_StepIndex = UINT_MAX;
		Final = true;
	}
	else if (uint64_t(i) + 1 == N)
	{
		g_StepIndex = i;
		Final = true;
	}
	else
	{
		++g_StepCalls;
		if (g_StepCalls%g_StepInterval != 0)
			return;
		time_t Now = g_ProgressClock();
		if (Now == g_StepLastTime)
		{
			if (g_StepInterval > 127)
				g_StepInterval += 64;
			else
				g_StepInterval = (g_StepInterval*3)/2;
			return;
		}
		if (Now - g_StepLastTime >= 2)
		{
			g_StepInterval /= 8*uint64_t(Now - g_StepLastTime);
			if (g_StepInterval == 0)
				g_StepInterval = 1;
		}
		g_StepLastTime = Now;
		g_StepIndex = i;
	}

	if (i != 0)
	{
		va_list ArgList;
		va_start(ArgList, Format);
		g_StepMsg = FormatMsg(Format, ArgList);
		va_end(ArgList);
	}

	char Pct[64];
	if (g_StepCount == UINT_MAX)
	{
		if (g_StepIndex == UINT_MAX)
			strcpy(Pct, "100%");
		else
			snprintf(Pct, sizeof(Pct), "%u", g_StepIndex);
	}
	else if (g_StepCount == 0)
		// A count of 0: "100%" when i + 1 is 0 (the end marker), else "inf%".
		strcpy(Pct, g_StepIndex == UINT_MAX ? "100%" : "inf%");
	else if (g_StepIndex == UINT_MAX)
		snprintf(Pct, sizeof(Pct), "%5.1f%%", 100.0);
	else
		snprintf(Pct, sizeof(Pct), "%5.1f%%", (double(g_StepIndex) + 1.0)*100.0/double(g_StepCount));

	std::string Line = std::string(Pct) + " " + g_StepMsg;
	Progress(" %s\r", Line.c_str());
	if (Final)
	{
		g_StepInterval = 1;
		fputc('\n', stderr);
	}
}

void LogRunSummary()
{
	if (g_fLog == nullptr)
		return;
	char Buffer[64];
	CtimeNow(Buffer);
	Log("\n");
	Log("Finished %s", Buffer);
	Log("Elapsed time %s\n", SecsToHHMMSS(int(GetElapsedSecs())));
	Log("Max memory %s\n", MemBytesToStr(GetPeakMemUseBytes()));
}

///////////////////////////////////////////////////////////////////////////////
// Mutexes and threads.

static pthread_mutex_t g_Mutexes[MAX_MUTEXES];

void InitMutexes()
{
	for (unsigned i = 0; i < MAX_MUTEXES; ++i)
	{
		int rc = pthread_mutex_init(&g_Mutexes[i], nullptr);
		if (rc != 0)
			Die("pthread_mutex_init=%d", rc);
	}
}

void LockMutex(unsigned Id)
{
	asserta(Id < MAX_MUTEXES);
	int rc = pthread_mutex_lock(&g_Mutexes[Id]);
	if (rc != 0)
		Die("pthread_mutex_lock=%d", rc);
}

void UnlockMutex(unsigned Id)
{
	asserta(Id < MAX_MUTEXES);
	int rc = pthread_mutex_unlock(&g_Mutexes[Id]);
	if (rc != 0)
		Die("pthread_mutex_unlock=%d", rc);
}

bool TryLockMutex(unsigned Id)
{
	asserta(Id < MAX_MUTEXES);
	int rc = pthread_mutex_trylock(&g_Mutexes[Id]);
	if (rc == EBUSY)
		return false;
	if (rc != 0)
		Die("pthread_mutex_trylock=%d", rc);
	return true;
}

struct ThreadInfo
{
	std::atomic<bool> Executing{false};
	unsigned ThreadIndex = 0;
	ThreadFn Fn = nullptr;
	void *Arg = nullptr;
	pthread_t Id{};
};

static ThreadInfo g_TIDs[MAX_THREADS];
// Written by the main thread alone, read by every started thread for its log lines.
static std::atomic<unsigned> g_ThreadsStarted{0};
static thread_local unsigned t_ThreadIndex;

// A thread that ends clears its mark and wakes the waiter under this lock, so the
// waiter, which tests the marks under the same lock, cannot miss the last end. Both
// are never destroyed: a thread may still be leaving the wake-up call when the main
// thread has returned and the process is exiting.
static std::mutex &g_ThreadEndLock = *new std::mutex;
static std::condition_variable &g_ThreadEnded = *new std::condition_variable;

unsigned GetThreadIndex() { return t_ThreadIndex; }
unsigned GetThreadsStarted() { return g_ThreadsStarted.load(); }

static void *ThreadWrapper(void *p)
{
	ThreadInfo &TI = *(ThreadInfo *) p;
	t_ThreadIndex = TI.ThreadIndex;
	// ThreadStart marks the record before the thread exists, so that the waiter
	// counts it from the start.
	asserta(g_TIDs[t_ThreadIndex].Executing);
	Log("Start thread %u/%u\n", TI.ThreadIndex, g_ThreadsStarted.load());
	TI.Fn(TI.Arg);
	Log("End thread %u/%u\n", TI.ThreadIndex, g_ThreadsStarted.load());
	{
		std::lock_guard<std::mutex> Lock(g_ThreadEndLock);
		TI.Executing = false;
		g_ThreadEnded.notify_all();
	}
	return nullptr;
}

unsigned ThreadStart(ThreadFn Fn, void *Arg)
{
	unsigned Index = g_ThreadsStarted.load() + 1;
	if (Index >= MAX_THREADS)
		Die("ThreadStart, too many threads");
	g_ThreadsStarted = Index;
	ThreadInfo &TI = g_TIDs[Index];
	TI.ThreadIndex = Index;
	TI.Fn = Fn;
	TI.Arg = Arg;
	TI.Executing = true;
	pthread_t Id;
	// The thread starts with the stop signals blocked, so that only the calling thread
	// takes them: it holds them while it makes or lists a file, and from the commit on.
	sigset_t Old;
	BlockStopSignals(Old);
	int rc = pthread_create(&Id, nullptr, ThreadWrapper, &TI);
	pthread_sigmask(SIG_SETMASK, &Old, nullptr);
	if (rc != 0)
		Die("pthread_create=%d", rc);
	pthread_detach(Id);
	TI.Id = Id;
	return Index;
}

static unsigned CountExecuting()
{
	unsigned Me = GetThreadIndex();
	unsigned n = 0;
	for (unsigned i = 0; i < MAX_THREADS; ++i)
		if (i != Me && g_TIDs[i].Executing)
			++n;
	return n;
}

// Shows the count each time a thread ends, instead of polling once a second, so the
// wait ends the moment the last thread does.
void WaitForThreads()
{
	Progress("Waiting for ");
	std::unique_lock<std::mutex> Lock(g_ThreadEndLock);
	for (;;)
	{
		unsigned n = CountExecuting();
		Progress("%u threads", n);
		if (n == 0)
			break;
		Progress("\r");
		g_ThreadEnded.wait(Lock, [n] { return CountExecuting() != n; });
	}
	Lock.unlock();
	Progress("\rThreads done\n");
}

void InitMyUtils()
{
	g_StartTime = time(nullptr);
	InitMutexes();
}

namespace
{
struct MyUtilsInit
{
	MyUtilsInit() { InitMyUtils(); }
} g_MyUtilsInit;
}
