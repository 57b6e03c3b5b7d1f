// Preloaded into a program under test, this makes statx answer as an emulator such
// as qemu-user or an older kernel does: a mount id of 0 (with the mask still saying
// it is there) and no word on whether a file is the root of a mount. The program must
// then find a mount point some other way.

#include <cstdint>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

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
