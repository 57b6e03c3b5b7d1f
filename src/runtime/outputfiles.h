#pragma once

// How a run's outputs reach their names, and what a failed or stopped run leaves.
//
// Once StageOutputs is on (a vexor run turns it on before its first output), a
// regular-file output is written to a temporary file in the directory of its final
// file (the target, when the name is a symlink) and put in place only by
// CommitOutputs, when the run ends with status 0. Where the file system allows, the
// temporary file has no name until the commit links it in, so that even a run killed
// by SIGKILL leaves nothing; elsewhere it is a hidden `.NAME.tmp-XXXXXX`. Die, a
// failed write, CmdLineErr or a stop signal removes the named temporary files, so
// every file the run would have replaced is left as it was.
//
// The commit is the run's last step and cannot be cut short: everything that can
// still fail is done before it (CloseOutputs, the log's and standard output's
// flushes), the stop signals are then held in every thread (workers start with them
// blocked) until the process ends, and each output is renamed onto its file, or,
// where the rename is refused (a bind-mounted file, another user's file in a sticky
// directory, a directory the run cannot write), its content is copied into the old
// file in place, which keeps that file's inode, owner, mode and ACL. Where the refusal
// can be foreseen when the output is opened, its temporary file is made in --tmpdir,
// TMPDIR or /tmp instead. CloseOutputs gives every unnamed temporary file its hidden
// name, finds the renames that will be refused and opens those files, with their room
// reserved, so that the commit only renames and copies into open files: what can
// still fail there is an I/O error or a file system turned read-only.
//
// An append-only or immutable file can be neither renamed over nor written in place:
// as an output it is refused, before any work and again at CloseOutputs.
//
// A new file gets the mode and ACL that creating it there gives (the umask, or the
// directory's default ACL). A replacing file keeps the old file's owner and group
// where the run may set them, its access ACL and its mode, but never a set-user-ID or
// set-group-ID bit on a file whose owner or group differs from the old one's; all of
// it is set at CloseOutputs, after the last write, which would clear a set-ID bit.
//
// Outputs that are not regular files (pipes, FIFOs, terminals, /dev/null) are written
// directly. An output that is the process's own standard output or standard error
// (the same file as descriptor 1 or 2, /dev/stdout or the file that `>>` appends to)
// is written through that descriptor: never reopened, truncated or renamed; one that
// names a standard stream the run was started without is refused.
//
// Scratch files (a sort's splits) are made with O_EXCL under names that carry the
// run's tag, written where they are and deleted by their command; the same failures
// remove those still there.

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/stat.h>

void StageOutputs(bool On);

// The one message of a file that cannot be created: "Cannot create NAME, errno=E TEXT".
[[noreturn]] void DieCannotCreate(const std::string &Name, int e);

// Ends the run with that message when Name cannot be an output: an existing file the
// run may not write (append-only and immutable files included), a symlink loop, a
// directory, or a standard stream the run was started without. Made for every output
// before any work, and again at its open.
void RefuseUnwritableOutput(const std::string &Name);

// Opens Name for writing by the rules above: a temporary file or a regular file written
// in place for reading and writing ("wb+"), anything else for writing only. InPlace
// writes a regular file where it is (the log, which must tell of the failure it ends
// with; a sorted split the merge reserved as a scratch file).
FILE *CreateOutputFile(const std::string &Name, bool InPlace);

// The name that messages about writing f give it: Name, and for a staged output the
// directory that holds its new file ("o.px (new file in /data/run/)"), where a full
// disk is to be looked for.
std::string GetOutputLabel(const std::string &Name, FILE *f);

// Called by the close of every stream: an output closed is ready to be committed.
void NoteOutputClosed(FILE *f);

// Whether Name names an output of this run, found from what opening it gave: Opened is
// the fstat of the file opened (compared by device and inode with the outputs' old
// files), or null when the open failed with ENOENT (only then is the name resolved, for
// a new output). Written is then the file that holds what the run has written to it.
bool FindWrittenOutput(const std::string &Name, const struct stat *Opened, std::string &Written);

// The first half of the commit, which may still fail and then changes nothing: closes
// every output still open, sets each new file's owner, ACL and mode, links each unnamed
// one to its hidden name, and opens the files that take their content in place, their
// room reserved.
void CloseOutputs();

// From here to the end of the process the stop signals wait: a run that calls this
// ends as it goes on to end, with no signal between.
void HoldStopSignals();

// Puts every output in place, in the order the outputs were created, and removes any
// scratch file left. Call after CloseOutputs and HoldStopSignals.
void CommitOutputs();

// Removes every temporary and scratch file still listed. Only async-signal-safe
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
// A write of this thread failed with e: a broken pipe, where the run takes SIGPIPE,
// ends the run by that signal (a worker thread, which blocks it, gets EPIPE instead).
void EndIfBrokenPipe(int e);

// Descriptors 0, 1 and 2 that are closed get /dev/null, so that no file opened by the
// run takes the place of a standard stream (and the progress line is not written
// into an output); they are remembered as closed.
void OpenClosedStdStreams();

// The directory in which a file name or a prefix creates files: its text up to and
// with the last '/', or "." when it has none.
std::string GetPrefixDir(const std::string &Prefix);

// A word no other run uses, for the names of this run's scratch files.
const std::string &GetRunTag();
void SetRunTagForTest(const std::string &Tag);

// Creates a scratch file with O_EXCL (a file already there belongs to someone else:
// it is neither truncated nor, later, deleted) and lists it for removal on failure.
int CreateScratchFd(const std::string &Name);
void DeleteScratchFile(const std::string &Name);
// The name of the listed scratch file that is the same file as st, or "".
std::string FindScratchFile(const struct stat &st);

// Whether the mount table's text (as /proc/self/mountinfo gives it) lists Path as a
// mount point, for kernels whose statx does not tell a mount's root.
bool MountInfoHasMountPoint(const std::string &MountInfo, const std::string &Path);

// The file a name writes to: symlinks followed (a relative target from the link's
// directory), then, since an output is mostly a file not made yet, the longest
// existing directory resolved, so that "o.px", "./o.px" and a link to o.px are one
// name. Names that cannot be resolved are returned as they are.
std::string CanonicalOutputName(const std::string &Name);
