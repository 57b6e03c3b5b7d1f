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
// directory, a directory the run cannot write or that takes no removal), its content
// is copied into the old file in place, which keeps that file's inode, owner, mode
// and ACL; the copies come first. Where the refusal can be foreseen when the output is
// opened, its temporary file is made in --tmpdir, TMPDIR or /tmp instead; where none
// of those takes a file, the old file is written in place from the start, with a
// warning. CloseOutputs gives every unnamed temporary file its hidden name (in an
// append-only directory, which could never remove it, none: the commit links the
// file at its final name), finds the renames that will be refused and opens those
// files, with their room made sure of, so that the commit only renames, links and
// copies into open files: what can still fail there is an I/O error, a file system
// turned read-only, or another file renamed over a name during its copy in place
// (the run then fails, saying so).
//
// An append-only or immutable file can be neither renamed over nor written in place:
// as an output it is refused, before any work and again at CloseOutputs.
//
// A new file gets the mode and ACL that creating it there gives (the umask, or the
// directory's default ACL). A replacing file keeps the owner and group of the regular
// file it replaces (as CloseOutputs finds it) where the run may set them, its access
// ACL and its mode, but never a set-user-ID or set-group-ID bit on a file whose owner
// or group differs from the old one's; all of it is set at CloseOutputs, after the
// last write, which would clear a set-ID bit. An output whose old file is gone by
// then, or is no longer a regular file (a FIFO or a socket put under its name), is
// given what a new file gets.
//
// Outputs that are not regular files (pipes, FIFOs, terminals, /dev/null) are written
// directly. An output that is the process's own standard output or standard error
// (the same file as descriptor 1 or 2, /dev/stdout or the file that `>>` appends to)
// is written through that descriptor: never reopened, truncated or renamed; one that
// names a standard stream the run was started without is refused.
//
// The jobs this rests on have files of their own beside it: the list of what a failure
// removes and the stop signals (discardlist.h), names and standard streams
// (outputnames.h), what the file system says of a name (filefacts.h), modes and ACLs
// (filemodes.h), temporary files (tempfiles.h), the copy in place (inplacecopy.h) and
// scratch files (scratchfiles.h).

#include <cstdio>
#include <string>
#include <sys/stat.h>

void StageOutputs(bool On);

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
// room made sure of.
void CloseOutputs();

// Puts every output in place, the copies in place first, then the renames, each in
// the order the outputs were created, and removes any scratch file left. Call after CloseOutputs and HoldStopSignals.
void CommitOutputs();
