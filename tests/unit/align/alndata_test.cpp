// The plain hit record: what a fresh record holds, what its destructor gives back,
// and the explicit copy, which shares the views' letters without owning them.

#include <gtest/gtest.h>

#include "align/alndata.h"
#include "runtime/alloc.h"
#include "runtime/myutils.h"

#include <climits>
#include <cstring>
#include <type_traits>

namespace
{

static_assert(!std::is_copy_constructible<AlnData>::value, "copies go through AlnData::Copy");
static_assert(!std::is_copy_assignable<AlnData>::value, "copies go through AlnData::Copy");

// Net blocks and bytes of the ids a hit record's buffers use here.
struct Outstanding
{
	int64_t Bytes = 0;
	int64_t Blocks = 0;

	static Outstanding Now()
	{
		Outstanding o;
		for (unsigned Id : { ALLOC_seq_h, ALLOC_path_h })
		{
			const AllocStats s = GetAllocStats(Id);
			o.Bytes += s.Bytes;
			o.Blocks += int64_t(s.Allocs) - int64_t(s.Frees);
		}
		return o;
	}
};

// A view that owns its letters and label, as a reverse-complemented or translated
// sequence does.
void FillOwnedView(SeqData &SD, const char *Label, const char *Seq, unsigned Index)
{
	const unsigned L = unsigned(strlen(Seq));
	SD.SeqBuffer = myalloc<byte>(L + 1, ALLOC_seq_h);
	SD.SeqBufferBytes = L + 1;
	memcpy(SD.SeqBuffer, Seq, L + 1);
	SD.LabelBuffer = myalloc<char>(strlen(Label) + 1, ALLOC_seq_h);
	SD.LabelBufferBytes = unsigned(strlen(Label) + 1);
	strcpy(SD.LabelBuffer, Label);
	SD.Seq = SD.SeqBuffer;
	SD.Label = SD.LabelBuffer;
	SD.L = L;
	SD.Index = Index;
	SD.Nucleo = true;
}

void SetPath(PathData &PD, const char *Path)
{
	const unsigned L = unsigned(strlen(Path));
	PD.Alloc(L + 129);
	PD.Start = PD.End - L;
	memcpy(PD.Start, Path, L);
}

TEST(AlnData, FreshRecordIsEmpty)
{
	const Outstanding Before = Outstanding::Now();
	const AllocStats PathBefore = GetAllocStats(ALLOC_path_h);
	{
		AlnData AD;
		EXPECT_EQ(AD.SA.Index, UINT_MAX);
		EXPECT_EQ(AD.SB.Index, UINT_MAX);
		EXPECT_EQ(AD.SA.Seq, nullptr);
		EXPECT_EQ(AD.SB.SeqBuffer, nullptr);
		EXPECT_EQ(AD.HSP.Leni, 0u);
		EXPECT_EQ(AD.Path.Start, nullptr);
		EXPECT_EQ(AD.Path.Bytes, 0u);
		EXPECT_EQ(AD.Note[0], 0);
		EXPECT_EQ(AD.FractId, 0.0f);
		EXPECT_EQ(AD.Evalue, 0.0f);
		EXPECT_EQ(AD.Next, nullptr);
		EXPECT_EQ(AD.Prev, nullptr);
	}
	// The destructor of a fresh record had nothing to give back.
	const Outstanding After = Outstanding::Now();
	EXPECT_EQ(After.Bytes, Before.Bytes);
	EXPECT_EQ(GetAllocStats(ALLOC_path_h).Frees, PathBefore.Frees);
}

TEST(AlnData, DestructorFreesPathAndOwnedViews)
{
	const Outstanding Before = Outstanding::Now();
	{
		AlnData AD;
		FillOwnedView(AD.SA, "q1", "ACGT", 3);
		FillOwnedView(AD.SB, "t1", "AGT", 5);
		SetPath(AD.Path, "MDMM");
		EXPECT_EQ(Outstanding::Now().Blocks, Before.Blocks + 5);
	}
	const Outstanding After = Outstanding::Now();
	EXPECT_EQ(After.Blocks, Before.Blocks);
	EXPECT_EQ(After.Bytes, Before.Bytes);
}

// A copy points at the source's letters and labels but takes none of its buffers, so
// destroying both frees each block once (the sanitizer build would catch a second
// free). The path is the copy's own.
TEST(AlnData, CopySharesViewsWithoutOwningThem)
{
	const Outstanding Before = Outstanding::Now();
	{
		AlnData Best;
		// The copy's own buffers from an earlier hit stay its own.
		FillOwnedView(Best.SA, "old", "TTTT", 9);
		byte *BestOwn = Best.SA.SeqBuffer;
		AlnData Dummy;
		Best.Next = &Dummy;
		{
			AlnData Hit;
			FillOwnedView(Hit.SA, "q1", "ACGT", 3);
			FillOwnedView(Hit.SB, "t1", "AGT", 5);
			Hit.SB.RevComp = true;
			Hit.HSP.Loi = 0;
			Hit.HSP.Leni = 4;
			Hit.HSP.Lenj = 3;
			Hit.HSP.Score = 4.5f;
			SetPath(Hit.Path, "MDMM");
			strcpy(Hit.Note, "3 / 4");
			Hit.FractId = 0.75f;
			Hit.RawScore = 4.5f;
			Hit.BitScore = 10.0f;
			Hit.Evalue = 1e-3f;

			Best.Copy(Hit);
			EXPECT_EQ(Best.SA.Seq, Hit.SA.Seq);
			EXPECT_EQ(Best.SA.Label, Hit.SA.Label);
			EXPECT_EQ(Best.SA.Index, 3u);
			EXPECT_EQ(Best.SB.L, 3u);
			EXPECT_TRUE(Best.SB.RevComp);
			EXPECT_TRUE(Best.SB.Nucleo);
			EXPECT_EQ(Best.SA.SeqBuffer, BestOwn);
			EXPECT_EQ(Best.SB.SeqBuffer, nullptr);
			EXPECT_EQ(Best.SB.LabelBuffer, nullptr);
			EXPECT_EQ(Best.HSP.Lenj, 3u);
			EXPECT_EQ(Best.HSP.Score, 4.5f);
			ASSERT_NE(Best.Path.Start, nullptr);
			EXPECT_NE(Best.Path.Buffer, Hit.Path.Buffer);
			EXPECT_STREQ(Best.Path.Start, "MDMM");
			EXPECT_STREQ(Best.Note, "3 / 4");
			EXPECT_EQ(Best.FractId, 0.75f);
			EXPECT_EQ(Best.RawScore, 4.5f);
			EXPECT_EQ(Best.BitScore, 10.0f);
			EXPECT_EQ(Best.Evalue, 1e-3f);
			EXPECT_EQ(Best.Next, &Dummy);

			// The hit record is reused for the next pair; the copy's path stays.
			SetPath(Hit.Path, "IIII");
			EXPECT_STREQ(Best.Path.Start, "MDMM");
		}
		// Hit is gone with its buffers; Best frees only its own.
	}
	const Outstanding After = Outstanding::Now();
	EXPECT_EQ(After.Blocks, Before.Blocks);
	EXPECT_EQ(After.Bytes, Before.Bytes);
}

TEST(AlnData, CopyOfARecordWithoutPath)
{
	AlnData Hit;
	AlnData Best;
	SetPath(Best.Path, "MM");
	Best.Copy(Hit);
	EXPECT_EQ(Best.Path.Start, nullptr);
	EXPECT_EQ(Best.SA.Index, UINT_MAX);
	Best.Copy(Best);
	EXPECT_EQ(Best.SA.Index, UINT_MAX);
}

} // namespace
