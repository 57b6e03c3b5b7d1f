// Preloaded into a program under test, this makes statx answer as an emulator such
// as qemu-user or an older kernel does: a mount id of 0 (with the mask still saying
// it is there) and no word on whether a file is the root of a mount. The program must
// then find a mount point some other way. Where STATX_SHIM_MOUNTINFO_LOG names a file,
// every open of the mount table appends a line to it, so that a test can count them.

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x2000
#endif

extern "C" int statx(int Dir, const char *Path, int Flags, unsigned Mask, struct statx *Buffer)
{
	typedef int (*StatxFn)(int, const char *, int, unsigned, struct statx *);
	static const StatxFn Real = reinterpret_cast<StatxFn>(dlsym(RTLD_NEXT, "statx"));
	const int r = Real(Dir, Path, Flags, Mask, Buffer);
	if (r == 0)
	{
#ifdef STATX_MNT_ID
		Buffer->stx_mnt_id = 0;
#endif
		Buffer->stx_attributes_mask &= ~uint64_t(STATX_ATTR_MOUNT_ROOT);
		Buffer->stx_attributes &= ~uint64_t(STATX_ATTR_MOUNT_ROOT);
	}
	return r;
}

namespace
{

void NoteOpen(const char *Path)
{
	static const char *const Log = getenv("STATX_SHIM_MOUNTINFO_LOG");
	if (Log == nullptr || Path == nullptr || strcmp(Path, "/proc/self/mountinfo") != 0)
		return;
	const int fd = int(syscall(SYS_openat, AT_FDCWD, Log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
	if (fd < 0)
		return;
	if (write(fd, "mountinfo\n", 10) != 10)
	{
	}
	close(fd);
}

// The mode argument, where the flags say there is one.
mode_t ModeOf(int Flags, va_list Args)
{
	return ((Flags & O_CREAT) != 0 || (Flags & O_TMPFILE) == O_TMPFILE) ? mode_t(va_arg(Args, int)) : 0;
}

} // namespace

// With 64-bit file offsets, as the programs are built, this is open64.
extern "C" int open(const char *Path, int Flags, ...)
{
	va_list Args;
	va_start(Args, Flags);
	const mode_t Mode = ModeOf(Flags, Args);
	va_end(Args);
	NoteOpen(Path);
	return int(syscall(SYS_openat, AT_FDCWD, Path, Flags, Mode));
}
