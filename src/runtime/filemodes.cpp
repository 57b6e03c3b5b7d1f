/*
 * Reads the run's umask once and works out a new file's mode from it or from the directory's
 * default ACL. It also narrows a created file's mode that came out too wide, and gives a replacing
 * file the owner, group, access ACL and mode read earlier from the old one. NoteRunUmask must run
 * before the mode functions, and ReadKeptModes before GiveKeptModes.
 */
#include "runtime/filemodes.h"

#include <cerrno>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{

// Stays 022 until NoteRunUmask reads the real umask.
mode_t g_Umask = 022;

const char ACL_ACCESS[] = "system.posix_acl_access";
const char ACL_DEFAULT[] = "system.posix_acl_default";

// The extended attribute Name of Path, or false where it has none.
bool GetAttribute(const std::string &Path, const char *Name, std::string &Value)
{
	char Buffer[512];
	ssize_t n = getxattr(Path.c_str(), Name, Buffer, sizeof(Buffer));
	if (n >= 0)
	{
		Value.assign(Buffer, size_t(n));
		return true;
	}
	// Larger than the buffer: ask its size (it may change between the calls).
	for (unsigned Try = 0; Try < 3 && errno == ERANGE; ++Try)
	{
		n = getxattr(Path.c_str(), Name, nullptr, 0);
		if (n < 0)
			return false;
		Value.resize(size_t(n) + 1);
		n = getxattr(Path.c_str(), Name, &Value[0], Value.size());
		if (n >= 0)
		{
			Value.resize(size_t(n));
			return true;
		}
	}
	return false;
}

} // namespace

void NoteRunUmask()
{
	// Setting the umask is the only way to read it, so the old value is put straight back.
	const mode_t Old = umask(0);
	umask(Old);
	g_Umask = Old;
}

mode_t CreationMode(const std::string &Dir)
{
	std::string Acl;
	const mode_t Plain = 0666 & ~g_Umask;
	// Version 2 in four little-endian bytes, then entries of tag, perm (16 bits each)
	// and id (32 bits).
	if (!GetAttribute(Dir, ACL_DEFAULT, Acl) || Acl.size() < 4 || (Acl.size() - 4)%8 != 0 ||
	  Acl.compare(0, 4, std::string("\x02\0\0\0", 4)) != 0)
		return Plain;
	int User = -1, Group = -1, Mask = -1, Other = -1;
	for (size_t i = 4; i < Acl.size(); i += 8)
	{
		const unsigned Tag = unsigned((unsigned char) Acl[i]) | unsigned((unsigned char) Acl[i + 1]) << 8;
		const int Perm = int((unsigned char) Acl[i + 2] & 7);
		if (Tag == 0x01)
			User = Perm;
		else if (Tag == 0x04)
			Group = Perm;
		else if (Tag == 0x10)
			Mask = Perm;
		else if (Tag == 0x20)
			Other = Perm;
	}
	if (User < 0 || Group < 0 || Other < 0)
		return Plain;
	const int Middle = (Mask >= 0) ? Mask : Group;
	// Each class drops execute, e.g. User 7, mask 5, Other 5 gives 0600|040|04 = 0644.
	return mode_t(((User & 6) << 6) | ((Middle & 6) << 3) | (Other & 6));
}

void NarrowCreatedMode(int fd, const std::string &Dir, mode_t Asked)
{
	const mode_t Plain = Asked & ~g_Umask;
	struct stat st;
	// Nothing to do unless the file has a bit outside Plain, e.g. 0644 against Asked 0600.
	if (fstat(fd, &st) != 0 || (st.st_mode & 07777 & ~Plain) == 0)
		return;
	std::string Acl;
	if (!GetAttribute(Dir, ACL_DEFAULT, Acl))
		(void) fchmod(fd, Plain);
}

void ReadKeptModes(const std::string &Path, const struct stat &st, KeptModes &k)
{
	k.Uid = st.st_uid;
	k.Gid = st.st_gid;
	k.Mode = st.st_mode;
	k.HadAcl = GetAttribute(Path, ACL_ACCESS, k.Acl);
}

void GiveKeptModes(int fd, const KeptModes &k)
{
	// Where the owner cannot be set, the group alone may still be.
	if (fchown(fd, k.Uid, k.Gid) != 0)
		(void) fchown(fd, uid_t(-1), k.Gid);
	if (k.HadAcl)
		(void) fsetxattr(fd, ACL_ACCESS, k.Acl.data(), k.Acl.size(), 0);
	else
		(void) fremovexattr(fd, ACL_ACCESS);
	mode_t Mode = k.Mode & 07777;
	struct stat Now;
	// If the owner or group did not take, set-ID bits are dropped; the chmod comes last, since
	// chown may clear them.
	if (fstat(fd, &Now) != 0 || Now.st_uid != k.Uid || Now.st_gid != k.Gid)
		Mode &= ~mode_t(S_ISUID | S_ISGID);
	(void) fchmod(fd, Mode);
}
