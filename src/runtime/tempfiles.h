#pragma once

// The temporary file that holds an output's new content until the run commits.
//
// Where the file system allows, it has no name (O_TMPFILE) until the commit links it
// in, so that even a run killed by SIGKILL leaves nothing; elsewhere, and for every
// output of a run past its 64th (each unnamed file keeps a descriptor open), it is a
// hidden name beside its final file. Every hidden name, made at the open or linked at
// the end, has one form: `.NAME.tmp-SUFFIX`, listed for removal on failure.

#include <string>
#include <sys/types.h>

#include "runtime/discardlist.h"

struct TempFile
{
	// The directory that holds it.
	std::string Dir;
	// Its hidden name and slot; "" and NO_SLOT while it has none.
	std::string Name;
	unsigned Slot = NO_SLOT;
	// The descriptor that keeps an unnamed file, else -1.
	int KeptFd = -1;

	bool Unnamed() const { return Name.empty(); }
	// The name by which a later step of the run opens it to read what was written.
	std::string WrittenName() const;
	// The size of what was written to it, or -1.
	off_t WrittenSize() const;
};

// The hidden name in Dir (text up to its last '/', or "") for the final file Base:
// the base cut so that the dot and the suffix fit within the usual limit on a name.
std::string HiddenName(const std::string &Dir, const std::string &Base, const std::string &Suffix);

// A temporary file in Dir for the final file Base, its descriptor, or -1 with e set
// when neither form can be made. An unnamed file is made with Mode (the umask or the
// directory's default ACL applied, as on any creation); a named one is 0600 until its
// close sets its mode. Caller holds the stop signals and the outputs' lock.
int MakeTempFile(const std::string &Dir, const std::string &Base, TempFile &t, int &e,
  mode_t Mode = 0600);

// A temporary file for an output whose content will be copied in place: in --tmpdir
// (when given), TMPDIR or /tmp, readable by the run's user alone. -1 where none can
// be made.
int MakeTempElsewhere(const std::string &Base, TempFile &t);

// Gives the unnamed file t its hidden name beside Final, listed for removal. Returns
// 0, or the errno of the failed link.
int LinkHidden(TempFile &t, const std::string &Final);

// Closes the descriptor of an unnamed file once the run is done with it.
void ReleaseTempFile(TempFile &t);
