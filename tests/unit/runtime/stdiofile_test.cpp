// The stdio file layer: failures with their messages, line reading, whole-file
// reads, the per-descriptor buffer table, positions and copies.

#include "runtime/myutils.h"
#include "test_helpers.h"

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testing::ExitedWithCode;
using vxtest::FatalMessage;
using vxtest::ReadFileText;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

namespace
{

// A directory path that the tests rely on being absent, so that opening, creating, renaming or
// removing anything under it fails with errno 2.
const char *const MISSING_DIR = "/nonexistent-vexor-dir";

// The same string goes into both the call and the expected fatal message, so the two match byte
// for byte.
std::string Missing(const char *Name)
{
	return std::string(MISSING_DIR) + "/" + Name;
}

// A file in the scratch directory holding Text.
std::string MakeFile(const std::string &Name, const std::string &Text)
{
	const std::string Path = ScratchPath(Name);
	WriteFileText(Path, Text);
	return Path;
}

// A read stream on a pipe that holds Text (written by a helper thread, so the text
// may be larger than the pipe's own buffer).
class PipeReader
{
public:
	// The read end is wrapped in a stdio stream and returned at once, while a thread writes Text.
	// Because the writer runs on its own thread, the constructor does not block when Text exceeds
	// what the pipe can hold.
	explicit PipeReader(const std::string &Text)
	{
		int fds[2];
		EXPECT_EQ(pipe(fds), 0);
		m_Stream = fdopen(fds[0], "rb");
		const int WriteFd = fds[1];
		m_Writer = std::thread([WriteFd, Text]()
		  {
			// Done counts the bytes accepted so far. A write may take fewer bytes than asked, so
			// each pass resumes at Done.
			size_t Done = 0;
			while (Done < Text.size())
			{
				ssize_t n = write(WriteFd, Text.data() + Done, Text.size() - Done);
				// On an error or a zero-length write the loop stops early. The write end is still
				// closed below, so the reader sees a short stream instead of waiting forever.
				if (n <= 0)
					break;
				Done += size_t(n);
			}
			// Closing the write end is what gives the reader end-of-file.
			close(WriteFd);
		  });
	}
	// The writer is joined before fclose, so the thread is done with the descriptor first. When
	// Text is larger than the pipe's buffer, the stream must be read out before destruction, or
	// the join waits on a blocked write.
	~PipeReader()
	{
		m_Writer.join();
		fclose(m_Stream);
	}
	FILE *Stream() const { return m_Stream; }

private:
	FILE *m_Stream = nullptr;
	std::thread m_Writer;
};

// One death-test row: a label for SCOPED_TRACE, the call made inside the dying process, and the
// exact fatal message that call must produce.
struct FatalCase
{
	const char *Name;
	std::function<void()> Call;
	std::string Msg;
};

TEST(StdioFileDeathTest, FailuresNameTheCallAndErrno)
{
	char Buffer[4];
	int64_t Size64;
	// A stream opened for writing only. Reading a line from it fails with a bad-descriptor error,
	// which the messages below report as errno=9.
	FILE *WriteOnly = fopen(ScratchPath("write_only.txt").c_str(), "wb");
	ASSERT_NE(WriteOnly, nullptr);
	const FatalCase Cases[] =
	{
		{"open missing", [] { OpenStdioFile(Missing("in.fa")); },
		  "Cannot open " + Missing("in.fa") + ", errno=2 No such file or directory"},
		{"create in missing dir", [] { CreateStdioFile(Missing("out.fa")); },
		  "Cannot create " + Missing("out.fa") + ", errno=2 No such file or directory"},
		{"read null", [&] { ReadStdioFile(nullptr, Buffer, 1); }, "ReadStdioFile failed, f=NULL"},
		{"read at null", [&] { ReadStdioFile(nullptr, 10, Buffer, 1); }, "ReadStdioFile failed, f=NULL"},
		{"write null", [&] { WriteStdioFile(nullptr, Buffer, 1); }, "WriteStdioFile failed, f=NULL"},
		{"write at null", [&] { WriteStdioFile(nullptr, 10, Buffer, 1); }, "WriteStdioFile failed, f=NULL"},
		{"seek null", [] { SetStdioFilePos(nullptr, 0); }, "SetStdioFilePos failed, f=NULL"},
		{"rename missing", [] { RenameStdioFile(Missing("a"), Missing("b")); },
		  "RenameStdioFile(" + Missing("a") + "," + Missing("b") +
		  ") failed, errno=2 No such file or directory"},
		{"delete missing", [] { DeleteStdioFile(Missing("a")); },
		  "remove(" + Missing("a") + ") failed, errno=2 No such file or directory"},
		{"read all missing", [&] { ReadAllStdioFile(Missing("a"), Size64); },
		  "ReadAllStdioFile:Cannot open " + Missing("a")},
		{"read line, write-only stream", [&] { std::string Line; ReadLineStdioFile(WriteOnly, Line); },
		  "ReadLineStdioFile, errno=9"},
		{"read line into buffer, write-only stream", [&] { ReadLineStdioFile(WriteOnly, Buffer, 4); },
		  "ReadLineStdioFile: errno=9"},
	};
	// Each call runs under EXPECT_EXIT, so it must end the process with exit code 1 and print its
	// message. The lambdas capture Buffer, Size64 and WriteOnly by reference, so these stay alive
	// for the whole loop.
	for (const FatalCase &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		EXPECT_EXIT(c.Call(), ExitedWithCode(1), FatalMessage(c.Msg));
	}
	fclose(WriteOnly);

	// A pipe has no position: what the stream is and why it cannot serve, and nothing
	// before it.
	const char *const PipeMsg = "---Fatal error---\nfile descriptor [0-9]+ is not a "
	  "regular file \\(a pipe or terminal\\?\\): it must be a file that can be read from any "
	  "position\n$";
	// The pipe is built inside the lambda, so the stream and its writer belong to the run that
	// dies. The descriptor number varies, hence the [0-9]+ in the regex.
	EXPECT_EXIT(([] { PipeReader Pipe("x"); GetStdioFilePos(Pipe.Stream()); })(),
	  ExitedWithCode(1), testing::ContainsRegex(PipeMsg));
	// GetFileSize refuses a pipe with the same message as GetStdioFilePos.
	EXPECT_EXIT(([] { PipeReader Pipe("x"); GetFileSize(Pipe.Stream()); })(),
	  ExitedWithCode(1), testing::ContainsRegex(PipeMsg));
}

TEST(StdioFileDeathTest, FailedFlushAndCloseNameTheStream)
{
	// /dev/full accepts the buffered bytes and refuses them when they are flushed.
	EXPECT_EXIT(
	  ([] {
		// The write only fills the stdio buffer and succeeds. The device refuses the bytes at
		// FlushStdioFile, whose message gives the fflush result and the stream pointer, with or
		// without a 0x prefix.
		FILE *f = CreateStdioFile("/dev/full");
		WriteStdioFile(f, "hello", 5);
		FlushStdioFile(f);
	  })(),
	  ExitedWithCode(1), testing::ContainsRegex("---Fatal error---\nfflush\\((0x)?[0-9a-f]+\\)=-1,\n"
	  "Writing /dev/full failed: No space left on device\n$"));
	const std::string Path = ScratchPath("close_fails.txt");
	EXPECT_EXIT(
	  ([&] {
		FILE *f = CreateStdioFile(Path);
		// Closing the descriptor under the stream makes fclose fail with a bad-descriptor error.
		// CloseStdioFile reports that failure together with the file's path.
		close(fileno(f));
		CloseStdioFile(f);
	  })(),
	  ExitedWithCode(1), testing::ContainsRegex("---Fatal error---\nfclose\\((0x)?[0-9a-f]+\\)=-1\n"
		"Writing [^\n]*/close_fails.txt failed: Bad file descriptor\n$"));
}

TEST(StdioFileDeathTest, ShortReadDumpsTheStreamStateToTheLog)
{
	// A 3-byte file read with a request for 10 bytes. ReadStdioFile first dumps the stream state
	// (ftell 3, since all three bytes were consumed) and then dies with the attempted and actual
	// counts.
	const std::string Path = MakeFile("short_read.bin", "abc");
	EXPECT_EXIT(
	  ([&] {
		// Logging is sent to stderr so that the state dump lands in the same output that the
		// Satisfies predicate checks.
		vxtest::LogToStderr();
		FILE *f = OpenStdioFile(Path);
		char Buffer[16];
		ReadStdioFile(f, Buffer, 10);
	  })(),
	  ExitedWithCode(1),
	  vxtest::Satisfies([](const std::string &Err)
		{
			const std::regex Dump("FILE \\*     (0x)?[0-9a-f]+\nfileno     [0-9]+\nfeof       [01]\n"
			  "ferror     0\nftell      3\nfseek      0\n");
			const std::regex Fatal("---Fatal error---\nReadStdioFile failed, attempted 10 bytes, "
			  "read 3 bytes, errno=[0-9]+\n$");
			return std::regex_search(Err, Dump) && std::regex_search(Err, Fatal);
		}, "the state dump, then the short-read message"));
}

TEST(StdioFileDeathTest, WriteToReadOnlyStreamIsFatal)
{
	// OpenStdioFile gives a read-only stream. The write reports 0 bytes written, followed by a
	// line with the path and the bad-descriptor error.
	const std::string Path = MakeFile("read_only.bin", "abc");
	EXPECT_EXIT(
	  ([&] {
		FILE *f = OpenStdioFile(Path);
		WriteStdioFile(f, "hello", 5);
		FlushStdioFile(f);
	  })(),
	  ExitedWithCode(1),
	  testing::ContainsRegex("---Fatal error---\nWriteStdioFile failed, attempted 5 bytes, "
		"wrote 0 bytes, errno=[0-9]+\nWriting [^\n]*/read_only.bin failed: Bad file descriptor\n$"));
}

TEST(StdioFileDeathTest, NegativePositionIsFatal)
{
	const std::string Path = MakeFile("negative_pos.bin", "abc");
	EXPECT_EXIT(
	  ([&] {
		FILE *f = OpenStdioFile(Path);
		// The message gives the requested position, the fseek result Ok=-1 and the position read
		// back afterwards (NewPos=0), then the path with the invalid-argument error.
		SetStdioFilePos(f, -1);
	  })(),
	  ExitedWithCode(1), FatalMessage("SetStdioFilePos(-1) failed, Ok=-1 NewPos=0\n" + Path +
		": Invalid argument"));
}

TEST(StdioFileTest, ReadLineDropsCarriageReturnsAndKeepsLastLine)
{
	struct Case
	{
		std::string Bytes;
		std::vector<std::string> Lines;
	};
	// A "\r" is dropped wherever it appears, not only before "\n", so "a\rb" reads as "ab". A
	// final line without "\n" is still returned, and a trailing "\n" adds no empty line.
	const Case Cases[] =
	{
		{"a\r\nb", {"a", "b"}},
		{"\n", {""}},
		{"", {}},
		{"x\n\ny\n", {"x", "", "y"}},
		{"a\rb\r\n\r\n", {"ab", ""}},
		{"last without end", {"last without end"}},
	};
	const std::string Path = ScratchPath("lines.txt");
	for (const Case &c : Cases)
	{
		WriteFileText(Path, c.Bytes);
		FILE *f = OpenStdioFile(Path);
		std::vector<std::string> Lines;
		// Line starts as "stale" to show that the call returning false leaves it empty rather than
		// holding the last line read.
		std::string Line = "stale";
		while (ReadLineStdioFile(f, Line))
			Lines.push_back(Line);
		EXPECT_EQ(Line, "");
		EXPECT_EQ(Lines, c.Lines) << "bytes '" << c.Bytes << "'";
		// Once at end of file, a further call keeps returning false.
		EXPECT_FALSE(ReadLineStdioFile(f, Line));
		CloseStdioFile(f);
	}
}

TEST(StdioFileTest, ReadLineIntoBuffer)
{
	struct Case
	{
		std::string Bytes;
		std::vector<std::string> Lines;
	};
	// Every line in these cases ends with "\n", because the buffer form dies on a last line
	// without one (see the next test). "\r\n" alone reads as an empty line.
	const Case Cases[] =
	{
		{"a\r\nb\n", {"a", "b"}},
		{"\n", {""}},
		{"\r\n", {""}},
		{"", {}},
		{"x\n\ny\n", {"x", "", "y"}},
	};
	const std::string Path = ScratchPath("buffer_lines.txt");
	for (const Case &c : Cases)
	{
		WriteFileText(Path, c.Bytes);
		FILE *f = OpenStdioFile(Path);
		std::vector<std::string> Lines;
		// 16 bytes is enough for every line in these cases, line end included.
		char Buffer[16];
		while (ReadLineStdioFile(f, Buffer, int(sizeof(Buffer))))
			Lines.push_back(Buffer);
		EXPECT_EQ(Lines, c.Lines) << "bytes '" << c.Bytes << "'";
		CloseStdioFile(f);
	}
}

TEST(StdioFileDeathTest, ReadLineIntoBufferNeedsRoomAndLineEnd)
{
	const std::string LongLine = MakeFile("long_line.txt", "abcdefghijklmnop\n");
	const std::string NoEnd = MakeFile("no_end.txt", "ab");
	const std::string Msg = "ReadLineStdioFile: line too long or missing end-of-line";
	// With 8 bytes, the 16 letters plus "\n" cannot fit. "ab" would fit but has no line end, and
	// it fails with the same message. A negative size has its own message.
	char Buffer[8];
	// The stream is left open because the process running the call exits.
	EXPECT_EXIT(ReadLineStdioFile(OpenStdioFile(LongLine), Buffer, int(sizeof(Buffer))),
	  ExitedWithCode(1), FatalMessage(Msg));
	EXPECT_EXIT(ReadLineStdioFile(OpenStdioFile(NoEnd), Buffer, int(sizeof(Buffer))),
	  ExitedWithCode(1), FatalMessage(Msg));
	EXPECT_EXIT(ReadLineStdioFile(OpenStdioFile(NoEnd), Buffer, -1),
	  ExitedWithCode(1), FatalMessage("ReadLineStdioFile: Bytes < 0"));
}

TEST(StdioFileTest, ReadAllByNameIsZeroTerminatedAndAccounted)
{
	struct Case { const char *Name; std::string Bytes; };
	// Size comes from the file, not from the contents, so the embedded zero byte does not end the
	// data. 2 << 20 is 2097152 bytes, which exercises a large read.
	const Case Cases[] =
	{
		{"empty", ""},
		{"text", "hello\n"},
		{"binary with zero", std::string("ab\0cd", 5)},
		{"two megabytes", std::string(2 << 20, 'q')},
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		const std::string Path = MakeFile("read_all.bin", c.Bytes);
		const AllocStats Before = GetAllocStats(ALLOC_myutils);
		// Size starts at -1 so that the empty case proves it is written as 0.
		int64_t Size = -1;
		unsigned char *Data = ReadAllStdioFile(Path, Size);
		ASSERT_NE(Data, nullptr);
		ASSERT_EQ(Size, int64_t(c.Bytes.size()));
		EXPECT_EQ(memcmp(Data, c.Bytes.data(), c.Bytes.size()), 0);
		// The buffer holds one byte past the data, and that byte is zero. For the empty file this
		// is Data[0].
		EXPECT_EQ(Data[Size], 0);
		// Exactly one allocation is counted under ALLOC_myutils. After myfree the byte total
		// returns to its earlier value.
		EXPECT_EQ(GetAllocStats(ALLOC_myutils).Allocs, Before.Allocs + 1);
		myfree(Data);
		EXPECT_EQ(GetAllocStats(ALLOC_myutils).Bytes, Before.Bytes);
	}
}

TEST(StdioFileTest, ReadAllOfSeekableStreamKeepsPosition)
{
	// The stream form reads from offset 0 whatever the current position is, and then restores it.
	// With the position set to 4, all 10 bytes come back and the position is 4 again.
	const std::string Path = MakeFile("read_all_stream.txt", "0123456789");
	FILE *f = OpenStdioFile(Path);
	SetStdioFilePos(f, 4);
	unsigned Size = 0;
	unsigned char *Data = ReadAllStdioFile(f, Size);
	EXPECT_EQ(Size, 10u);
	EXPECT_STREQ((const char *) Data, "0123456789");
	EXPECT_EQ(GetStdioFilePos(f), 4);
	myfree(Data);
	CloseStdioFile(f);
}

TEST(StdioFileTest, ReadAllOfPipe)
{
	struct Case { const char *Name; std::string Bytes; };
	// A pipe is not seekable, so its data is read until end of file. The 2500003-byte case is far
	// larger than one pipe buffer, so the reading has to loop.
	const Case Cases[] =
	{
		{"empty", ""},
		{"short", "pipe data"},
		{"several chunks", std::string(2500000, 'p') + "end"},
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		PipeReader Pipe(c.Bytes);
		EXPECT_FALSE(IsSeekableStdioFile(Pipe.Stream()));
		// Size starts at 1 so that the empty case proves it is set to 0.
		unsigned Size = 1;
		unsigned char *Data = ReadAllStdioFile(Pipe.Stream(), Size);
		ASSERT_EQ(Size, c.Bytes.size());
		EXPECT_EQ(memcmp(Data, c.Bytes.data(), Size), 0);
		EXPECT_EQ(Data[Size], 0);
		myfree(Data);
	}
}

TEST(StdioFileTest, ReusedDescriptorGetsAFreshBuffer)
{
	const std::string Path = MakeFile("buffer_table.txt", "first\nsecond\n");
	// OpenStdioFile allocates a 32000-byte buffer under ALLOC_myutils for the stream's descriptor.
	// CloseStdioFile frees it and clears the descriptor's entry in the table.
	const AllocStats Start = GetAllocStats(ALLOC_myutils);

	FILE *f = OpenStdioFile(Path);
	const int fd = fileno(f);
	EXPECT_TRUE(HasStdioBuffer(fd));
	EXPECT_EQ(GetAllocStats(ALLOC_myutils).Allocs, Start.Allocs + 1);
	EXPECT_EQ(GetAllocStats(ALLOC_myutils).Bytes, Start.Bytes + 32000);
	CloseStdioFile(f);
	EXPECT_FALSE(HasStdioBuffer(fd));
	EXPECT_EQ(GetAllocStats(ALLOC_myutils).Frees, Start.Frees + 1);
	EXPECT_EQ(GetAllocStats(ALLOC_myutils).Bytes, Start.Bytes);

	FILE *g = OpenStdioFile(Path);
	// The next open takes the lowest free descriptor, which is the one just released. The test
	// depends on this to reuse the table slot.
	ASSERT_EQ(fileno(g), fd);
	EXPECT_TRUE(HasStdioBuffer(fd));
	// The count rises to two, so the reused descriptor gets a new buffer. The first line then
	// reads correctly through it.
	EXPECT_EQ(GetAllocStats(ALLOC_myutils).Allocs, Start.Allocs + 2);
	std::string Line;
	ASSERT_TRUE(ReadLineStdioFile(g, Line));
	EXPECT_EQ(Line, "first");
	CloseStdioFile(g);
	EXPECT_EQ(GetAllocStats(ALLOC_myutils).Bytes, Start.Bytes);

	// Closing a null stream frees nothing, so Frees stays at two.
	CloseStdioFile(nullptr);
	EXPECT_EQ(GetAllocStats(ALLOC_myutils).Frees, Start.Frees + 2);
}

TEST(StdioFileTest, HighDescriptorKeepsDefaultBuffering)
{
	rlimit Limit;
	ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Limit), 0);
	// At least 300 descriptors are needed: about 261 are held, plus the file itself.
	if (Limit.rlim_cur < 300)
		GTEST_SKIP() << "descriptor limit too low";

	// Take descriptors until the next free one is above the table.
	std::vector<int> Held;
	// open takes the lowest free descriptor, so when one at 260 or higher is returned, every lower
	// one is taken. The file opened next therefore lands above 260.
	for (;;)
	{
		int fd = open("/dev/null", O_RDONLY);
		ASSERT_GE(fd, 0);
		Held.push_back(fd);
		if (fd >= 260)
			break;
	}
	const std::string Path = MakeFile("high_fd.txt", "line\n");
	const AllocStats Start = GetAllocStats(ALLOC_myutils);
	FILE *f = OpenStdioFile(Path);
	EXPECT_GE(fileno(f), 256);
	// Descriptors of 256 and above have no table entry. The stream keeps stdio's own buffering,
	// nothing is allocated or freed, and reading still works.
	EXPECT_FALSE(HasStdioBuffer(fileno(f)));
	std::string Line;
	EXPECT_TRUE(ReadLineStdioFile(f, Line));
	EXPECT_EQ(Line, "line");
	CloseStdioFile(f);
	const AllocStats End = GetAllocStats(ALLOC_myutils);
	EXPECT_EQ(End.Allocs, Start.Allocs);
	EXPECT_EQ(End.Frees, Start.Frees);
	for (int fd : Held)
		close(fd);
}

TEST(StdioFileTest, PositionsAndSizes)
{
	const std::string Path = ScratchPath("positions.bin");
	FILE *f = CreateStdioFile(Path);
	// A positioned write at 10 after "abc" leaves bytes 3 to 9 as a hole of seven zeros. The file
	// is 13 bytes long, and the position ends at 13.
	WriteStdioFile(f, "abc", 3);
	WriteStdioFile(f, 10, "xyz", 3);
	EXPECT_EQ(GetStdioFilePos(f), 13);
	SetStdioFilePos(f, 1);
	// GetFileSize does not move the position, which is still 1 afterwards.
	EXPECT_EQ(GetFileSize(f), 13);
	EXPECT_EQ(GetStdioFilePos(f), 1);
	char Buffer[4] = {};
	// Positioned reads: 3 bytes at offset 10 give "xyz", and 2 bytes at offset 3 come from the
	// hole as zeros.
	ReadStdioFile(f, 10, Buffer, 3);
	EXPECT_STREQ(Buffer, "xyz");
	ReadStdioFile(f, 3, Buffer, 2);
	EXPECT_EQ(Buffer[0], 0);
	EXPECT_EQ(Buffer[1], 0);
	CloseStdioFile(f);
	EXPECT_EQ(ReadFileText(Path), std::string("abc\0\0\0\0\0\0\0xyz", 13));

	// Seeking past the end of a file opened for reading is allowed.
	FILE *g = OpenStdioFile(Path);
	// Position 1000 lies beyond the 13-byte end. Asking for the size neither changes the size nor
	// moves the position.
	SetStdioFilePos(g, 1000);
	EXPECT_EQ(GetStdioFilePos(g), 1000);
	EXPECT_EQ(GetFileSize(g), 13);
	EXPECT_EQ(GetStdioFilePos(g), 1000);
	CloseStdioFile(g);
}

// A regular file, new or truncated, is opened for reading and writing; a FIFO or a
// device for writing only, so that the process is never a reader of its own output.
TEST(StdioFileTest, CreateOpensOnlyRegularFilesForReading)
{
	const std::string Existing = MakeFile("create_existing.txt", "old contents");
	const std::string Fifo = ScratchPath("create.fifo");
	// Removes the path first so that mkfifo does not fail because it already exists.
	unlink(Fifo.c_str());
	ASSERT_EQ(mkfifo(Fifo.c_str(), 0644), 0);
	// Without a reader, opening the FIFO for writing would wait.
	const int FifoReader = open(Fifo.c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(FifoReader, 0);
	const struct { const char *Name; std::string Path; int Mode; } Cases[] =
	{
		{ "new file", ScratchPath("create_new.txt"), O_RDWR },
		{ "existing file", Existing, O_RDWR },
		{ "fifo", Fifo, O_WRONLY },
		{ "device", "/dev/null", O_WRONLY },
	};
	for (const auto &c : Cases)
	{
		FILE *f = CreateStdioFile(c.Path);
		// O_ACCMODE keeps only the access bits of the status flags, so they can be compared with
		// O_RDWR or O_WRONLY.
		EXPECT_EQ(fcntl(fileno(f), F_GETFL) & O_ACCMODE, c.Mode) << c.Name;
		WriteStdioFile(f, "x", 1);
		CloseStdioFile(f);
	}
	// The existing file was truncated, so "old contents" became just "x".
	EXPECT_EQ(ReadFileText(Existing), "x");
	char c = 0;
	// The byte written through the FIFO stream arrives at the reader opened earlier.
	EXPECT_EQ(read(FifoReader, &c, 1), 1);
	EXPECT_EQ(c, 'x');
	close(FifoReader);
	unlink(Fifo.c_str());
}

TEST(StdioFileTest, FlushMakesWritesVisible)
{
	const std::string Path = ScratchPath("flush.txt");
	FILE *f = CreateStdioFile(Path);
	WriteStdioFile(f, "visible", 7);
	// Without the flush, "visible" could still sit in the stream's buffer when the file is read
	// back.
	FlushStdioFile(f);
	EXPECT_EQ(ReadFileText(Path), "visible");
	CloseStdioFile(f);
}

TEST(StdioFileTest, CopyWholeFileAndKeepSourcePosition)
{
	std::string Text;
	// About 2.5 MB of distinct numbers, so the copy spans several chunks and any misplaced or
	// repeated chunk would show in the comparison.
	for (unsigned i = 0; Text.size() < 2500000; ++i)
		Text += std::to_string(i) + ",";
	const std::string From = MakeFile("copy_from.txt", Text);
	const std::string To = ScratchPath("copy_to.txt");
	FILE *fFrom = OpenStdioFile(From);
	SetStdioFilePos(fFrom, 7);
	FILE *fTo = CreateStdioFile(To);
	WriteStdioFile(fTo, ">", 1);
	// The whole source is copied from offset 0, not from its position 7. The copy lands after the
	// ">" already in the destination, and the source is left at 7.
	CopyStdioFile(fFrom, fTo);
	EXPECT_EQ(GetStdioFilePos(fFrom), 7);
	CloseStdioFile(fFrom);
	CloseStdioFile(fTo);
	EXPECT_EQ(ReadFileText(To), ">" + Text);
}

TEST(StdioFileTest, RenameDeleteAndExists)
{
	const std::string Old = MakeFile("old_name.txt", "x");
	const std::string New = ScratchPath("new_name.txt");
	EXPECT_TRUE(StdioFileExists(Old));
	RenameStdioFile(Old, New);
	EXPECT_FALSE(StdioFileExists(Old));
	EXPECT_TRUE(StdioFileExists(New));
	DeleteStdioFile(New);
	EXPECT_FALSE(StdioFileExists(New));
	// A path under the missing directory just reports false.
	EXPECT_FALSE(StdioFileExists(Missing("x")));
}

TEST(StdioFileTest, SeekableOnlyForFiles)
{
	const std::string Path = MakeFile("seekable.txt", "abc");
	FILE *f = OpenStdioFile(Path);
	EXPECT_TRUE(IsSeekableStdioFile(f));
	EXPECT_FALSE(IsTerminal(fileno(f)));
	CloseStdioFile(f);
	// The test expects the standard streams not to be seekable when run under the test runner.
	EXPECT_FALSE(IsSeekableStdioFile(stdin));
	EXPECT_FALSE(IsSeekableStdioFile(stdout));
	EXPECT_FALSE(IsSeekableStdioFile(stderr));
}

TEST(StdioFileTest, SwitchingTheLogClosesTheOldOne)
{
	const std::string First = ScratchPath("first.log");
	const std::string Second = ScratchPath("second.log");
	const AllocStats Start = GetAllocStats(ALLOC_myutils);
	// Each SetLogFileName closes the current log before opening the next one. An empty name leaves
	// g_fLog null, and Log then writes nothing. No bytes remain allocated under ALLOC_myutils
	// afterwards.
	SetLogFileName(First);
	Log("one %d\n", 1);
	SetLogFileName(Second);
	Log("two\n");
	SetLogFileName("");
	EXPECT_EQ(g_fLog, nullptr);
	Log("nowhere\n");
	EXPECT_EQ(ReadFileText(First), "one 1\n");
	EXPECT_EQ(ReadFileText(Second), "two\n");
	EXPECT_EQ(GetAllocStats(ALLOC_myutils).Bytes, Start.Bytes);
}

TEST(StdioFileTest, StateDumpLines)
{
	const std::string Path = MakeFile("state.txt", "abcdef");
	FILE *f = OpenStdioFile(Path);
	char Buffer[2];
	// Reading 2 of the 6 bytes gives ftell 2 with no end-of-file.
	ReadStdioFile(f, Buffer, 2);
	vxtest::LogCapture Capture("state.log");
	LogStdioFileState(f);
	const std::string Text = Capture.Finish();
	const std::string Expected =
	  "fileno     " + std::to_string(fileno(f)) + "\n"
	  "feof       0\n"
	  "ferror     0\n"
	  "ftell      2\n"
	  "fseek      0\n";
	// The stream is closed only after Expected is built, because Expected uses fileno(f).
	CloseStdioFile(f);
	// The first dump line carries a pointer that varies, so only its label is compared. The
	// remaining lines are checked as an exact suffix.
	EXPECT_EQ(Text.compare(0, 11, "FILE *     "), 0) << Text;
	EXPECT_TRUE(Text.size() > Expected.size() &&
	  Text.compare(Text.size() - Expected.size(), Expected.size(), Expected) == 0) << Text;
}

} // namespace
