// Pooled objects: reference counts, the free and busy lists of a pool, reuse of
// released objects without new allocation, and the pool's own checks.

#include <gtest/gtest.h>

#include "runtime/myutils.h"
#include "seq/objmgr.h"
#include "seq/seqinfo.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Runs Body with the global log sent to a temporary file, restores the log, then returns
// everything written.
template<class F> std::string CaptureLog(F Body)
{
	FILE *Saved = g_fLog;
	FILE *f = tmpfile();
	g_fLog = f;
	Body();
	g_fLog = Saved;
	std::string Text;
	rewind(f);
	int c;
	while ((c = fgetc(f)) != EOF)
		Text += char(c);
	fclose(f);
	return Text;
}

// The objects on one list, head first, with the back links checked on the way.
std::vector<Obj *> ListOf(Obj *Head)
{
	std::vector<Obj *> v;
	Obj *Prev = nullptr;
	for (Obj *o = Head; o != nullptr; o = o->m_Fwd)
	{
		// The head's back link must be null, and each later object's back link must point at the
		// one before it.
		EXPECT_EQ(o->m_Bwd, Prev);
		v.push_back(o);
		Prev = o;
	}
	return v;
}

// An object of a type whose real class lives elsewhere.
class TestPathObj : public Obj
{
public:
	// The object is tagged with the second type so that a factory for that type can be tested.
	TestPathObj() : Obj(OT_PathInfo) {}
	// A fixed, odd size, so that the pool's busy-memory sum can be checked exactly.
	unsigned GetMemBytes() const override { return 7; }
};

} // namespace

TEST(ObjMgr, TypeNames)
{
	// Types 3 and 99 are outside the three known types and both give the same fallback name.
	const struct { unsigned Type; const char *Name; } Cases[] =
	{
		{ 0, "SeqInfo" }, { 1, "PathInfo" }, { 2, "AlignResult" }, { 3, "OT_??" }, { 99, "OT_??" },
	};
	for (const auto &c : Cases)
		EXPECT_STREQ(ObjTypeToStr(ObjType(c.Type)), c.Name);
}

TEST(ObjMgr, ReleasedObjectIsReused)
{
	ObjMgr OM;
	OM.m_Validate = true;
	SeqInfo *SI = GetSeqInfo(&OM);
	ASSERT_NE(SI, nullptr);
	EXPECT_EQ(SI->m_Owner, &OM);
	EXPECT_EQ(SI->m_Type, OT_SeqInfo);
	EXPECT_EQ(SI->m_RefCount, 1u);
	EXPECT_EQ(OM.m_AllocCount[OT_SeqInfo], 1u);
	EXPECT_EQ(OM.m_GetCount[OT_SeqInfo], 1u);
	EXPECT_EQ(OM.GetBusyCount(OT_SeqInfo), 1u);
	EXPECT_EQ(OM.GetFreeCount(OT_SeqInfo), 0u);

	// Dropping the last reference moves the object from busy to free and counts one release.
	SI->Down();
	EXPECT_EQ(SI->m_RefCount, 0u);
	EXPECT_EQ(OM.m_FreeCount[OT_SeqInfo], 1u);
	EXPECT_EQ(OM.GetBusyCount(OT_SeqInfo), 0u);
	EXPECT_EQ(OM.GetFreeCount(OT_SeqInfo), 1u);

	// The released object comes back without a new allocation; only the get count rises.
	SeqInfo *Again = GetSeqInfo(&OM);
	EXPECT_EQ(Again, SI);
	EXPECT_EQ(Again->m_RefCount, 1u);
	EXPECT_EQ(OM.m_AllocCount[OT_SeqInfo], 1u);
	EXPECT_EQ(OM.m_GetCount[OT_SeqInfo], 2u);
	EXPECT_EQ(OM.m_FreeCount[OT_SeqInfo], 1u);
	OM.ValidateAll();
}

TEST(ObjMgr, UpThenTwoDowns)
{
	ObjMgr OM;
	SeqInfo *SI = GetSeqInfo(&OM);
	SI->Up();
	EXPECT_EQ(SI->m_RefCount, 2u);
	// The maximum is taken over busy objects only, so it falls to 0 once none are busy.
	EXPECT_EQ(OM.GetMaxRefCount(OT_SeqInfo), 2u);
	SI->Down();
	EXPECT_EQ(SI->m_RefCount, 1u);
	EXPECT_EQ(OM.GetBusyCount(OT_SeqInfo), 1u);
	EXPECT_EQ(OM.m_FreeCount[OT_SeqInfo], 0u);
	SI->Down();
	EXPECT_EQ(OM.GetBusyCount(OT_SeqInfo), 0u);
	EXPECT_EQ(OM.GetFreeCount(OT_SeqInfo), 1u);
	EXPECT_EQ(OM.GetMaxRefCount(OT_SeqInfo), 0u);
}

TEST(ObjMgr, ListsAreStacks)
{
	ObjMgr OM;
	OM.m_Validate = true;
	SeqInfo *x = GetSeqInfo(&OM);
	SeqInfo *y = GetSeqInfo(&OM);
	SeqInfo *z = GetSeqInfo(&OM);
	// New objects go on the head of the busy list, so it reads newest first.
	EXPECT_EQ(ListOf(OM.m_Busy[OT_SeqInfo]), (std::vector<Obj *>{ z, y, x }));

	// Releasing from the middle, the head and the tail keeps both lists linked.
	y->Down();
	EXPECT_EQ(ListOf(OM.m_Busy[OT_SeqInfo]), (std::vector<Obj *>{ z, x }));
	z->Down();
	EXPECT_EQ(ListOf(OM.m_Busy[OT_SeqInfo]), (std::vector<Obj *>{ x }));
	x->Down();
	EXPECT_EQ(OM.m_Busy[OT_SeqInfo], nullptr);
	// Released objects go on the head of the free list, so the release order y, z, x reads back as
	// x, z, y.
	EXPECT_EQ(ListOf(OM.m_Free[OT_SeqInfo]), (std::vector<Obj *>{ x, z, y }));

	// The most recently released comes back first.
	EXPECT_EQ(GetSeqInfo(&OM), x);
	EXPECT_EQ(GetSeqInfo(&OM), z);
	EXPECT_EQ(GetSeqInfo(&OM), y);
	// With the free list empty, the next request makes a new object.
	SeqInfo *w = GetSeqInfo(&OM);
	EXPECT_TRUE(w != x && w != y && w != z);
	EXPECT_EQ(OM.m_AllocCount[OT_SeqInfo], 4u);
	EXPECT_EQ(OM.GetBusyCount(OT_SeqInfo), 4u);
	EXPECT_EQ(OM.GetFreeCount(OT_SeqInfo), 0u);
	OM.ValidateAll();
}

// A reused object keeps its buffers. Later requests are shorter sequences and a different label,
// so no new memory is taken from the tracker and the object's size is unchanged.
TEST(ObjMgr, ReuseWithoutGrowth)
{
	ObjMgr OM;
	std::vector<byte> Letters(5000, 'A');
	SeqInfo *First = GetSeqInfo(&OM);
	First->Init(0);
	First->AppendSeq(Letters.data(), unsigned(Letters.size()));
	First->SetLabel("seq0");
	unsigned MemBytes = First->GetMemBytes();
	First->Down();

	AllocStats Before = GetAllocStats(ALLOC_seqinfo);
	for (unsigned i = 0; i < 1000; ++i)
	{
		SeqInfo *SI = GetSeqInfo(&OM);
		ASSERT_EQ(SI, First);
		SI->Init(int(i));
		SI->AppendSeq(Letters.data(), unsigned(Letters.size()) - i);
		SI->SetLabel("another label");
		SI->Down();
	}
	AllocStats After = GetAllocStats(ALLOC_seqinfo);
	EXPECT_EQ(After.Allocs, Before.Allocs);
	EXPECT_EQ(After.Bytes, Before.Bytes);
	EXPECT_EQ(First->GetMemBytes(), MemBytes);
	EXPECT_EQ(OM.m_AllocCount[OT_SeqInfo], 1u);
	// One first get plus 1000 reuses makes 1001 gets, and each get is matched by a release.
	EXPECT_EQ(OM.m_GetCount[OT_SeqInfo], 1001u);
	EXPECT_EQ(OM.m_FreeCount[OT_SeqInfo], 1001u);
}

TEST(ObjMgr, BusyMemoryAndRefCounts)
{
	ObjMgr OM;
	SeqInfo *a = GetSeqInfo(&OM);
	SeqInfo *b = GetSeqInfo(&OM);
	SeqInfo *c = GetSeqInfo(&OM);
	a->AllocSeq(10);          // 1024
	b->AllocSeq(2048);        // 3072
	b->SetLabel("x");         // 128
	c->AllocLabel(300);       // 384
	b->Up();
	b->Up();
	// Busy memory is the sum of the figures in the comments. The extra references on b add
	// nothing, and b's three references set the maximum.
	EXPECT_EQ(OM.GetBusyMemBytes(OT_SeqInfo), 1024.0f + 3072 + 128 + 384);
	EXPECT_EQ(OM.GetMaxRefCount(OT_SeqInfo), 3u);
	c->Down();
	// Releasing c removes only its 384 bytes; a type with nothing busy reports zero.
	EXPECT_EQ(OM.GetBusyMemBytes(OT_SeqInfo), 1024.0f + 3072 + 128);
	EXPECT_EQ(OM.GetBusyMemBytes(OT_PathInfo), 0.0f);
}

TEST(ObjMgr, LogMeOfFreshPool)
{
	ObjMgr OM;
	std::string Text = CaptureLog([&] { OM.LogMe(); });
	const char *Expected =
	  "\n"
	  "            Type        Free        Busy         Mem   MaxRefCnt        Gets      Allocs       Frees\n"
	  "----------------  ----------  ----------  ----------  ----------  ----------  ----------  ----------\n"
	  "         SeqInfo           0           0        0.0b           0           0           0           0\n"
	  "        PathInfo           0           0        0.0b           0           0           0           0\n"
	  "     AlignResult           0           0        0.0b           0           0           0           0\n";
	EXPECT_EQ(Text, Expected);
}

TEST(ObjMgr, LogMeAfterUse)
{
	// There are 12 gets; 7 objects are released (v[5]..v[11]) and one is then reused. That leaves
	// 6 free and 6 busy, 13 gets, 12 allocations and 7 releases. v[0]'s 20480 bytes show as
	// 20.5kb, and v[1]'s three references give the maximum.
	ObjMgr OM;
	std::vector<SeqInfo *> v;
	for (unsigned i = 0; i < 12; ++i)
		v.push_back(GetSeqInfo(&OM));
	v[0]->AllocSeq(20000);    // 20480 bytes
	v[1]->Up();
	v[1]->Up();
	for (unsigned i = 5; i < 12; ++i)
		v[i]->Down();
	GetSeqInfo(&OM);
	std::string Text = CaptureLog([&] { OM.LogMe(); });
	std::string Row = Text.substr(Text.find("         SeqInfo"));
	Row = Row.substr(0, Row.find('\n') + 1);
	EXPECT_EQ(Row,
	  "         SeqInfo           6           6      20.5kb           3          13          12           7\n");
}

TEST(ObjMgr, FactoryMakesObjectsOfOtherTypes)
{
	// The factory table is process-wide, so the registration happens in a child.
	EXPECT_EXIT(
	  {
		  SetObjFactory(OT_PathInfo, []() -> Obj * { return new TestPathObj; });
		  ObjMgr OM;
		  Obj *p = OM.GetObj(OT_PathInfo);
		  bool Ok = (dynamic_cast<TestPathObj *>(p) != nullptr && p->m_Owner == &OM &&
			OM.GetBusyCount(OT_PathInfo) == 1 && OM.GetBusyMemBytes(OT_PathInfo) == 7.0f);
		  p->Down();
		  Ok = Ok && OM.GetObj(OT_PathInfo) == p && OM.m_AllocCount[OT_PathInfo] == 1;
		  OM.ValidateAll();
		  exit(Ok ? 0 : 2);
	  },
	  ::testing::ExitedWithCode(0), "");
}

// The name ends in DeathTest so that googletest runs these tests before the others.
class ObjMgrDeathTest : public ::testing::Test
{
};

TEST_F(ObjMgrDeathTest, DownAtZeroIsFatal)
{
	ObjMgr OM;
	SeqInfo *SI = GetSeqInfo(&OM);
	SI->Down();
	// A second Down on an object whose count is already 0 is an assertion failure, not a silent
	// wrap.
	EXPECT_EXIT(SI->Down(), ::testing::ExitedWithCode(1),
	  "obj\\.cpp\\([0-9]+\\) assert failed: m_RefCount > 0");
}

TEST_F(ObjMgrDeathTest, TypeOutOfRangeIsFatal)
{
	ObjMgr OM;
	// Type 3 is the first value past the three known types. Calling Alloc directly with 7 stops at
	// a different, unconditional assertion.
	EXPECT_EXIT(OM.GetObj(ObjType(3)), ::testing::ExitedWithCode(1),
	  "objmgr\\.cpp\\([0-9]+\\) assert failed: Type < OTCount");
	EXPECT_EXIT(OM.Alloc(ObjType(7)), ::testing::ExitedWithCode(1),
	  "objmgr\\.cpp\\([0-9]+\\) assert failed: false");
}

TEST_F(ObjMgrDeathTest, TypeWithoutFactoryIsFatal)
{
	const struct { ObjType Type; const char *Name; } Cases[] =
	{
		{ OT_PathInfo, "PathInfo" }, { OT_AlignResult, "AlignResult" },
	};
	// The factory is cleared only inside the child process, so the process-wide table stays as it
	// was for later tests.
	for (const auto &c : Cases)
		EXPECT_EXIT(
		  {
			  SetObjFactory(c.Type, nullptr);
			  ObjMgr OM;
			  OM.GetObj(c.Type);
		  },
		  ::testing::ExitedWithCode(1),
		  std::string("ObjMgr::Alloc, no factory registered for ") + c.Name + " objects");
}

// a and b stay busy, with b at the head, and x is freed. The pool is validated once intact, then a
// single damage is applied: a busy object at count 0, a free object at count 1, b linked back to a
// while a links forward to nothing, b linked forward to itself, and the allocation count too high,
// then too low. The last case gives an object the wrong type tag.
TEST_F(ObjMgrDeathTest, ValidateFindsDamage)
{
	const struct { const char *What; void (*Damage)(ObjMgr &OM, Obj *a, Obj *b, Obj *c); } Cases[] =
	{
		{ "obj->m_RefCount > 0", [](ObjMgr &, Obj *a, Obj *, Obj *) { a->m_RefCount = 0; } },
		{ "obj->m_RefCount == 0", [](ObjMgr &, Obj *, Obj *, Obj *c) { c->m_RefCount = 1; } },
		{ "obj->m_Bwd->m_Fwd == obj", [](ObjMgr &, Obj *a, Obj *b, Obj *) { b->m_Bwd = a; } },
		{ "obj->m_Fwd->m_Bwd == obj", [](ObjMgr &, Obj *, Obj *b, Obj *) { b->m_Fwd = b; } },
		{ "n == N", [](ObjMgr &OM, Obj *, Obj *, Obj *) { ++OM.m_AllocCount[OT_SeqInfo]; } },
		{ "n <= N", [](ObjMgr &OM, Obj *, Obj *, Obj *) { OM.m_AllocCount[OT_SeqInfo] = 1; } },
		{ "obj->m_Type == Type", [](ObjMgr &, Obj *a, Obj *, Obj *) { a->m_Type = OT_PathInfo; } },
	};
	for (const auto &c : Cases)
	{
		EXPECT_EXIT(
		  {
			  ObjMgr OM;
			  Obj *a = GetSeqInfo(&OM);
			  Obj *b = GetSeqInfo(&OM);
			  Obj *x = GetSeqInfo(&OM);
			  x->Down();
			  OM.ValidateAll();
			  c.Damage(OM, a, b, x);
			  OM.Validate(OT_SeqInfo);
			  exit(0);
		  },
		  ::testing::ExitedWithCode(1), std::string("assert failed: ") + c.What) << c.What;
	}
}
