// Preloaded into a program under test, this makes every file opened with O_TMPFILE
// take the mode the call asked for, untouched by the umask: what kernels did before
// the umask was applied to such files on file systems without POSIX ACLs. The
// program must then narrow the mode itself.

// Each entry point below is defined under its own name, so the headers must not
// rename open to open64.
#undef _FILE_OFFSET_BITS

#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{

// Whether the flags ask for an unnamed file (O_TMPFILE carries O_DIRECTORY in it).
bool AsksTmpFile(int Flags)
{
	return (Flags & O_TMPFILE) == O_TMPFILE;
}

int Widen(int fd, int Flags, mode_t Mode)
{
	if (fd >= 0 && AsksTmpFile(Flags))
		(void) fchmod(fd, Mode & 07777);
	return fd;
}

template<typename Fn> Fn Next(const char *Name)
{
	return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, Name));
}

mode_t ModeArg(int Flags, va_list &Args)
{
	return (Flags & O_CREAT) != 0 || AsksTmpFile(Flags) ? mode_t(va_arg(Args, unsigned)) : 0;
}

typedef int (*OpenFn)(const char *, int, ...);
typedef int (*OpenAtFn)(int, const char *, int, ...);

} // namespace

extern "C"
{

int open(const char *Path, int Flags, ...)
{
	va_list Args;
	va_start(Args, Flags);
	const mode_t Mode = ModeArg(Flags, Args);
	va_end(Args);
	static const OpenFn Real = Next<OpenFn>("open");
	return Widen(Real(Path, Flags, Mode), Flags, Mode);
}

int open64(const char *Path, int Flags, ...)
{
	va_list Args;
	va_start(Args, Flags);
	const mode_t Mode = ModeArg(Flags, Args);
	va_end(Args);
	static const OpenFn Real = Next<OpenFn>("open64");
	return Widen(Real(Path, Flags, Mode), Flags, Mode);
}

int openat(int Dir, const char *Path, int Flags, ...)
{
	va_list Args;
	va_start(Args, Flags);
	const mode_t Mode = ModeArg(Flags, Args);
	va_end(Args);
	static const OpenAtFn Real = Next<OpenAtFn>("openat");
	return Widen(Real(Dir, Path, Flags, Mode), Flags, Mode);
}

int openat64(int Dir, const char *Path, int Flags, ...)
{
	va_list Args;
	va_start(Args, Flags);
	const mode_t Mode = ModeArg(Flags, Args);
	va_end(Args);
	static const OpenAtFn Real = Next<OpenAtFn>("openat64");
	return Widen(Real(Dir, Path, Flags, Mode), Flags, Mode);
}

} // extern "C"
