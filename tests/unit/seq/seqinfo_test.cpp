// The pooled sequence record: buffer growth steps, copies, reverse complement, the
// reset when the last reference goes, and release of the nucleotide record held by a
// translated record.

#include <gtest/gtest.h>

#include "runtime/myutils.h"
#include "seq/objmgr.h"
#include "seq/seqinfo.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

// Builds the string from m_Seq and m_L alone, so it reads letters held in the record's own buffer
// or in borrowed memory, with no terminator needed.
std::string SeqStr(const SeqInfo &SI)
{
	return std::string((const char *) SI.m_Seq, SI.m_L);
}

std::vector<byte> Letters(unsigned n)
{
	std::vector<byte> v(n);
	// A fixed, repeatable A/C/G/T pattern, so each case compares the same letters: i=1 gives
	// 7%4=3, 'T'; i=3 gives (21+1)%4=2, 'G'.
	for (unsigned i = 0; i < n; ++i)
		v[i] = byte("ACGT"[(i*7 + i/3) % 4]);
	return v;
}

} // namespace

// A default-built record owns no buffer and reports zero memory; the three ORF coordinates start
// at UINT_MAX.
TEST(SeqInfo, FreshRecord)
{
	SeqInfo SI;
	EXPECT_EQ(SI.m_Type, OT_SeqInfo);
	EXPECT_EQ(SI.m_Index, -1);
	EXPECT_EQ(SI.m_Seq, nullptr);
	EXPECT_EQ(SI.m_MaxL, 0u);
	EXPECT_FALSE(SI.m_IsORF);
	EXPECT_EQ(SI.m_ORFNucLo, UINT_MAX);
	EXPECT_EQ(SI.m_ORFNucHi, UINT_MAX);
	EXPECT_EQ(SI.m_ORFNucLen, UINT_MAX);
	EXPECT_EQ(SI.GetMemBytes(), 0u);
}

TEST(SeqInfo, LetterBufferGrowthSteps)
{
	// Capacity after n letters appended one at a time on a fresh record: the buffer
	// always keeps a spare byte, so a multiple of 1024 letters needs the next step.
	const struct { unsigned n; unsigned MaxL; } Cases[] =
	{
		{ 0, 0 }, { 1, 1024 }, { 1023, 1024 }, { 1024, 2048 }, { 2047, 2048 }, { 2048, 3072 },
		{ 5000, 5120 },
	};
	for (const auto &c : Cases)
	{
		// The same letters go in one at a time and as one block, so both paths must land on the
		// same step: 1024 letters need 1025 bytes and so take 2048.
		std::vector<byte> v = Letters(c.n);
		SeqInfo One;
		One.Init(0);
		for (byte x : v)
			One.AppendSeq(x);
		EXPECT_EQ(One.m_MaxL, c.MaxL) << c.n;
		EXPECT_EQ(One.m_L, c.n);

		SeqInfo Block;
		Block.Init(0);
		Block.AppendSeq(v.data(), c.n);
		EXPECT_EQ(Block.m_MaxL, c.MaxL) << c.n;
		EXPECT_EQ(SeqStr(Block), SeqStr(One));
	}
}

TEST(SeqInfo, BlockAppendMatchesSingleAppends)
{
	std::mt19937 Rng(11);
	for (unsigned Trial = 0; Trial < 50; ++Trial)
	{
		SeqInfo One;
		SeqInfo Block;
		One.Init(0);
		Block.Init(0);
		for (unsigned k = 0; k < 20; ++k)
		{
			// Picks between long blocks (under 3000) and tiny ones (under 5), so the growth steps
			// are crossed both in small increments and in large jumps.
			unsigned n = Rng() % (Rng() % 2 ? 3000 : 5);
			std::vector<byte> v(n);
			for (byte &x : v)
				x = byte('A' + Rng() % 26);
			for (byte x : v)
				One.AppendSeq(x);
			Block.AppendSeq(v.data(), n);
			ASSERT_EQ(Block.m_MaxL, One.m_MaxL);
			ASSERT_EQ(Block.m_L, One.m_L);
		}
		EXPECT_EQ(SeqStr(Block), SeqStr(One));
		// After any number of appends the letters sit in the record's own buffer, not in the
		// caller's memory.
		EXPECT_EQ(Block.m_Seq, Block.m_SeqBuffer);
	}
}

TEST(SeqInfo, AllocSeqGrowsAndKeepsLetters)
{
	const struct { unsigned Before; unsigned N; unsigned MaxL; } Cases[] =
	{
		{ 0, 0, 1024 }, { 0, 1023, 1024 }, { 0, 1024, 2048 },
		{ 1024, 1023, 1024 }, { 1024, 1024, 2048 }, { 3072, 100, 3072 }, { 1024, 5000, 5120 },
	};
	for (const auto &c : Cases)
	{
		SeqInfo SI;
		SI.Init(0);
		// Asking for Before-1 letters lands the capacity exactly on Before, because of the spare
		// byte: AllocSeq(1023) gives 1024.
		if (c.Before > 0)
			SI.AllocSeq(c.Before - 1);
		ASSERT_EQ(SI.m_MaxL, c.Before);
		std::vector<byte> v = Letters(c.Before > 0 ? 500 : 0);
		SI.AppendSeq(v.data(), unsigned(v.size()));
		// AllocSeq grows only when N plus the spare byte does not fit: {3072,100} stays at 3072,
		// {1024,5000} needs 5001 and rounds to 5120, and even N=0 takes a first 1024 step.
		SI.AllocSeq(c.N);
		EXPECT_EQ(SI.m_MaxL, c.MaxL) << c.Before << " " << c.N;
		EXPECT_EQ(SI.m_Seq, SI.m_SeqBuffer);
		EXPECT_EQ(SeqStr(SI), std::string(v.begin(), v.end()));
	}
}

TEST(SeqInfo, LabelGrowthSteps)
{
	SeqInfo SI;
	SI.Init(0);
	SI.AppendLabel('x');
	EXPECT_EQ(SI.m_MaxLabelBytes, 128u);
	for (unsigned i = 1; i < 128; ++i)
		SI.AppendLabel(i == 127 ? 0 : 'x');
	EXPECT_EQ(SI.m_MaxLabelBytes, 128u);
	EXPECT_EQ(SI.m_LabelBytes, 128u);
	EXPECT_EQ(std::string(SI.m_Label), std::string(127, 'x'));
	// The 129th byte moves the label from 128 to 256; the memcmp over 128 bytes checks that the
	// old bytes, including the zero, come across.
	SI.AppendLabel('y');
	EXPECT_EQ(SI.m_MaxLabelBytes, 256u);
	EXPECT_EQ(memcmp(SI.m_Label, std::string(127, 'x').c_str(), 128), 0);

	const struct { unsigned Capacity; unsigned Len; unsigned MaxLabelBytes; } Cases[] =
	{
		{ 0, 0, 128 }, { 0, 126, 128 }, { 0, 127, 256 }, { 128, 127, 128 }, { 128, 128, 256 },
		{ 256, 5, 256 }, { 0, 1000, 1024 },
	};
	for (const auto &c : Cases)
	{
		SeqInfo R;
		if (c.Capacity > 0)
			R.AllocLabel(c.Capacity - 1);
		ASSERT_EQ(R.m_MaxLabelBytes, c.Capacity);
		std::string Label(c.Len, 'L');
		R.SetLabel(Label.c_str());
		// Outcomes by starting capacity: from no buffer, 126 letters fit in 128 and 127 letters
		// take 256, while an existing 128-byte buffer keeps a 127-letter label; 1000 letters from
		// nothing give 1024.
		EXPECT_EQ(R.m_MaxLabelBytes, c.MaxLabelBytes) << c.Capacity << " " << c.Len;
		EXPECT_EQ(R.m_LabelBytes, c.Len + 1);
		EXPECT_EQ(R.m_Label, R.m_LabelBuffer);
		EXPECT_EQ(std::string(R.m_Label), Label);
	}
}

TEST(SeqInfo, BuffersAreAccounted)
{
	AllocStats Before = GetAllocStats(ALLOC_seqinfo);
	{
		SeqInfo SI;
		SI.Init(0);
		std::vector<byte> v = Letters(100000);
		for (byte x : v)
			SI.AppendSeq(x);
		for (unsigned i = 0; i < 1000; ++i)
			SI.AppendLabel('q');
		// Bytes counted under ALLOC_seqinfo equal GetMemBytes: 100001 letter bytes round to 98
		// steps of 1024, 100352, and 1000 label bytes to 1024.
		EXPECT_EQ(GetAllocStats(ALLOC_seqinfo).Bytes - Before.Bytes,
		  int64_t(SI.GetMemBytes()));
		EXPECT_EQ(SI.GetMemBytes(), 100352u + 1024u);
		EXPECT_EQ(SeqStr(SI), std::string(v.begin(), v.end()));
	}
	// Leaving the scope gives every counted byte back.
	EXPECT_EQ(GetAllocStats(ALLOC_seqinfo).Bytes, Before.Bytes);
}

TEST(SeqInfo, InitForms)
{
	const byte Ext[] = "ACGTTGCA";
	SeqInfo SI;
	// This Init borrows Ext in place: m_Seq points at the caller's bytes and no letter buffer is
	// allocated.
	SI.Init(5, "ext", Ext, 8);
	EXPECT_EQ(SI.m_Index, 5);
	EXPECT_EQ(SI.m_Seq, Ext);
	EXPECT_STREQ(SI.m_Label, "ext");
	EXPECT_EQ(SI.m_MaxL, 0u);

	// Working in place needs the letters in the own buffer.
	SI.AllocSeq(8);
	EXPECT_EQ(SI.m_Seq, SI.m_SeqBuffer);
	EXPECT_EQ(SeqStr(SI), "ACGTTGCA");
	SI.Init(6, "ext", Ext, 8);
	// Even a request smaller than m_L copies the borrowed letters into the record's own buffer.
	SI.AllocSeq(3);
	EXPECT_EQ(SI.m_Seq, SI.m_SeqBuffer);
	EXPECT_EQ(SeqStr(SI), "ACGTTGCA");

	SeqInfo C;
	C.InitCopy(7, "copy me", Ext, 8);
	EXPECT_EQ(C.m_Index, 7);
	EXPECT_EQ(C.m_Label, C.m_LabelBuffer);
	EXPECT_STREQ(C.m_Label, "copy me");
	EXPECT_EQ(C.m_LabelBytes, 8u);
	EXPECT_EQ(C.m_Seq, C.m_SeqBuffer);
	EXPECT_EQ(SeqStr(C), "ACGTTGCA");
	EXPECT_EQ(C.m_MaxL, 1024u);

	std::vector<byte> v = Letters(1024);
	// The buffer keeps its size between uses: 1024 letters need 1025 bytes, so it moves up to
	// 2048.
	C.InitCopy(8, "", v.data(), 1024);
	EXPECT_EQ(C.m_MaxL, 2048u);
	EXPECT_EQ(SeqStr(C), std::string(v.begin(), v.end()));

	// Init with only an index clears the lengths but keeps the 2048-byte buffer for reuse.
	C.Init(9);
	EXPECT_EQ(C.m_L, 0u);
	EXPECT_EQ(C.m_LabelBytes, 0u);
	EXPECT_EQ(C.m_Seq, C.m_SeqBuffer);
	EXPECT_EQ(C.m_MaxL, 2048u);
}

TEST(SeqInfo, GetRevComp)
{
	const struct { const char *Seq; const char *RC; } Cases[] =
	{
		{ "ACG", "CGT" },
		{ "", "" },
		{ "acgun", "NACGT" },
		// Letters without a complement are kept as they are.
		{ "ACGRN-x", "x-NRCGT" },
	};
	for (const auto &c : Cases)
	{
		SeqInfo SI;
		SI.InitCopy(4, "fwd", (const byte *) c.Seq, unsigned(strlen(c.Seq)));
		SeqInfo RC;
		RC.m_Index = 12;
		SI.GetRevComp(&RC);
		// Lower case comes out upper case, and u pairs with A; letters without a complement pass
		// through unchanged.
		EXPECT_EQ(SeqStr(RC), c.RC) << c.Seq;
		// The output takes index -1 whatever it held before, and gets its own copy of the label.
		EXPECT_EQ(RC.m_Index, -1);
		EXPECT_STREQ(RC.m_Label, "fwd");
		EXPECT_NE(RC.m_Label, SI.m_Label);
		EXPECT_EQ(RC.m_Seq, RC.m_SeqBuffer);
	}

	// The output grows when the length reaches its capacity, whatever it held before.
	std::vector<byte> v = Letters(1024);
	SeqInfo SI;
	SI.InitCopy(0, "long", v.data(), 1024);
	SeqInfo RC;
	// The output already owns 1024 bytes; 1024 letters need the spare byte, so it steps to 2048.
	RC.InitCopy(0, "old", v.data(), 10);
	ASSERT_EQ(RC.m_MaxL, 1024u);
	SI.GetRevComp(&RC);
	EXPECT_EQ(RC.m_MaxL, 2048u);
	std::string Expected(1024, 0);
	RevComp(v.data(), 1024, (byte *) &Expected[0]);
	EXPECT_EQ(SeqStr(RC), Expected);
}

TEST(SeqInfo, LastReferenceResetsRecord)
{
	ObjMgr OM;
	SeqInfo *SI = GetSeqInfo(&OM);
	std::vector<byte> v = Letters(3000);
	SI->InitCopy(42, "label", v.data(), 3000);
	unsigned MemBytes = SI->GetMemBytes();
	// 3000 letters round to 3072 and the short label to one 128-byte step.
	EXPECT_EQ(MemBytes, 3072u + 128u);
	// Dropping the only reference clears index, length and pointers but keeps the buffers, so the
	// memory figure stays the same for the next user.
	SI->Down();
	EXPECT_EQ(SI->m_Index, -1);
	EXPECT_EQ(SI->m_L, 0u);
	EXPECT_EQ(SI->m_Seq, nullptr);
	EXPECT_EQ(SI->m_Label, nullptr);
	EXPECT_EQ(SI->GetMemBytes(), MemBytes);
	EXPECT_NE(SI->m_SeqBuffer, nullptr);
}

TEST(SeqInfo, ORFRecordReleasesNucleotideRecord)
{
	ObjMgr OM;
	SeqInfo *Nuc = GetSeqInfo(&OM);
	Nuc->InitCopy(0, "nuc", (const byte *) "ATGAAATAG", 9);
	SeqInfo *ORF = GetSeqInfo(&OM);
	ORF->InitCopy(0, "nuc", (const byte *) "MK", 2);
	ORF->m_IsORF = true;
	ORF->m_ORFNucSeq = Nuc;
	// The ORF record holds its own reference on Nuc, taken here with Up.
	Nuc->Up();
	ORF->m_ORFFrame = -2;
	ORF->m_ORFNucLo = 1;
	ORF->m_ORFNucHi = 6;
	ORF->m_ORFNucLen = 9;

	// The reader drops its own reference first: the translated record keeps it alive.
	Nuc->Down();
	EXPECT_EQ(Nuc->m_RefCount, 1u);
	EXPECT_EQ(OM.GetBusyCount(OT_SeqInfo), 2u);

	// Releasing the ORF record also drops its reference on Nuc, so both records go back to the
	// pool and the ORF fields are reset, with frame 0.
	ORF->Down();
	EXPECT_FALSE(ORF->m_IsORF);
	EXPECT_EQ(ORF->m_ORFNucSeq, nullptr);
	EXPECT_EQ(ORF->m_ORFFrame, 0);
	EXPECT_EQ(ORF->m_ORFNucLo, UINT_MAX);
	EXPECT_EQ(ORF->m_ORFNucHi, UINT_MAX);
	EXPECT_EQ(ORF->m_ORFNucLen, UINT_MAX);
	EXPECT_EQ(Nuc->m_RefCount, 0u);
	EXPECT_EQ(OM.GetBusyCount(OT_SeqInfo), 0u);
	EXPECT_EQ(OM.GetFreeCount(OT_SeqInfo), 2u);
	EXPECT_EQ(Nuc->m_L, 0u);
	OM.ValidateAll();
}

TEST(SeqInfo, MemoryStaysFlatOverManyORFRecords)
{
	ObjMgr OM;
	std::vector<byte> v = Letters(1500);
	AllocStats Before{};
	for (unsigned i = 0; i < 100000; ++i)
	{
		SeqInfo *Nuc = GetSeqInfo(&OM);
		// Lengths vary from 1494 to 1500, all within the 1536 step, while the ORF records hold 400
		// letters in 1024.
		Nuc->InitCopy(int(i), "query", v.data(), unsigned(v.size()) - i % 7);
		SeqInfo *ORFs[3];
		for (int Frame = 1; Frame <= 3; ++Frame)
		{
			SeqInfo *ORF = GetSeqInfo(&OM);
			ORF->Init(int(i));
			ORF->AppendSeq(v.data(), 400);
			ORF->SetLabel(Nuc->m_Label);
			ORF->m_IsORF = true;
			ORF->m_ORFFrame = Frame;
			ORF->m_ORFNucSeq = Nuc;
			Nuc->Up();
			ORFs[Frame - 1] = ORF;
		}
		// The reader lets go first; the last translated record to go frees the
		// nucleotide record.
		Nuc->Down();
		ORFs[1]->Down();
		ORFs[0]->Down();
		ASSERT_EQ(Nuc->m_RefCount, 1u);
		ORFs[2]->Down();
		ASSERT_EQ(Nuc->m_RefCount, 0u);
		// The four records go back to the pool in each iteration, so the next one reuses them in
		// any order; a record that held 400 letters may later need 1536, which is why the count
		// starts only after a warm-up.
		ASSERT_EQ(OM.GetBusyCount(OT_SeqInfo), 0u) << i;
		// Records swap roles while the pool settles; after that nothing is allocated.
		if (i == 1000)
			Before = GetAllocStats(ALLOC_seqinfo);
	}
	AllocStats After = GetAllocStats(ALLOC_seqinfo);
	EXPECT_EQ(After.Allocs, Before.Allocs);
	EXPECT_EQ(After.Bytes, Before.Bytes);
	// Only four records are ever created; 400000 gets and frees are four per iteration.
	EXPECT_EQ(OM.m_AllocCount[OT_SeqInfo], 4u);
	EXPECT_EQ(OM.GetFreeCount(OT_SeqInfo), 4u);
	EXPECT_EQ(OM.m_GetCount[OT_SeqInfo], 400000u);
	EXPECT_EQ(OM.m_FreeCount[OT_SeqInfo], 400000u);
	OM.ValidateAll();
}

TEST(SeqInfo, CopyTakesItsOwnReference)
{
	ObjMgr OM;
	SeqInfo *Nuc = GetSeqInfo(&OM);
	SeqInfo *A = GetSeqInfo(&OM);
	A->InitCopy(3, "orf", (const byte *) "MKV", 3);
	A->m_IsORF = true;
	A->m_ORFNucSeq = Nuc;
	Nuc->Up();
	A->m_ORFFrame = 3;
	A->m_ORFNucLo = 2;
	A->m_ORFNucHi = 10;
	A->m_ORFNucLen = 20;

	SeqInfo *B = GetSeqInfo(&OM);
	// Copy duplicates the label and letters into B's own buffers and takes a reference of its own
	// on Nuc: one from GetSeqInfo, one for A, one for B.
	B->Copy(*A);
	EXPECT_EQ(B->m_Index, 3);
	EXPECT_STREQ(B->m_Label, "orf");
	EXPECT_NE(B->m_Label, A->m_Label);
	EXPECT_EQ(SeqStr(*B), "MKV");
	EXPECT_NE(B->m_Seq, A->m_Seq);
	EXPECT_TRUE(B->m_IsORF);
	EXPECT_EQ(B->m_ORFNucSeq, Nuc);
	EXPECT_EQ(B->m_ORFFrame, 3);
	EXPECT_EQ(B->m_ORFNucLo, 2u);
	EXPECT_EQ(B->m_ORFNucHi, 10u);
	EXPECT_EQ(B->m_ORFNucLen, 20u);
	EXPECT_EQ(Nuc->m_RefCount, 3u);

	A->Down();
	B->Down();
	EXPECT_EQ(Nuc->m_RefCount, 1u);
	Nuc->Down();
	EXPECT_EQ(OM.GetFreeCount(OT_SeqInfo), 3u);
}

TEST(SeqInfo, LogMe)
{
	SeqInfo SI;
	SI.InitCopy(0, "x", (const byte *) "ACG", 3);
	FILE *Saved = g_fLog;
	FILE *f = tmpfile();
	// LogMe writes to g_fLog, so it is pointed at a temporary file and put back before the file is
	// read.
	g_fLog = f;
	SI.LogMe();
	g_fLog = Saved;
	char Line[256] = {};
	rewind(f);
	ASSERT_NE(fgets(Line, sizeof(Line), f), nullptr);
	fclose(f);
	char Expected[256];
	snprintf(Expected, sizeof(Expected), "SeqInfo(%lx) Seq %lx, Buff %lx, L 3, MaxL 1024\n",
	  (unsigned long) &SI, (unsigned long) SI.m_Seq, (unsigned long) SI.m_SeqBuffer);
	EXPECT_STREQ(Line, Expected);
}

// Record buffers grow through myrealloc: contents, alignment and the per-id figures
// must come through as if the block had been allocated at its new size.
TEST(SeqInfo, ReallocKeepsContentsAndAccounting)
{
	AllocStats s0 = GetAllocStats(ALLOC_seqinfo);
	byte *p = (byte *) myrealloc(nullptr, 10, ALLOC_seqinfo);
	memcpy(p, "0123456789", 10);
	AllocStats s1 = GetAllocStats(ALLOC_seqinfo);
	EXPECT_EQ(s1.Allocs, s0.Allocs + 1);
	EXPECT_EQ(s1.Bytes, s0.Bytes + 10);

	// Grow, shrink, grow large, shrink to zero, then grow again; Kept follows the smallest size so
	// far, because bytes cut by a shrink do not come back.
	const size_t Sizes[] = { 100000, 3, 1 << 20, 0, 64 };
	size_t Kept = 10;
	for (size_t Size : Sizes)
	{
		p = (byte *) myrealloc(p, Size, ALLOC_seqinfo);
		EXPECT_EQ(uintptr_t(p) % 16, 0u);
		Kept = std::min(Kept, Size);
		EXPECT_EQ(memcmp(p, "0123456789", Kept), 0) << Size;
		AllocStats s = GetAllocStats(ALLOC_seqinfo);
		// A resize counts as neither a new allocation nor a free; only the byte total moves to the
		// new size.
		EXPECT_EQ(s.Allocs, s1.Allocs);
		EXPECT_EQ(s.Frees, s1.Frees);
		EXPECT_EQ(s.Bytes, s0.Bytes + int64_t(Size)) << Size;
	}
	myfree(p);
	AllocStats s2 = GetAllocStats(ALLOC_seqinfo);
	EXPECT_EQ(s2.Frees, s0.Frees + 1);
	EXPECT_EQ(s2.Bytes, s0.Bytes);

	// Resizing a block under a different id than it was allocated with ends the process with code
	// 1.
	EXPECT_EXIT(
	  {
		  void *q = myalloc(8, ALLOC_seqinfo);
		  myrealloc(q, 16, ALLOC_mx_h);
	  },
	  ::testing::ExitedWithCode(1), "assert failed: OldId == Id");
}
