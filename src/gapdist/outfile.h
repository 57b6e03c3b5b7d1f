// Output files that take their final name only when the whole run succeeds,
// so an interrupted or failed run never leaves one cut short.
//
// A regular file (or a new name) is written to a temporary file in the
// directory of its final file and renamed onto it by CommitOutputs. Where the
// file system allows, the temporary file has no name at all until then, so
// not even SIGKILL leaves anything behind. Anything that is not a regular file
// (a FIFO, a pipe, a terminal, /dev/null, /dev/stdout) is written directly.
//
// A final file that cannot be replaced by a rename (a mount point, another
// user's file in a sticky directory, a directory the run may not write or
// that is append-only or immutable) gets the new content copied into it
// instead, keeping its inode. Every step of the commit that can fail is done
// before the first output takes its name: every final name is looked at
// again, the temporary files are linked to their names, and the files written
// in place are opened (a lease another process holds on one is waited out by
// an open that holds the file for writing until the holder lets go or the
// system breaks the lease; a stop signal ends the wait) and room for their new
// size is reserved where no other process has the file open, its modification
// time kept (elsewhere, and where the file system reserves none, the room is
// found in the free space this process may use, what all the copies drawing on
// one pool need added up: a file system, or the volumes sharing one). A failed
// run gives the reserved room back only where the file is still as the
// reservation found it: what another process wrote there since stays. The
// copies in place come before the renames, and each one's name is looked at
// again after it. In an append-only or immutable directory no hidden name is
// ever made: a new output's unnamed file is linked straight to its name. A
// hidden name keeps the first 200 bytes of the final base name at most.
// Where no temporary file can be made at all, an old file is written in place
// from the start, with a warning that a failed run leaves it cut.
//
// A new output gets the mode and ACL that creating it in its directory gives,
// as does one whose old file is gone by the end of the run or is no longer a
// regular file (a FIFO or a socket put under its name). A replacing file
// gets the owner and group of the file under its name at the end of the run
// as far as this process may set them, its access ACL and its mode, but never
// a set-ID bit when its owner or group differs from the old one's; they are
// set after the last write, which would clear a set-user-ID bit.
#pragma once

#include <cstdio>
#include <string>

// Lets SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ and SIGXCPU remove
// the temporary files before they end the run as they would have; a signal
// ignored when the program started stays ignored. Call once, before Open.
void InstallStopSignalCleanup();

class OutFile {
public:
    FILE *m_File = nullptr; // the stream to write, null until Open succeeds
    int m_Errno = 0;        // why Open or Close failed

    OutFile() = default;
    ~OutFile();
    OutFile(const OutFile &) = delete;
    OutFile &operator=(const OutFile &) = delete;

    // False, with m_Errno, when the file cannot be created, or when it exists
    // and this run may not write it (append-only and immutable files
    // included): that is found out before any work.
    bool Open(const char *path);

    // Writes out and closes the stream. False, with m_Errno, when any write
    // failed. The final name is not touched yet: CommitOutputs does that.
    bool Close();

private:
    int m_Slot = -1;
};

// What CommitOutputs gives as the reason when a file to be written in place is
// no longer the file Open found under its name, or a file the rename cannot
// replace was put under a new output's name.
constexpr int OUTPUT_SWAPPED = -1;
// ... when another file took the name of a file written in place during the
// copy: the new content is in a file no name leads to.
constexpr int OUTPUT_TAKEN = -2;
// ... when the directory of a named temporary file (tempPath) was made
// append-only or immutable, so that it can be neither renamed nor removed.
constexpr int OUTPUT_STRANDED = -3;

// Puts every closed output under its final name. First every output is made
// ready (what can fail fails here, with no output touched yet); from then to
// the end of the process the stop signals are blocked, and the outputs are
// copied in place, then renamed. False, with the output's name and the reason
// (an errno or one of the codes above; with OUTPUT_STRANDED the temporary
// file's name in tempPath), when one cannot be put in place: then no output
// is replaced, unless a copy or rename failed after the first output took its
// name (an I/O error, a file system turned read-only).
bool CommitOutputs(std::string *failedPath, int *err, std::string *tempPath = nullptr);

// Whether an output named out would destroy or mix with the file named other:
// the same device and inode when both exist (through links of both kinds),
// else the same name once symbolic links and directories are resolved.
// Devices (a terminal, /dev/null) never count; FIFOs and sockets only between
// two outputs (betweenOutputs), where their blocks would mix.
bool SameFile(const char *out, const char *other, bool betweenOutputs);

// Removes the temporary files of the outputs not committed yet, and gives
// back the room reserved in the files to be written in place. Safe in a
// signal handler; Die calls it before the run ends.
void RemoveTemporaryOutputs();

// Whether the mount table's text (as /proc/self/mountinfo gives it) lists
// path as a mount point, for kernels whose statx does not tell a mount's root.
bool MountInfoHasMountPoint(const std::string &mountInfo, const std::string &path);

// Whether temporary files may be unnamed (O_TMPFILE). On by default; the unit
// tests turn it off to reach the named temporaries other file systems get.
void UseUnnamedTemporaries(bool use);
