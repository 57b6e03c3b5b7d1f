#pragma once

// What a failed or stopped run undoes, and the stop signals that end a run.
//
// Every temporary and scratch file of a run is listed here from the moment it exists
// until it is put in place or deleted, so that Die, a failed write, CmdLineErr, the
// bus-error handler and the stop handler can remove it. The list is read by a signal
// handler on any thread at any moment: it only grows, and removing a file from it
// clears a flag.

#include <climits>
#include <csignal>
#include <string>
#include <sys/types.h>
#include <time.h>

const unsigned NO_SLOT = UINT_MAX;

// Lists Name for removal on failure; returns its slot.
unsigned ListFile(const std::string &Name);
// Lists room reserved past the end of an old file that the run means to write in
// place; the reservation left it with size Size, modification time Mtime and Blocks
// blocks. A failure gives the room back only where the file is still so, with more
// blocks: it truncates fd to that same size, which frees the blocks past the end and
// changes no byte, and puts Mtime back (the truncation moves it), all under a write
// lease that keeps every other process out meanwhile. A file another process has
// changed since, or holds open, is left as that process left it, room and all.
// Returns its slot.
unsigned ListReservedRoom(int fd, off_t Size, const struct timespec &Mtime, blkcnt_t Blocks);
// Takes a file or a reservation off the list (NO_SLOT: nothing to do).
void UnlistFile(unsigned Slot);

// Removes every temporary and scratch file still listed and gives back the room
// reserved in old files. Only async-signal-safe
// calls, so that the stop handler, the bus-error handler and Die can all use it.
void DiscardOutputs();

// Stop signals (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ, SIGXCPU) remove
// the listed files, write a line naming the signal to the log and end the process as
// the signal would have. A signal that the run was started to ignore (SIGINT in a
// background job, SIGHUP under nohup, SIGPIPE where a write to a closed pipe is to
// fail instead) stays ignored.
void CatchStopSignals();
// The descriptor the stop handler writes its line to (the log's), or -1.
void SetStopLogFd(int fd);
// Blocks the stop signals on the calling thread, the old mask in Old: a thread made
// while they are blocked starts with them blocked.
void BlockStopSignals(sigset_t &Old);
// From here to the end of the process the stop signals wait: a run that calls this
// ends as it goes on to end, with no signal between.
void HoldStopSignals();
bool StopSignalsHeldForGood();
// A write of this thread failed with e: a broken pipe, where the run takes SIGPIPE,
// ends the run by that signal (a worker thread, which blocks it, gets EPIPE instead).
void EndIfBrokenPipe(int e);

// The stop signals held back on this thread for the life of the object, while a file
// and its slot are made or removed together, so the handler never meets one without
// the other.
class StopSignalsHeld
{
public:
	sigset_t m_Old;

	StopSignalsHeld() { BlockStopSignals(m_Old); }
	~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_Old, nullptr); }
	StopSignalsHeld(const StopSignalsHeld &) = delete;
	StopSignalsHeld &operator=(const StopSignalsHeld &) = delete;
};

// The stop signals let through on this thread for the life of the object, unless the
// run holds them for good: a wait that a stop signal must be able to end, taken where
// nothing is half made.
class StopSignalsLetThrough
{
public:
	StopSignalsLetThrough();
	~StopSignalsLetThrough();
	StopSignalsLetThrough(const StopSignalsLetThrough &) = delete;
	StopSignalsLetThrough &operator=(const StopSignalsLetThrough &) = delete;

private:
	sigset_t m_Old;
	bool m_Changed = false;
};
