#pragma once

// Scratch files (a sort's splits): made with O_EXCL under names that carry the run's
// tag, written where they are and deleted by their command; a failed or stopped run
// removes those still there, and the commit of a run's outputs any left.

#include <string>
#include <sys/stat.h>

// Creates a scratch file with O_EXCL (a file already there belongs to someone else:
// it is neither truncated nor, later, deleted) and lists it for removal on failure.
int CreateScratchFd(const std::string &Name);
void DeleteScratchFile(const std::string &Name);
// The name of the listed scratch file that is the same file as st, or "".
std::string FindScratchFile(const struct stat &st);
// Deletes every scratch file still there (a command deletes its own; any left are
// only scratch).
void DeleteScratchFiles();
