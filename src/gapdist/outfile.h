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
// user's file in a sticky directory, a directory the run may not write) gets
// the new content copied into it instead, keeping its inode. Every step of the
// commit that can fail is done before the first output takes its name: the
// temporary files are linked to their names, and the files written in place
// are opened and room for their new size is reserved.
//
// A new output gets the mode and ACL that creating it in its directory gives.
// A replacing file gets the old one's owner and group as far as this process
// may set them, its access ACL and its mode, but never a set-ID bit under an
// owner or group other than the one it was set for; they are set after the
// last write, which would clear a set-user-ID bit.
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

    // Writes out and closes the stream, then gives the file its owner, ACL and
    // mode. False, with m_Errno, when any write failed. The final name is not
    // touched yet: CommitOutputs does that.
    bool Close();

private:
    int m_Slot = -1;
};

// What CommitOutputs gives as the reason when a file to be written in place is
// no longer the file Open found under its name.
constexpr int OUTPUT_SWAPPED = -1;

// Puts every closed output under its final name. First every output is made
// ready (what can fail fails here, with no output touched yet); from then to
// the end of the process the stop signals are blocked, and the outputs are
// renamed or copied in place. False, with the output's name and the reason (an
// errno or OUTPUT_SWAPPED), when one cannot be put in place: then no output is
// replaced, unless a rename or write failed after the first output took its
// name (an I/O error, a file system turned read-only).
bool CommitOutputs(std::string *failedPath, int *err);

// Whether an output named out would destroy or mix with the file named other:
// the same device and inode when both exist (through links of both kinds),
// else the same name once symbolic links and directories are resolved.
// Devices (a terminal, /dev/null) never count; FIFOs and sockets only between
// two outputs (betweenOutputs), where their blocks would mix.
bool SameFile(const char *out, const char *other, bool betweenOutputs);

// Removes the temporary files of the outputs not committed yet. Safe in a
// signal handler; Die calls it before the run ends.
void RemoveTemporaryOutputs();

// Whether temporary files may be unnamed (O_TMPFILE). On by default; the unit
// tests turn it off to reach the named temporaries other file systems get.
void UseUnnamedTemporaries(bool use);
