// Output files that take their final name only when the whole run succeeds,
// so an interrupted or failed run never leaves one cut short.
//
// A regular file (or a new name) is written to a temporary file in the
// directory of its final file and renamed onto it by CommitOutputs. Where the
// file system allows, the temporary file has no name at all until then, so
// not even SIGKILL leaves anything behind. Anything that is not a regular file
// (a FIFO, a pipe, a terminal, /dev/null, /dev/stdout) is written directly.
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
    // and this run may not write it: that is found out before any work.
    bool Open(const char *path);

    // Writes out and closes the stream. False, with m_Errno, when any write
    // failed. The final name is not touched yet: CommitOutputs does that.
    bool Close();

private:
    int m_Slot = -1;
};

// Puts every closed output under its final name. From here to the end of the
// process the stop signals are blocked, so a run that gets here ends as a
// success with all its outputs new. False, with the output's name and the
// reason, when one cannot be put in place.
bool CommitOutputs(std::string *failedPath, int *err);

// Removes the temporary files of the outputs not committed yet. Safe in a
// signal handler; Die calls it before the run ends.
void RemoveTemporaryOutputs();

// Whether temporary files may be unnamed (O_TMPFILE). On by default; the unit
// tests turn it off to reach the named temporaries other file systems get.
void UseUnnamedTemporaries(bool use);
