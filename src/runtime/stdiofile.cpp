/*
 * Wraps stdio for the run's inputs, outputs and scratch files, so that every failure ends the run
 * with a message naming the file. Streams are tracked by descriptor in three tables: buffer, name
 * and first write errno. Opening fills the buffer and name, NoteStdioWriteError fills the errno,
 * and CloseStdioFile reads and clears all three, so a reused descriptor number starts fresh.
 * Inputs go through OpenInput, which may substitute the file holding what this run already wrote
 * to that output name. Write failures pass through EndIfBrokenPipe before Die.
 */
#include "runtime/discardlist.h"
#include "runtime/myutils.h"
#include "runtime/outputfiles.h"
#include "runtime/outputnames.h"
#include "runtime/scratchfiles.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Descriptors at or above MAX_BUFFERED_FD keep stdio's own buffering and get no name or error
// slot.
static const unsigned STDIO_BUFFER_BYTES = 32000;
static const int MAX_BUFFERED_FD = 256;
static char *g_StdioBuffers[MAX_BUFFERED_FD];

// This runs right after each open and before any read or write, since setvbuf applies only to a
// stream with no I/O yet. A descriptor's buffer is allocated once and reused until a successful
// CloseStdioFile frees it.
static void SetStdioBuffer(FILE *f)
{
	int fd = fileno(f);
	if (fd < 0 || fd >= MAX_BUFFERED_FD)
		return;
	if (g_StdioBuffers[fd] == nullptr)
		g_StdioBuffers[fd] = (char *) myalloc(STDIO_BUFFER_BYTES, ALLOC_myutils);
	setvbuf(f, g_StdioBuffers[fd], _IOFBF, STDIO_BUFFER_BYTES);
}

// The name each open stream was opened under, by descriptor, so that a failure found
// far from the open can say which file it was.
static std::string g_StdioNames[MAX_BUFFERED_FD];
// The errno of the first failed write on each descriptor, kept for the report at
// close, since by then errno has long been overwritten.
static int g_StdioWriteErrnos[MAX_BUFFERED_FD];

// Only the first errno is kept; later ones on the same descriptor are ignored until the slot is
// taken at close.
void NoteStdioWriteError(FILE *f, int e)
{
	int fd = (f == nullptr ? -1 : fileno(f));
	if (fd >= 0 && fd < MAX_BUFFERED_FD && g_StdioWriteErrnos[fd] == 0)
		g_StdioWriteErrnos[fd] = e;
}

// Returns the slot and clears it, so each error is reported once.
static int TakeStdioWriteError(int fd)
{
	if (fd < 0 || fd >= MAX_BUFFERED_FD)
		return 0;
	int e = g_StdioWriteErrnos[fd];
	g_StdioWriteErrnos[fd] = 0;
	return e;
}

static void SetStdioName(FILE *f, const std::string &FileName)
{
	int fd = fileno(f);
	if (fd >= 0 && fd < MAX_BUFFERED_FD)
		g_StdioNames[fd] = FileName;
}

// The standard streams are named by identity before the table is consulted; a null or untracked
// stream gives, for example, "file descriptor -1".
std::string GetStdioFileName(FILE *f)
{
	if (f == stdin)
		return "standard input";
	if (f == stdout)
		return "standard output";
	if (f == stderr)
		return "standard error";
	int fd = (f == nullptr ? -1 : fileno(f));
	if (fd >= 0 && fd < MAX_BUFFERED_FD && !g_StdioNames[fd].empty())
		return g_StdioNames[fd];
	char Buffer[32];
	snprintf(Buffer, sizeof(Buffer), "file descriptor %d", fd);
	return Buffer;
}

bool HasStdioBuffer(int fd)
{
	return fd >= 0 && fd < MAX_BUFFERED_FD && g_StdioBuffers[fd] != nullptr;
}

// fopen of Name, or of the file that holds what this run wrote to the output Name, with
// the opened file's fstat in st; null with errno set when the open fails.
static FILE *OpenInput(const std::string &Name, struct stat &st)
{
	// Zeroed first so that, when fstat fails, the caller's S_ISDIR test sees mode 0 and not
	// leftover bytes.
	memset(&st, 0, sizeof(st));
	FILE *f = fopen(Name.c_str(), "rb");
	std::string Written;
	if (f != nullptr)
	{
		// The file as opened is kept unless fstat succeeds and FindWrittenOutput matches it; on a
		// match it is closed and the written file opened instead.
		if (fstat(fileno(f), &st) != 0 || !FindWrittenOutput(Name, &st, Written))
			return f;
		fclose(f);
	}
	else
	{
		const int e = errno;
		// A name that does not exist yet may still be an output this run wrote. Any other error is
		// returned with its errno, restored because the lookup may overwrite it.
		if (e != ENOENT || !FindWrittenOutput(Name, nullptr, Written))
		{
			errno = e;
			return nullptr;
		}
	}
	f = fopen(Written.c_str(), "rb");
	if (f != nullptr && fstat(fileno(f), &st) != 0)
		memset(&st, 0, sizeof(st));
	return f;
}

FILE *OpenStdioFile(const std::string &FileName)
{
	struct stat st;
	FILE *f = OpenInput(FileName, st);
	if (f == nullptr)
	{
		int e = errno;
		// EFBIG reports the width of off_t, for example "off_t=32 bits" where off_t is 4 bytes.
		if (e == EFBIG)
			Die("Cannot open '%s', file too big (off_t=%u bits)", FileName.c_str(),
			  unsigned(sizeof(off_t)*8));
		Die("Cannot open %s, errno=%d %s", FileName.c_str(), e, strerror(e));
	}
	// A directory opens for reading, and fails only at the first read with a message
	// that names no file.
	if (S_ISDIR(st.st_mode))
	{
		fclose(f);
		Die("Cannot open %s, is a directory", FileName.c_str());
	}
	SetStdioBuffer(f);
	SetStdioName(f, FileName);
	return f;
}

static FILE *NameNewStream(FILE *f, const std::string &FileName)
{
	SetStdioBuffer(f);
	SetStdioName(f, FileName);
	return f;
}

FILE *CreateStdioFile(const std::string &FileName, bool InPlace)
{
	// The stream is named by GetOutputLabel, which need not be FileName.
	FILE *f = CreateOutputFile(FileName, InPlace);
	return NameNewStream(f, GetOutputLabel(FileName, f));
}

FILE *CreateScratchStdioFile(const std::string &FileName)
{
	const int fd = CreateScratchFd(FileName);
	FILE *f = fdopen(fd, "wb");
	if (f == nullptr)
		DieCannotCreate(FileName, errno);
	return NameNewStream(f, FileName);
}

void CloseStdioFile(FILE *f)
{
	if (f == nullptr)
		return;
	// Called while f is still valid, before fclose frees it.
	NoteOutputClosed(f);
	int fd = fileno(f);
	// The stream is gone after fclose, so its address and name are written down before.
	char Addr[32];
	snprintf(Addr, sizeof(Addr), "%p", (void *) f);
	const std::string Name = GetStdioFileName(f);
	// A write that failed earlier leaves only the error flag, and the data still
	// buffered fails at the flush: either way the file is not what was written.
	errno = 0;
	int FlushRc = fflush(f);
	int e = errno;
	bool Failed = (FlushRc != 0 || ferror(f) != 0);
	int rc = fclose(f);
	// errno from the flush wins over errno from fclose, and the first errno noted by
	// NoteStdioWriteError wins over both.
	if (rc != 0 && e == 0)
		e = errno;
	const int First = TakeStdioWriteError(fd);
	if (First != 0)
		e = First;
	// The table entry is cleared even when Die follows; the message uses the name copied earlier.
	if (fd >= 0 && fd < MAX_BUFFERED_FD)
		g_StdioNames[fd].clear();
	if (rc != 0 || Failed)
	{
		EndIfBrokenPipe(e);
		// When fclose succeeded but a write had failed, EOF is shown as the return value.
		Die("fclose(%s)=%d\nWriting %s failed: %s", Addr, rc != 0 ? rc : EOF, Name.c_str(),
		  e != 0 ? strerror(e) : "write error");
	}
	// The buffer is freed only after fclose, since the stream uses it until then.
	if (fd >= 0 && fd < MAX_BUFFERED_FD && g_StdioBuffers[fd] != nullptr)
	{
		myfree(g_StdioBuffers[fd]);
		g_StdioBuffers[fd] = nullptr;
	}
}

// The first failed write on standard output, or errno: how the failure is told.
[[noreturn]] static void DieStdoutFailed(int e)
{
	const int First = TakeStdioWriteError(1);
	if (First != 0)
		e = First;
	EndIfBrokenPipe(e);
	Die("Writing standard output failed: %s", e != 0 ? strerror(e) : "write error");
}

void FlushStdout()
{
	errno = 0;
	const int FlushRc = fflush(stdout);
	const int e = errno;
	// ferror also catches a write that failed earlier and left only the error flag.
	if (FlushRc != 0 || ferror(stdout) != 0)
		DieStdoutFailed(e);
}

void CloseStdout()
{
	errno = 0;
	int FlushRc = fflush(stdout);
	int e = errno;
	bool Failed = (FlushRc != 0 || ferror(stdout) != 0);
	if (fclose(stdout) != 0)
	{
		Failed = true;
		if (e == 0)
			e = errno;
	}
	if (Failed)
		DieStdoutFailed(e);
	// On success, any error noted for descriptor 1 is dropped, so a later descriptor 1 does not
	// inherit it.
	TakeStdioWriteError(1);
}

void FlushStdioFile(FILE *f)
{
	errno = 0;
	int rc = fflush(f);
	// Only fflush's return value is checked here, not the error flag; earlier failures are
	// reported by CloseStdioFile.
	if (rc != 0)
	{
		int e = errno;
		EndIfBrokenPipe(e);
		const std::string Name = GetStdioFileName(f);
		Die("fflush(%p)=%d,\nWriting %s failed: %s", (void *) f, rc, Name.c_str(),
		  e != 0 ? strerror(e) : "write error");
	}
}

void LogStdioFileState(FILE *f)
{
	long Pos = ftell(f);
	// The seek to the current position only probes whether the stream can seek; its result is just
	// logged.
	long SeekRes = fseek(f, 0, SEEK_CUR);
	Log("FILE *     %p\n", (void *) f);
	Log("fileno     %d\n", fileno(f));
	Log("feof       %d\n", feof(f));
	Log("ferror     %d\n", ferror(f));
	Log("ftell      %ld\n", Pos);
	Log("fseek      %ld\n", SeekRes);
}

void ReadStdioFile(FILE *f, void *Buffer, unsigned Bytes)
{
	if (f == nullptr)
		Die("ReadStdioFile failed, f=NULL");
	size_t n = fread(Buffer, 1, Bytes, f);
	// Any short read dies, end of file included, so callers must ask only for bytes that exist.
	// Bytes 0 always succeeds.
	if (n != Bytes)
	{
		int e = errno;
		LogStdioFileState(f);
		Die("ReadStdioFile failed, attempted %d bytes, read %d bytes, errno=%d", int(Bytes), int(n), e);
	}
}

void WriteStdioFile(FILE *f, const void *Buffer, unsigned Bytes)
{
	if (f == nullptr)
		Die("WriteStdioFile failed, f=NULL");
	size_t n = fwrite(Buffer, 1, Bytes, f);
	if (n != Bytes)
	{
		int e = errno;
		EndIfBrokenPipe(e);
		LogStdioFileState(f);
		const std::string Name = GetStdioFileName(f);
		Die("WriteStdioFile failed, attempted %d bytes, wrote %d bytes, errno=%d\nWriting %s failed: %s",
		  int(Bytes), int(n), e, Name.c_str(), strerror(e));
	}
}

// A pipe or terminal has no positions: that is the user's to fix, and the file and why
// are all the message says. Any other failure also names the call that failed.
[[noreturn]] static void DieNotSeekable(FILE *f, const char *Format, int Value)
{
	int e = errno;
	const std::string Name = GetStdioFileName(f);
	if (e == ESPIPE)
		Die("%s is not a regular file (a pipe or terminal?): it must be a file that can be read from any position",
		  Name.c_str());
	char Msg[64];
	// Format must take exactly one int, such as "ftello=%d".
	snprintf(Msg, sizeof(Msg), Format, Value);
	Die("%s\n%s: %s", Msg, Name.c_str(), strerror(e));
}

void SetStdioFilePos(FILE *f, int64_t Pos)
{
	if (f == nullptr)
		Die("SetStdioFilePos failed, f=NULL");
	int Ok = fseeko(f, off_t(Pos), SEEK_SET);
	off_t NewPos = ftello(f);
	// Both the return value and the position reached are checked, so a seek that reports success
	// but lands elsewhere also dies.
	if (Ok != 0 || NewPos != Pos)
	{
		int e = errno;
		LogStdioFileState(f);
		const std::string Name = GetStdioFileName(f);
		Die("SetStdioFilePos(%d) failed, Ok=%d NewPos=%d\n%s: %s", int(uint32_t(Pos)), Ok,
		  int(uint32_t(NewPos)), Name.c_str(), e == ESPIPE ? "not a regular file (a pipe or terminal?)" : strerror(e));
	}
}

void ReadStdioFile(FILE *f, int64_t Pos, void *Buffer, unsigned Bytes)
{
	if (f == nullptr)
		Die("ReadStdioFile failed, f=NULL");
	SetStdioFilePos(f, Pos);
	ReadStdioFile(f, Buffer, Bytes);
}

void WriteStdioFile(FILE *f, int64_t Pos, const void *Buffer, unsigned Bytes)
{
	if (f == nullptr)
		Die("WriteStdioFile failed, f=NULL");
	SetStdioFilePos(f, Pos);
	WriteStdioFile(f, Buffer, Bytes);
}

int64_t GetStdioFilePos(FILE *f)
{
	off_t Pos = ftello(f);
	if (Pos < 0)
		DieNotSeekable(f, "ftello=%d", int(Pos));
	return int64_t(Pos);
}

int64_t GetFileSize(FILE *f)
{
	off_t CurrPos = ftello(f);
	if (CurrPos < 0)
		DieNotSeekable(f, "ftello=%d", int(CurrPos));
	if (fseeko(f, 0, SEEK_END) != 0)
		Die("fseek in GetFileSize");
	off_t Size = ftello(f);
	if (Size < 0)
		Die("ftello in GetFileSize");
	// The old position is restored through SetStdioFilePos, which dies if it cannot be reached.
	SetStdioFilePos(f, CurrPos);
	return int64_t(Size);
}

bool ReadLineStdioFile(FILE *f, std::string &Line)
{
	Line.clear();
	for (;;)
	{
		int c = getc(f);
		if (c == EOF)
		{
			if (!feof(f))
				Die("ReadLineStdioFile, errno=%d", errno);
			// At end of file, true is returned only for a last line that has text but no '\n'. A
			// read error dies.
			return !Line.empty();
		}
		if (c == '\n')
			return true;
		// Every '\r' is dropped, not only one before '\n': "ab\r\n" and "a\rb\n" both give "ab".
		if (c == '\r')
			continue;
		Line.push_back(char(c));
	}
}

bool ReadLineStdioFile(FILE *f, char *Line, int Bytes)
{
	if (feof(f))
		return false;
	if (Bytes < 0)
		Die("ReadLineStdioFile: Bytes < 0");
	char *p = fgets(Line, Bytes, f);
	if (p == nullptr)
	{
		if (feof(f))
			return false;
		if (ferror(f))
			Die("ReadLineStdioFile: errno=%d", errno);
		Die("ReadLineStdioFile: fgets=0, feof=0, ferror=0");
	}
	if (p != Line)
		Die("ReadLineStdioFile: fgets != Buffer");
	size_t n = strlen(Line);
	// The whole line, with its '\n', must fit in Bytes - 1 characters, so a long line or a last
	// line without '\n' dies.
	if (n == 0 || Line[n-1] != '\n')
		Die("ReadLineStdioFile: line too long or missing end-of-line");
	Line[n-1] = 0;
	// For "ab\r\n", n = 4: the '\n' at index 3 and the '\r' at index 2 are both cut, leaving "ab".
	if (n >= 2 && (Line[n-2] == '\r' || Line[n-2] == '\n'))
		Line[n-2] = 0;
	return true;
}

unsigned char *ReadAllStdioFile(const std::string &FileName, int64_t &Size)
{
	struct stat st;
	FILE *f = OpenInput(FileName, st);
	if (f == nullptr)
		Die("ReadAllStdioFile:Cannot open %s", FileName.c_str());
	const int fd = fileno(f);
	// The size comes from the descriptor, and the data is read with read() below, so the stream's
	// buffer is bypassed.
	off_t End = lseek(fd, 0, SEEK_END);
	if (End < 0)
		Die("ReadAllStdioFile:Error seeking %s", FileName.c_str());
	// Rejecting an End equal to SIZE_MAX also keeps Bytes + 1 from wrapping to 0.
	if (uint64_t(End) >= SIZE_MAX)
		Die("ReadAllStdioFile: off_t overflow");
	size_t Bytes = size_t(End);
	// One extra byte holds a terminating 0, so text can be used as a C string; Size does not count
	// it.
	unsigned char *Buffer = (unsigned char *) myalloc(Bytes + 1, ALLOC_myutils);
	if (lseek(fd, 0, SEEK_SET) != 0)
		Die("ReadAllStdioFile:Error seeking %s", FileName.c_str());

	// One read returns at most about 2 GB on Linux, so read until the whole size is in.
	size_t Got = 0;
	while (Got < Bytes)
	{
		ssize_t n = read(fd, Buffer + Got, Bytes - Got);
		if (n < 0 && errno == EINTR)
			continue;
		// n = 0 is an early end of file; it leaves Got short, and the check below dies.
		if (n <= 0)
			break;
		Got += size_t(n);
	}
	if (Got != Bytes)
		Die("ReadAllStdioFile, Error reading %s, attempted %g got %g", FileName.c_str(),
		  double(Bytes), double(Got));
	fclose(f);
	Buffer[Bytes] = 0;
	Size = int64_t(Bytes);
	return Buffer;
}

unsigned char *ReadAllStdioFile(FILE *f, unsigned &Size)
{
	// The standard streams always take the chunked path, because IsSeekableStdioFile answers false
	// for them.
	if (IsSeekableStdioFile(f))
	{
		int64_t Pos = GetStdioFilePos(f);
		int64_t FileSize = GetFileSize(f);
		if (FileSize > int64_t(UINT_MAX))
			Die("ReadAllStdioFile: file size > UINT_MAX");
		// A seekable file is read whole from offset 0, whatever the current position, and that
		// position is restored afterwards.
		SetStdioFilePos(f, 0);
		unsigned Bytes = unsigned(FileSize);
		unsigned char *Buffer = (unsigned char *) myalloc(size_t(Bytes) + 1, ALLOC_myutils);
		ReadStdioFile(f, Buffer, Bytes);
		Buffer[Bytes] = 0;
		SetStdioFilePos(f, Pos);
		Size = Bytes;
		return Buffer;
	}

	const size_t CHUNK = 1048576;
	std::string Data;
	std::string Chunk(CHUNK, 0);
	for (;;)
	{
		size_t n = fread(&Chunk[0], 1, CHUNK, f);
		Data.append(Chunk, 0, n);
		if (Data.size() > size_t(UINT_MAX))
			Die("ReadAllStdioFile: file size > UINT_MAX");
		// A chunk shorter than 1 MiB ends the read, and more than UINT_MAX bytes in all dies,
		// since Size is unsigned.
		if (n < CHUNK)
			break;
	}
	unsigned char *Buffer = (unsigned char *) myalloc(Data.size() + 1, ALLOC_myutils);
	memcpy(Buffer, Data.data(), Data.size());
	Buffer[Data.size()] = 0;
	Size = unsigned(Data.size());
	return Buffer;
}

void CopyStdioFile(FILE *fFrom, FILE *fTo)
{
	// All of fFrom, from offset 0, is appended at fTo's current position, and fFrom's position is
	// restored afterwards.
	off_t SavedPos = ftello(fFrom);
	if (SavedPos < 0)
		DieNotSeekable(fFrom, "ftello=%d", int(SavedPos));
	int64_t Size = GetFileSize(fFrom);
	const unsigned CHUNK = 1048576;
	unsigned char *Buffer = (unsigned char *) myalloc(CHUNK, ALLOC_myutils);
	SetStdioFilePos(fFrom, 0);
	int64_t Left = Size;
	while (Left > 0)
	{
		unsigned n = unsigned(Left < CHUNK ? Left : CHUNK);
		ReadStdioFile(fFrom, Buffer, n);
		WriteStdioFile(fTo, Buffer, n);
		Left -= n;
	}
	myfree(Buffer);
	SetStdioFilePos(fFrom, SavedPos);
}

void RenameStdioFile(const std::string &OldName, const std::string &NewName)
{
	if (rename(OldName.c_str(), NewName.c_str()) != 0)
	{
		int e = errno;
		Die("RenameStdioFile(%s,%s) failed, errno=%d %s", OldName.c_str(), NewName.c_str(), e,
		  strerror(e));
	}
}

void DeleteStdioFile(const std::string &FileName)
{
	if (remove(FileName.c_str()) != 0)
	{
		int e = errno;
		Die("remove(%s) failed, errno=%d %s", FileName.c_str(), e, strerror(e));
	}
}

bool StdioFileExists(const std::string &FileName)
{
	struct stat st;
	// stat follows links, so a link that points to nothing counts as absent.
	return stat(FileName.c_str(), &st) == 0;
}

bool IsSeekableStdioFile(FILE *f)
{
	// The standard streams count as not seekable even when redirected from a file.
	if (f == stdin || f == stdout || f == stderr)
		return false;
	off_t Pos = ftello(f);
	if (Pos < 0)
		return false;
	if (fseeko(f, 0, SEEK_END) != 0)
		return false;
	if (ftello(f) < 0)
		return false;
	// The position is restored so the probe leaves the stream where it was.
	if (fseeko(f, Pos, SEEK_SET) != 0)
		return false;
	return true;
}

bool IsTerminal(int fd)
{
	return isatty(fd) != 0;
}

void FlushLogFile()
{
	if (g_fLog != nullptr)
		FlushStdioFile(g_fLog);
}

void SetLogFileName(const std::string &FileName)
{
	FILE *f = g_fLog;
	// g_fLog is cleared before the close, so nothing that reads it during or after the close
	// reaches the stream that fclose frees.
	g_fLog = nullptr;
	CloseStdioFile(f);
	SetStopLogFd(-1);
	// An empty name leaves the run with no log and no stop log descriptor.
	if (FileName.empty())
		return;
	// Written in place, so that it tells of the failure or the signal that ends a run.
	g_fLog = CreateStdioFile(FileName, true);
	SetStopLogFd(fileno(g_fLog));
}
