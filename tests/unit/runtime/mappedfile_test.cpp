// Files mapped into memory: the bytes as in the file, private writes, and a file cut
// short under a live mapping ending the run with a message, not a bus error.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include <unistd.h>

#include "runtime/mappedfile.h"
#include "runtime/scratchfiles.h"
#include "runtime/stdiofile.h"
#include "search/index/windex.h"
#include "seq/seqdb.h"
#include "test_helpers.h"

using testing::ExitedWithCode;
using vxtest::HasSubstr;
using vxtest::ReadFileText;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

TEST(MappedFile, BytesAsInFileAndWritesStayPrivate)
{
	const std::string Path = ScratchPath("mapped.bin");
	std::string Text(10000, 'x');
	for (size_t i = 0; i < Text.size(); ++i)
		Text[i] = char('a' + i%26);
	WriteFileText(Path, Text);
	FILE *f = OpenStdioFile(Path);
	MappedFile *M = MappedFile::Map(f, Path, Text.size());
	CloseStdioFile(f);
	ASSERT_NE(M, nullptr);
	EXPECT_EQ(std::string((const char *) M->Data(), M->Bytes()), Text);
	EXPECT_TRUE(M->Holds(M->Data() + 9999));
	EXPECT_FALSE(M->Holds(M->Data() + 10000));
	M->Data()[0] = 'Z';
	delete M;
	EXPECT_EQ(ReadFileText(Path), Text);
}

// Maps the file at Path, cuts it to nothing and touches a page past the cut: the
// process ends there (7: the file could not be mapped or cut).
static void TouchPastTheCut(const std::string &Path)
{
	FILE *f = OpenStdioFile(Path);
	MappedFile *M = MappedFile::Map(f, Path, 3*65536);
	if (M == nullptr || truncate(Path.c_str(), 0) != 0)
		_exit(7);
	volatile unsigned char c = M->Data()[2*65536];
	(void) c;
	_exit(0);
}

TEST(MappedFile, FileCutShortEndsTheRunNamingIt)
{
	const std::string Path = ScratchPath("mapped_cut.bin");
	WriteFileText(Path, std::string(3*65536, 'q'));
	EXPECT_EXIT(TouchPastTheCut(Path), ExitedWithCode(1),
	  HasSubstr("file " + Path + " was cut short by another program"));
}

// The bus error ends the run as a failure: the run's listed temporary files go.
TEST(MappedFile, FileCutShortRemovesTheRunsTemporaryFiles)
{
	const std::string Path = ScratchPath("mapped_cut_tmp.bin");
	const std::string Scratch = ScratchPath("mapped_cut_split.tmp");
	unlink(Scratch.c_str());
	WriteFileText(Path, std::string(3*65536, 'q'));
	EXPECT_EXIT(
	{
		close(CreateScratchFd(Scratch));
		TouchPastTheCut(Path);
	}, ExitedWithCode(1), HasSubstr("was cut short by another program"));
	EXPECT_NE(access(Scratch.c_str(), F_OK), 0);
}

// A .wdb index whose lists are still being made from the mapped file when the file
// is cut short.
TEST(MappedFile, WdbCutShortWhileListsPending)
{
	std::mt19937 R(3);
	SeqDB *DB = new SeqDB;
	DB->Init(true);
	for (unsigned i = 0; i < 400; ++i)
	{
		std::string s(300, 'A');
		for (char &c : s)
			c = "ACGT"[R() % 4];
		DB->AddSeq(("s" + std::to_string(i)).c_str(), (const byte *) s.c_str(), 300);
	}
	Windex Built;
	Built.Init(true, 6);
	Built.Build(DB, 1, false);
	const std::string Path = ScratchPath("mapped_cut.wdb");
	Built.ToFile(Path);
	EXPECT_EXIT(
	{
		Windex Wx;
		Wx.FromFile(Path);
		Wx.AddRevCompEntries(*Wx.m_SeqDB, 1);
		if (truncate(Path.c_str(), 0) != 0)
			_exit(7);
		Wx.MakeAllLists();
		_exit(0);
	}, ExitedWithCode(1), HasSubstr("file " + Path + " was cut short by another program"));
}
