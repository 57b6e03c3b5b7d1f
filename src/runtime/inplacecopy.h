#pragma once

// The copy in place: where an output's file cannot be renamed over (a bind-mounted
// file, another user's file in a sticky directory, a directory the run cannot write,
// or one that takes no removal), its new content is copied into the old file, which
// keeps its inode, owner, mode and ACL. The old file is opened, and its room found,
// before any output of the run takes its name; the copy itself is the commit's.
//
// Room: fallocate reserves it beyond what the file holds, under a write lease (the
// run's own file that no other process has open), which also lets the modification
// time that fallocate moves be put back before any other process can see it. Where
// no lease is granted, or the file system has no fallocate, nothing is reserved: the
// free space is compared with what the copy adds (on a file system that writes
// overwritten blocks anew, btrfs, ZFS and bcachefs, with its whole new size, reserved
// or not). What the run's copies take from one file system's free space, or one
// pool's (btrfs subvolumes, ZFS datasets), is added up, and only the space the run's
// user may use counts. Room reserved past the old end is given back when the run
// fails before the copy, where the file is still as the reservation left it.

#include <string>
#include <sys/types.h>
#include <time.h>

#include "runtime/discardlist.h"

struct InPlaceTarget
{
	// The output's name as given, for messages, and the file it writes to.
	std::string Name;
	std::string Final;
	// The file that Final named when the output was opened (else none was there).
	bool HadFinal = false;
	dev_t Dev = 0;
	ino_t Ino = 0;
	// The old file opened for writing, else -1, with what it was when opened.
	int Fd = -1;
	blkcnt_t OldBlocks = 0;
	mode_t OldMode = 0;
	// The size of the content that room was made for when it was opened.
	off_t NewSize = 0;
	// The room reserved past its end, listed to be given back on failure.
	unsigned RoomSlot = NO_SLOT;
};

// Opens the file the content is to be copied into and makes sure of room there for
// Size bytes, so that the copy does not run out of space half way; once (a later call
// finds it open). Returns errno (ENOSPC where the room is not there), 0 on success. A
// file that is not the one the output named when it was opened (swapped in since,
// made since where there was none, a FIFO put there) ends the run: the run's content
// is not for it. Never blocks on a FIFO. A lease on the file is waited for until its
// holder lets go or the system breaks it, with the stop signals let through meanwhile
// unless they are held for good. The calls of one run are made one at a time, with the
// stop signals held.
int OpenInPlace(InPlaceTarget &t, off_t Size);

// Copies Size bytes from From over the old file, opening it first where that is not
// done yet, and puts back a set-ID bit that the write cleared. Ends the run when
// anything fails, or when another file has taken the name by the end of the copy (the
// result is then not under it).
void CopyInPlace(InPlaceTarget &t, int From, off_t Size);
