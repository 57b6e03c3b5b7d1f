#pragma once

// The numbered process-wide mutexes and the thread table.
//   0 log, 1 shared query reader, 2 unused, 3 hit output (blocks of lines and the
//   order in which they are written),
//   4 one-time BLOSUM62 set-up, 5 memory accounting.
// Mutexes 5 and 0 are innermost: nothing takes 1, 3 or 4 while holding another.

const unsigned MAX_MUTEXES = 128;
const unsigned MAX_THREADS = 128;

void InitMutexes();
void LockMutex(unsigned Id);
void UnlockMutex(unsigned Id);
bool TryLockMutex(unsigned Id);

typedef void (*ThreadFn)(void *Arg);

// Runs Fn(Arg) on a new thread and returns its index (1 to 127). Threads are never
// joined; a started thread counts as executing from the moment this returns.
unsigned ThreadStart(ThreadFn Fn, void *Arg);
// Returns when no thread but the caller is executing; woken by each thread's end.
void WaitForThreads();
unsigned GetThreadIndex();
unsigned GetThreadsStarted();
