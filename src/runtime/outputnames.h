#pragma once

// Names as outputs see them: the file a name writes to once its symlinks are followed,
// the standard streams a name may stand for, the directory a prefix makes files in,
// the run's tag that its own file names carry, and the message of a name that cannot
// be created.

#include <string>
#include <sys/stat.h>

// Text up to and with the last '/', or "" for a name in the current directory.
std::string DirPart(const std::string &Path);

// The directory in which a file name or a prefix creates files: its text up to and
// with the last '/', or "." when it has none.
std::string GetPrefixDir(const std::string &Prefix);

// Follows the symlinks of Name; Loop is set when they never end (the limit is the
// system's own on links in one lookup). ClosedStd is set when one of the names passed
// through is a standard stream that the run was started without.
std::string FollowLinks(const std::string &Name, bool &Loop, bool &ClosedStd);

// The file a name writes to: symlinks followed (a relative target from the link's
// directory), then, since an output is mostly a file not made yet, the longest
// existing directory resolved, so that "o.px", "./o.px" and a link to o.px are one
// name. Names that cannot be resolved are returned as they are.
std::string CanonicalOutputName(const std::string &Name);

// The name under /proc by which this process reaches its descriptor fd.
std::string ProcFdName(int fd);

// Whether st is the file behind descriptor 1 or 2: the descriptor, or -1.
int StdStreamFd(const struct stat &st);

// Descriptors 0, 1 and 2 that are closed get /dev/null, so that no file opened by the
// run takes the place of a standard stream (and the progress line is not written
// into an output); they are remembered as closed.
void OpenClosedStdStreams();

// A word no other run uses, for the names of this run's hidden and scratch files.
const std::string &GetRunTag();
void SetRunTagForTest(const std::string &Tag);

// The one message of a file that cannot be created: "Cannot create NAME, errno=E TEXT".
[[noreturn]] void DieCannotCreate(const std::string &Name, int e);
