#pragma once

// The owner, mode and ACL an output's new file gets. A new file gets what creating it
// there gives (the umask, or the directory's default ACL). A replacing file keeps the
// old file's owner and group where the run may set them, its access ACL and its mode,
// but never a set-user-ID or set-group-ID bit on a file whose owner or group differs
// from the old one's. They are given after the last write, which would clear a set-ID
// bit.

#include <string>
#include <sys/stat.h>

// The umask of the run, read once at its start (reading it means setting it).
void NoteRunUmask();

// The mode that a file created with mode 0666 in Dir gets. Where the directory has a
// default ACL the kernel ignores the umask and makes the file's ACL of the default
// one, each class limited to rw-; the group class is the mask where there is one.
mode_t CreationMode(const std::string &Dir);

// A file fd just made in Dir with mode Asked, which the kernel was to narrow by the
// umask: kernels before that was fixed did not for unnamed files (O_TMPFILE) on file
// systems without POSIX ACLs. Where the directory has no default ACL (which sets the
// mode instead), a mode wider than Asked less the umask is narrowed to it.
void NarrowCreatedMode(int fd, const std::string &Dir, mode_t Asked);

// What a replacing file takes from the file it replaces.
struct KeptModes
{
	uid_t Uid = 0;
	gid_t Gid = 0;
	mode_t Mode = 0;
	bool HadAcl = false;
	// The access ACL attribute's bytes.
	std::string Acl;
};

// Reads them from Path, whose stat is st.
void ReadKeptModes(const std::string &Path, const struct stat &st, KeptModes &k);

// Gives the file fd the owner and group of k where the run may set them, its access
// ACL (or none, whatever the directory's default ACL gave), then its mode, with a
// set-ID bit only where the owner and group are the old ones.
void GiveKeptModes(int fd, const KeptModes &k);
