#include "runtime/inplacecopy.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/myutils.h"

namespace
{

[[noreturn]] void DieInPlace(const InPlaceTarget &t, int e)
{
	Die("Cannot write %s in place, errno=%d %s", t.Name.c_str(), e, strerror(e));
}

} // namespace

int OpenInPlace(InPlaceTarget &t, off_t Size)
{
	if (t.Fd >= 0)
		return 0;
	// No O_CREAT on a file that is there: in a sticky directory the system may refuse
	// that on another user's file that the run may well write.
	t.Fd = t.HadFinal ? open(t.Final.c_str(), O_WRONLY | O_CLOEXEC) :
	  open(t.Final.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
	if (t.Fd < 0 && (t.HadFinal || errno != EEXIST))
		return errno;
	struct stat st;
	if (t.Fd < 0 || (t.HadFinal && (fstat(t.Fd, &st) != 0 || st.st_dev != t.Dev || st.st_ino != t.Ino)))
	{
		if (t.Fd >= 0)
			close(t.Fd);
		t.Fd = -1;
		Die("Cannot write %s in place: another file has taken its name since the run opened it",
		  t.Name.c_str());
	}
#if defined(FALLOC_FL_KEEP_SIZE)
	if (Size > 0 && fallocate(t.Fd, FALLOC_FL_KEEP_SIZE, 0, Size) != 0 &&
	  (errno == ENOSPC || errno == EDQUOT))
		return errno;
#else
	(void) Size;
#endif
	return 0;
}

void CopyInPlace(InPlaceTarget &t, int From, off_t Size)
{
	const int e = OpenInPlace(t, Size);
	if (e != 0)
		DieInPlace(t, e);
	std::vector<char> Buffer(1 << 20);
	off_t Pos = 0;
	while (Pos < Size)
	{
		const ssize_t n = pread(From, Buffer.data(), Buffer.size(), Pos);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			DieInPlace(t, n < 0 ? errno : EIO);
		for (ssize_t Done = 0; Done < n; )
		{
			const ssize_t w = pwrite(t.Fd, Buffer.data() + Done, size_t(n - Done), Pos + Done);
			if (w < 0 && errno == EINTR)
				continue;
			if (w <= 0)
				DieInPlace(t, w < 0 ? errno : EIO);
			Done += w;
		}
		Pos += n;
	}
	if (ftruncate(t.Fd, Size) != 0)
		DieInPlace(t, errno);
	const int Fd = t.Fd;
	t.Fd = -1;
	if (close(Fd) != 0)
		DieInPlace(t, errno);
}
