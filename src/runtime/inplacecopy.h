#pragma once

// The copy in place: where an output's file cannot be renamed over (a bind-mounted
// file, another user's file in a sticky directory, a directory the run cannot write),
// its new content is copied into the old file, which keeps its inode, owner, mode and
// ACL. The old file is opened, and its room reserved, before any output of the run
// takes its name; the copy itself is the commit's.

#include <string>
#include <sys/types.h>

struct InPlaceTarget
{
	// The output's name as given, for messages, and the file it writes to.
	std::string Name;
	std::string Final;
	// The file that Final named when the output was opened (else none was there).
	bool HadFinal = false;
	dev_t Dev = 0;
	ino_t Ino = 0;
	// The old file opened for writing, else -1.
	int Fd = -1;
};

// Opens the file the content is to be copied into and makes room there for Size bytes
// beyond what it holds, where the file system can, so that the copy does not run out
// of space half way; once (a later call finds it open). Returns errno, 0 on success. A
// file that is not the one the output named when it was opened (swapped in since, or
// made since where there was none) ends the run: the run's content is not for it.
int OpenInPlace(InPlaceTarget &t, off_t Size);

// Copies Size bytes from From over the old file, opening it first where that is not
// done yet. Ends the run when anything fails.
void CopyInPlace(InPlaceTarget &t, int From, off_t Size);
