// The pooled hit record and the pooled path: the pools make both without help, the
// records count their references and give them back on release, the path buffer grows
// in pages and stays with its object, and the consistency checks and the log dump.

#include <gtest/gtest.h>

#include "align/alignresult.h"
#include "align/pathinfo.h"
#include "assert_matcher.h"
#include "runtime/alloc.h"
#include "runtime/myutils.h"
#include "seq/objmgr.h"
#include "seq/seqinfo.h"
#include "test_helpers.h"

#include <cstring>
#include <string>

using testing::ExitedWithCode;
using vxtest::AssertFailure;

namespace
{

// Reinterprets the characters of a C string as the byte pointer that the sequence objects take;
// nothing is copied here.
const byte *U8(const char *s)
{
	return (const byte *) s;
}

// Takes a SeqInfo from the manager's pool, so the caller holds one reference to it. The length
// comes from strlen, so an empty string makes a zero-length sequence.
SeqInfo *MakeSeq(ObjMgr &OM, int Index, const char *Label, const char *Seq)
{
	SeqInfo *SI = GetSeqInfo(&OM);
	SI->Init(Index, Label, U8(Seq), unsigned(strlen(Seq)));
	return SI;
}

// All calls share one static run of 10000 'A's, so sequences of any length up to 10000 can be made
// without building a string each time; L must not exceed 10000.
SeqInfo *MakeSeqOfLength(ObjMgr &OM, int Index, unsigned L)
{
	static const std::string Letters(10000, 'A');
	SeqInfo *SI = GetSeqInfo(&OM);
	SI->Init(Index, "s", U8(Letters.c_str()), L);
	return SI;
}

// Alloc(L, 0) leaves room for the terminating zero, which the memcpy of L + 1 bytes also copies.
// m_Path is pointed into the buffer only after Alloc, because BufferGrowsInPages shows that Alloc
// clears m_Path whenever it replaces the block.
PathInfo *MakePath(ObjMgr &OM, const char *Path)
{
	PathInfo *PI = GetPathInfo(&OM);
	const unsigned L = unsigned(strlen(Path));
	PI->Alloc(L, 0);
	memcpy(PI->m_Buffer, Path, L + 1);
	PI->m_Path = PI->m_Buffer;
	return PI;
}

// Score 12.5 and User 3 are fixed values, so a test can check which kinds of record keep the
// caller's score and user field.
HSP MakeHSP(unsigned Loi, unsigned Loj, unsigned Leni, unsigned Lenj)
{
	HSP h;
	h.Loi = Loi;
	h.Loj = Loj;
	h.Leni = Leni;
	h.Lenj = Lenj;
	h.Score = 12.5f;
	h.User = 3;
	return h;
}

// gtest runs suites whose names end in DeathTest before the others, so the forking checks happen
// before any other test starts threads.
class AlignResultDeathTest : public testing::Test
{
};

// Nothing in this test registers a factory: linking the two types is enough.
TEST(AlignResult, PoolsMakeBothTypes)
{
	// No factory is registered. GetObj returns the base type, and the dynamic_cast confirms that
	// the pool really built an AlignResult.
	ObjMgr OM;
	AlignResult *AR = dynamic_cast<AlignResult *>(OM.GetObj(OT_AlignResult));
	ASSERT_NE(AR, nullptr);
	EXPECT_EQ(AR->m_Owner, &OM);
	EXPECT_EQ(AR->m_RefCount, 1u);
	EXPECT_TRUE(AR->m_Empty);
	EXPECT_FALSE(AR->m_Local);
	EXPECT_FALSE(AR->m_Gapped);
	EXPECT_EQ(AR->m_Query, nullptr);
	EXPECT_EQ(AR->m_Target, nullptr);
	EXPECT_EQ(AR->m_PI, nullptr);
	EXPECT_EQ(AR->m_HSP.Leni, 0u);
	EXPECT_EQ(AR->m_HSP.Lenj, 0u);
	EXPECT_EQ(AR->GetMemBytes(), 0u);

	PathInfo *PI = dynamic_cast<PathInfo *>(OM.GetObj(OT_PathInfo));
	ASSERT_NE(PI, nullptr);
	EXPECT_EQ(PI->m_BufferBytes, 0u);
	EXPECT_EQ(PI->m_Path, nullptr);
}

TEST(AlignResult, CreateGlobalCoversBothSequences)
{
	ObjMgr OM;
	SeqInfo *Q = MakeSeqOfLength(OM, 0, 120);
	SeqInfo *T = MakeSeqOfLength(OM, 1, 95);
	// 95 M and 25 D give M + D = 120, the query length, and M + I = 95, the target length, so
	// Validate at the end passes.
	PathInfo *PI = MakePath(OM, (std::string(95, 'M') + std::string(25, 'D')).c_str());
	AlignResult *AR = GetAlignResult(&OM);
	// Score and User are not the global record's to set.
	AR->m_HSP.Score = 2.5f;
	AR->m_HSP.User = 7;
	// Each of Q, T and PI ends with a count of 2: one reference is the caller's and one is the
	// record's. The HSP spans both whole sequences from offset 0.
	AR->CreateGlobal(Q, T, PI);
	EXPECT_FALSE(AR->m_Empty);
	EXPECT_FALSE(AR->m_Local);
	EXPECT_TRUE(AR->m_Gapped);
	EXPECT_EQ(AR->m_HSP.Loi, 0u);
	EXPECT_EQ(AR->m_HSP.Loj, 0u);
	EXPECT_EQ(AR->m_HSP.Leni, 120u);
	EXPECT_EQ(AR->m_HSP.Lenj, 95u);
	EXPECT_EQ(AR->m_HSP.Score, 2.5f);
	EXPECT_EQ(AR->m_HSP.User, 7u);
	EXPECT_EQ(Q->m_RefCount, 2u);
	EXPECT_EQ(T->m_RefCount, 2u);
	EXPECT_EQ(PI->m_RefCount, 2u);
	EXPECT_EQ(AR->GetPath(), PI->m_Path);
	EXPECT_EQ(AR->GetQuerySeq(), Q->m_Seq);
	AR->Validate();
}

// Two records hold the same query; releasing one leaves it in use, releasing the
// second sends it back to its pool.
TEST(AlignResult, ReleaseDropsEachReferenceOnce)
{
	ObjMgr OM;
	SeqInfo *Q = MakeSeq(OM, 0, "q", "ACGTACGT");
	SeqInfo *T1 = MakeSeq(OM, 1, "t1", "ACGTACG");
	SeqInfo *T2 = MakeSeq(OM, 2, "t2", "CGTACGT");
	PathInfo *PI = MakePath(OM, "MMMMMMMD");
	AlignResult *AR1 = GetAlignResult(&OM);
	AlignResult *AR2 = GetAlignResult(&OM);
	AR1->CreateGlobal(Q, T1, PI);
	// HSP(1, 0, 7, 7) on the 8-letter query ends at 7, below 8, and covers all 7 letters of t2. No
	// path object is given, so none is held.
	AR2->CreateLocalGapped(Q, T2, MakeHSP(1, 0, 7, 7), nullptr);
	// The caller lets go of its own references; the records keep theirs.
	Q->Down();
	T1->Down();
	T2->Down();
	PI->Down();
	// Both records hold Q, so its count is 2 once the caller's own reference is gone.
	EXPECT_EQ(Q->m_RefCount, 2u);

	// AR1 holds the last reference to itself. Releasing it drops the record's references: T1 and
	// PI reach 0 and return to their pools, and Q falls to 1.
	AR1->Down();
	EXPECT_EQ(Q->m_RefCount, 1u);
	EXPECT_EQ(T1->m_RefCount, 0u);
	EXPECT_EQ(PI->m_RefCount, 0u);
	EXPECT_TRUE(AR1->m_Empty);
	EXPECT_EQ(AR1->m_Query, nullptr);
	EXPECT_EQ(AR1->m_Target, nullptr);
	EXPECT_EQ(AR1->m_PI, nullptr);
	EXPECT_EQ(AR1->m_HSP.Leni, 0u);
	// The two SeqInfos still busy are Q and T2, both held by AR2.
	EXPECT_EQ(OM.GetBusyCount(OT_SeqInfo), 2u);
	EXPECT_EQ(OM.GetFreeCount(OT_PathInfo), 1u);
	EXPECT_EQ(OM.GetFreeCount(OT_AlignResult), 1u);

	// This is the last reference to Q, so all three sequences are now free.
	AR2->Down();
	EXPECT_EQ(Q->m_RefCount, 0u);
	EXPECT_EQ(OM.GetBusyCount(OT_SeqInfo), 0u);
	EXPECT_EQ(OM.GetFreeCount(OT_SeqInfo), 3u);
	EXPECT_TRUE(AR2->m_Empty);
	EXPECT_FALSE(AR2->m_Local);
	EXPECT_FALSE(AR2->m_Gapped);
	OM.ValidateAll();

	// A released record is empty and taken again before a new one is made.
	EXPECT_EQ(GetAlignResult(&OM), AR2);
	// Only two records were ever built, so the third GetAlignResult took AR2, the one released
	// most recently, from the free list.
	EXPECT_EQ(OM.m_AllocCount[OT_AlignResult], 2u);
}

// The ungapped path is made in the record's own pool, in whole pages; the second
// record reuses the first one's path object and grows its buffer.
TEST(AlignResult, LocalUngappedMakesItsPath)
{
	// Path buffers are sized in whole 4096-byte pages and never shrink. The 3000-letter case needs
	// a second page, and the 10-letter case that follows keeps the 8192 bytes it inherits.
	const struct { unsigned Leni; unsigned BufferBytes; } Cases[] =
	{
		{ 50, 4096 },
		{ 3000, 8192 },
		{ 10, 8192 },
	};
	ObjMgr OM;
	PathInfo *Prev = nullptr;
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Leni);
		// The lengths 5000 and 4000 leave room for offsets 7 and 9 plus the longest hit of 3000.
		SeqInfo *Q = MakeSeqOfLength(OM, 0, 5000);
		SeqInfo *T = MakeSeqOfLength(OM, 1, 4000);
		AlignResult *AR = GetAlignResult(&OM);
		AR->CreateLocalUngapped(Q, T, MakeHSP(7, 9, c.Leni, c.Leni));
		EXPECT_TRUE(AR->m_Local);
		EXPECT_FALSE(AR->m_Gapped);
		ASSERT_NE(AR->m_PI, nullptr);
		EXPECT_EQ(AR->m_PI->m_Owner, &OM);
		EXPECT_EQ(AR->m_PI->m_RefCount, 1u);
		EXPECT_EQ(std::string(AR->GetPath()), std::string(c.Leni, 'M'));
		EXPECT_EQ(AR->m_PI->m_BufferBytes, c.BufferBytes);
		EXPECT_EQ(AR->m_HSP.Loi, 7u);
		EXPECT_EQ(AR->m_HSP.Loj, 9u);
		EXPECT_EQ(AR->m_HSP.Score, 12.5f);
		EXPECT_EQ(AR->m_HSP.User, 3u);
		// The sequence getters point at the first letter of the hit, that is, m_Seq plus Loi (or
		// Loj).
		EXPECT_EQ(AR->GetQuerySeq(), Q->m_Seq + 7);
		EXPECT_EQ(AR->GetTargetSeq(), T->m_Seq + 9);
		AR->Validate();
		if (Prev != nullptr)
		{
			// Only one path object is ever free at this point, so each new record gets back the
			// same one from the pool.
			EXPECT_EQ(AR->m_PI, Prev);
		}
		Prev = AR->m_PI;
		// The caller's references are dropped first. The record's release then drops the last
		// reference to the path, so no path object stays busy.
		Q->Down();
		T->Down();
		AR->Down();
		EXPECT_EQ(OM.GetBusyCount(OT_PathInfo), 0u);
		// The buffer stays with the object in its pool.
		EXPECT_EQ(Prev->m_BufferBytes, c.BufferBytes);
	}
}

TEST(PathInfo, BufferGrowsInPages)
{
	const struct { unsigned LA, LB; unsigned Bytes; bool NewBlock; } Steps[] =
	{
		{ 0, 0, 4096, true },
		{ 2047, 2048, 4096, false },	// 4096 bytes needed: fits
		{ 2048, 2048, 8192, true },		// 4097 needed
		{ 10, 10, 8192, false },
		{ 4095, 4097, 12288, true },	// 8193 needed
	};
	// Byte and block counts are measured against this snapshot, so allocations made by other tests
	// do not matter.
	const AllocStats Before = GetAllocStats(ALLOC_pathinfo_h);
	{
		ObjMgr OM;
		PathInfo *PI = GetPathInfo(&OM);
		for (const auto &s : Steps)
		{
			SCOPED_TRACE(std::to_string(s.LA) + "+" + std::to_string(s.LB));
			const uint32_t Allocs = GetAllocStats(ALLOC_pathinfo_h).Allocs;
			// The path is pointed into the current buffer before each Alloc. This lets the check
			// below see whether Alloc cleared it when it swapped blocks.
			PI->m_Path = PI->m_Buffer;
			PI->Alloc(s.LA, s.LB);
			EXPECT_EQ(PI->m_BufferBytes, s.Bytes);
			EXPECT_EQ(PI->GetMemBytes(), s.Bytes);
			EXPECT_EQ(GetAllocStats(ALLOC_pathinfo_h).Allocs - Allocs, s.NewBlock ? 1u : 0u);
			// A path left in a replaced block would dangle.
			EXPECT_EQ(PI->m_Path, s.NewBlock ? nullptr : PI->m_Buffer);
			// The net bytes always equal the current buffer size. So when the buffer grows, the
			// old block is freed at that point, not later.
			EXPECT_EQ(GetAllocStats(ALLOC_pathinfo_h).Bytes - Before.Bytes, int64_t(s.Bytes));
		}
		PI->ClearPath();
		EXPECT_EQ(PI->m_Path, nullptr);
		// The busy memory of the pool is the buffer size of its one busy object, reported as a
		// float.
		EXPECT_EQ(OM.GetBusyMemBytes(OT_PathInfo), 12288.0f);
	}
	// Destroying the manager frees the pooled path's last buffer. Over the run, three blocks were
	// made and three freed, and the net bytes return to the snapshot.
	const AllocStats After = GetAllocStats(ALLOC_pathinfo_h);
	EXPECT_EQ(After.Bytes, Before.Bytes);
	EXPECT_EQ(After.Allocs - Before.Allocs, 3u);
	EXPECT_EQ(After.Frees - Before.Frees, 3u);
}

// An empty side is a valid global alignment: its segment is empty, not one past
// the end.
TEST(AlignResult, ValidateAcceptsAnEmptyQuery)
{
	ObjMgr OM;
	// With an empty query, "III" gives M + D = 0 and M + I = 3, so both global length checks hold.
	SeqInfo *Q = MakeSeq(OM, 0, "q", "");
	SeqInfo *T = MakeSeq(OM, 1, "t", "ACG");
	PathInfo *PI = MakePath(OM, "III");
	AlignResult *AR = GetAlignResult(&OM);
	AR->CreateGlobal(Q, T, PI);
	AR->Validate();
	// A fresh record that has never been filled also passes Validate.
	GetAlignResult(&OM)->Validate();
}

TEST(AlignResult, LogMe)
{
	ObjMgr OM;
	SeqInfo *Q = MakeSeq(OM, 0, "q1", "ACGTAC");
	SeqInfo *T = MakeSeq(OM, 1, "t1", "AGTCGTT");
	AlignResult *Empty = GetAlignResult(&OM);
	AlignResult *WithPath = GetAlignResult(&OM);
	AlignResult *NoPath = GetAlignResult(&OM);
	// The path MDMM gives M + D = 4 = Leni and M + I = 3 = Lenj. The dump prints inclusive ends,
	// so the query shows 0-3 and the target 0-2.
	WithPath->CreateLocalGapped(Q, T, MakeHSP(0, 0, 4, 3), MakePath(OM, "MDMM"));
	WithPath->Validate();
	// With no path object, LogMe prints a line saying m_PI is 0. It then shows the two segments
	// letter for letter: query 1-3 and target 3-5.
	NoPath->CreateLocalGapped(Q, T, MakeHSP(1, 3, 3, 3), nullptr);
	// The extra reference makes the dump show refc 2.
	NoPath->Up();

	// The capture sends log output to the named file, and Finish returns what was written.
	vxtest::LogCapture Cap("alignresult_logme.log");
	Empty->LogMe();
	WithPath->LogMe();
	NoPath->LogMe();
	EXPECT_EQ(Cap.Finish(),
	  "\n"
	  "AlignResult::LogMe(), m_Query=0 m_Target=0\n"
	  "\n"
	  "AlignResult::LogMe(), refc 1\n"
	  "Q     0-    3 >q1\n"
	  "T     0-    2 >t1\n"
	  "ACGT\n"
	  "A-GT\n"
	  "\n"
	  "AlignResult::LogMe(), refc 2\n"
	  "Q     1-    3 >q1\n"
	  "T     3-    5 >t1\n"
	  "AlignResut::LogMe(), m_PI=0\n"
	  "CGT\n"
	  "CGT\n");
}

TEST_F(AlignResultDeathTest, Assertions)
{
	// Expr is the text of the assertion expected to fire. Run drives a fresh record, with a
	// 4-letter query and target, into it.
	struct Case
	{
		const char *Expr;
		void (*Run)(ObjMgr &OM, SeqInfo *Q, SeqInfo *T, AlignResult *AR);
	};
	// Query and target are both ACGT, so a count of 4 is needed. For example, "MMM" gives M + D =
	// 3, not 4, and HSP(2, 0, 3, 3) has its high end at 4, which is not below 4.
	const Case Cases[] =
	{
		{ "m_PI != 0 && m_PI->m_Path != 0", [](ObjMgr &, SeqInfo *Q, SeqInfo *T, AlignResult *AR)
		  { AR->CreateLocalGapped(Q, T, MakeHSP(0, 0, 3, 3), nullptr); AR->GetPath(); } },
		{ "m_PI != 0 && m_PI->m_Path != 0", [](ObjMgr &OM, SeqInfo *Q, SeqInfo *T, AlignResult *AR)
		  { PathInfo *PI = GetPathInfo(&OM); AR->CreateGlobal(Q, T, PI); AR->GetPath(); } },
		{ "m_Query != 0", [](ObjMgr &, SeqInfo *, SeqInfo *, AlignResult *AR)
		  { AR->GetQuerySeq(); } },
		{ "m_Target != 0", [](ObjMgr &, SeqInfo *, SeqInfo *, AlignResult *AR)
		  { AR->GetTargetSeq(); } },
		{ "m_Query == 0", [](ObjMgr &OM, SeqInfo *Q, SeqInfo *T, AlignResult *AR)
		  { AR->CreateGlobal(Q, T, MakePath(OM, "MMMM")); AR->CreateGlobal(Q, T, nullptr); } },
		{ "m_Query == 0", [](ObjMgr &OM, SeqInfo *Q, SeqInfo *T, AlignResult *AR)
		  { AR->CreateGlobal(Q, T, MakePath(OM, "MMMM")); AR->Clear(); } },
		{ "PI == 0", [](ObjMgr &OM, SeqInfo *Q, SeqInfo *T, AlignResult *AR)
		  { HSP h = MakeHSP(0, 0, 1, 1); AR->Create(true, false, Q, T, &h, MakePath(OM, "M")); } },
		{ "HSP != 0", [](ObjMgr &, SeqInfo *Q, SeqInfo *T, AlignResult *AR)
		  { AR->Create(true, true, Q, T, nullptr, nullptr); } },
		{ "m_Gapped", [](ObjMgr &OM, SeqInfo *Q, SeqInfo *T, AlignResult *AR)
		  { AR->Create(false, false, Q, T, nullptr, MakePath(OM, "MMMM")); AR->Validate(); } },
		{ "M + D == m_Query->m_L", [](ObjMgr &OM, SeqInfo *Q, SeqInfo *T, AlignResult *AR)
		  { AR->CreateGlobal(Q, T, MakePath(OM, "MMM")); AR->Validate(); } },
		{ "M + I == m_Target->m_L", [](ObjMgr &OM, SeqInfo *Q, SeqInfo *T, AlignResult *AR)
		  { AR->CreateGlobal(Q, T, MakePath(OM, "MMMMI")); AR->Validate(); } },
		{ "m_HSP.GetHii() < m_Query->m_L", [](ObjMgr &, SeqInfo *Q, SeqInfo *T, AlignResult *AR)
		  { AR->CreateLocalGapped(Q, T, MakeHSP(2, 0, 3, 3), nullptr); AR->Validate(); } },
		{ "m_HSP.GetHij() < m_Target->m_L", [](ObjMgr &, SeqInfo *Q, SeqInfo *T, AlignResult *AR)
		  { AR->CreateLocalUngapped(Q, T, MakeHSP(0, 2, 3, 3)); AR->Validate(); } },
		{ "m_HSP.Leni == m_HSP.Lenj", [](ObjMgr &, SeqInfo *Q, SeqInfo *T, AlignResult *AR)
		  { AR->CreateLocalUngapped(Q, T, MakeHSP(0, 0, 3, 2)); AR->Validate(); } },
		{ "m_PI != 0", [](ObjMgr &, SeqInfo *Q, SeqInfo *T, AlignResult *AR)
		  { AR->CreateLocalGapped(Q, T, MakeHSP(0, 0, 3, 3), nullptr); AR->Validate(); } },
		{ "M + D == m_HSP.Leni", [](ObjMgr &OM, SeqInfo *Q, SeqInfo *T, AlignResult *AR)
		  { AR->CreateLocalGapped(Q, T, MakeHSP(0, 0, 3, 3), MakePath(OM, "MMMD")); AR->Validate(); } },
		{ "m_HSP.Lenj == SegLength", [](ObjMgr &, SeqInfo *Q, SeqInfo *T, AlignResult *AR)
		  { AR->CreateLocalGapped(Q, T, MakeHSP(0, 0, 3, 2), nullptr); AR->LogMe(); } },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Expr);
		// Each case runs in a forked child. The child reaches exit(0) only if no assertion fired,
		// and that exit code fails the expectation of code 1.
		EXPECT_EXIT(
		  {
			  ObjMgr OM;
			  SeqInfo *Q = MakeSeq(OM, 0, "q", "ACGT");
			  SeqInfo *T = MakeSeq(OM, 1, "t", "ACGT");
			  c.Run(OM, Q, T, GetAlignResult(&OM));
			  exit(0);
		  },
		  ExitedWithCode(1), AssertFailure("alignresult", c.Expr));
	}
}

// A reference that was already given back cannot be given back again.
TEST_F(AlignResultDeathTest, ReleaseChecksTheCounts)
{
	// Setting Q's count to zero by hand leaves nothing for the record's release to give back, so
	// the base object's count check aborts.
	EXPECT_EXIT(
	  {
		  ObjMgr OM;
		  SeqInfo *Q = MakeSeq(OM, 0, "q", "ACGT");
		  SeqInfo *T = MakeSeq(OM, 1, "t", "ACGT");
		  AlignResult *AR = GetAlignResult(&OM);
		  AR->CreateGlobal(Q, T, nullptr);
		  Q->m_RefCount = 0;
		  AR->Down();
		  exit(0);
	  },
	  ExitedWithCode(1), AssertFailure("obj", "m_RefCount > 0"));
}

} // namespace
