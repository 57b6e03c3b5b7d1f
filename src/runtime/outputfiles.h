#pragma once

// How a run's outputs reach their names, and what a failed or stopped run leaves.
//
// Once StageOutputs is on (a vexor run turns it on before its first output), a
// regular-file output is written under a temporary name in the directory of its final
// file (the target, when the name is a symlink) and renamed onto that file only by
// CommitOutputs, when the run ends with status 0. Die, a failed write, CmdLineErr or
// a stop signal (SIGINT, SIGTERM, SIGHUP, SIGPIPE) removes the temporary files
// instead, so every file the run would have replaced is left as it was.
//
// Outputs that are not regular files (pipes, FIFOs, terminals, /dev/null) are written
// directly. An output that is the process's own standard output or standard error
// (the same file as descriptor 1 or 2, /dev/stdout or the file that `>>` appends to)
// is written through that descriptor: never reopened, truncated or renamed.
//
// Scratch files (a sort's splits) are made with O_EXCL, written where they are and
// deleted by their command; the same failures remove those still there.

#include <cstdio>
#include <string>
#include <sys/stat.h>

void StageOutputs(bool On);

// The one message of a file that cannot be created: "Cannot create NAME, errno=E TEXT".
[[noreturn]] void DieCannotCreate(const std::string &Name, int e);

// Opens Name for writing by the rules above: a temporary file or a regular file written
// in place for reading and writing ("wb+"), anything else for writing only. InPlace
// writes a regular file where it is (the log, which must tell of the failure it ends
// with; a sorted split the merge reserved as a scratch file).
FILE *CreateOutputFile(const std::string &Name, bool InPlace);

// Called by the close of every stream: an output closed is ready to be renamed.
void NoteOutputClosed(FILE *f);

// The file that holds what this run has written to the output Name so far (its
// temporary file, until the run ends), or Name itself; readers of a run's own
// outputs open this.
std::string GetWrittenName(const std::string &Name);

// Closes any output still open and renames every temporary file onto its final name,
// in the order the outputs were created.
void CommitOutputs();

// Removes every temporary and scratch file still listed. Only async-signal-safe
// calls, so that the stop handler and Die can both use it.
void DiscardOutputs();

// Stop signals remove the listed files, write a line naming the signal to the log and
// end the process as the signal would have. A signal that the run was started to
// ignore (SIGINT in a background job, SIGHUP under nohup, SIGPIPE where a write to a
// closed pipe is to fail instead) stays ignored.
void CatchStopSignals();
// The descriptor the stop handler writes its line to (the log's), or -1.
void SetStopLogFd(int fd);

// Descriptors 0, 1 and 2 that are closed get /dev/null, so that no file opened by the
// run takes the place of a standard stream (and the progress line is not written
// into an output).
void OpenClosedStdStreams();

// The directory in which a file name or a prefix creates files: its text up to and
// with the last '/', or "." when it has none.
std::string GetPrefixDir(const std::string &Prefix);

// Creates a scratch file with O_EXCL (a file already there belongs to someone else:
// it is neither truncated nor, later, deleted) and lists it for removal on failure.
int CreateScratchFd(const std::string &Name);
void DeleteScratchFile(const std::string &Name);
// The name of the listed scratch file that is the same file as st, or "".
std::string FindScratchFile(const struct stat &st);

// The file a name writes to: symlinks followed (a relative target from the link's
// directory), then, since an output is mostly a file not made yet, the longest
// existing directory resolved, so that "o.px", "./o.px" and a link to o.px are one
// name. Names that cannot be resolved are returned as they are.
std::string CanonicalOutputName(const std::string &Name);
