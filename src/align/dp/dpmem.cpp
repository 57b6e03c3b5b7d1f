/*
 * Shared work buffers for the dynamic-programming engines, with the size checks around them: a
 * traceback byte matrix, two float work rows, and band and wave stores that are reused from call
 * to call. The grow helpers reallocate only when a call needs more than the block holds, and then
 * they free the old block without copying it, so a pointer they return stays valid only until the
 * next grow of the same block. The file also builds the path and score when one side is empty, and
 * it computes the diagonal limits of a band.
 */
#include "align/dp/dpwork.h"

#include <climits>
#include <cstring>

// Traceback matrix, sized (LA+1) x (LB+1) by AllocTBBit.
Mx<unsigned char> g_TBBit;
float *g_DPRowM;
float *g_DPRowD;
// The largest LB the current work rows serve without reallocation; it is set to LB + 128.
unsigned g_DPRowCapacity;

// The blocks behind the two work rows; the usable rows start one float in.
static float *g_DPRowMBlock;
static float *g_DPRowDBlock;

DPBandStore g_DPBand;
DPWaveStore g_DPWave;

void CheckDPCells(const char *Engine, unsigned LA, unsigned LB)
{
	// The product is taken in 64 bits so it cannot wrap: 100000 x 100000 is compared as 1e10.
	if (uint64_t(LA)*uint64_t(LB) > DP_MAX_CELLS)
		Die("%s, too long LA=%u, LB=%u", Engine, LA, LB);
}

void AllocDPRows(unsigned LB)
{
	// A shorter call reuses the longer rows it finds.
	if (LB <= g_DPRowCapacity && g_DPRowMBlock != nullptr)
		return;
	myfree(g_DPRowMBlock);
	myfree(g_DPRowDBlock);
	uint64_t Capacity = uint64_t(LB) + 128;
	if (Capacity > UINT_MAX)
		Die("AllocTBBit, row too long LB=%u", LB);
	g_DPRowCapacity = unsigned(Capacity);
	// Each block has one float in front of the usable row and LB + 130 floats from the row start,
	// which covers the capacity of LB + 128.
	g_DPRowMBlock = myalloc<float>(size_t(LB) + 131, ALLOC_dpmem);
	g_DPRowDBlock = myalloc<float>(size_t(LB) + 131, ALLOC_dpmem);
	g_DPRowM = g_DPRowMBlock + 1;
	g_DPRowD = g_DPRowDBlock + 1;
}

void AllocTBBit(unsigned LA, unsigned LB)
{
	if (LA == UINT_MAX || LB == UINT_MAX)
		Die("AllocTBBit, too long LA=%u, LB=%u", LA, LB);
	// The matrix keeps the largest row count and the largest column count it has
	// seen, so a long-and-thin call after a thin-and-long one would keep a square of
	// both lengths. When what it would keep is far more than this call needs, it
	// starts again at this call's size.
	const uint64_t Need = (uint64_t(LA) + 1)*(uint64_t(LB) + 1);
	// Example: with 10001 x 101 allocated and a call for LA=100, LB=10000, the kept size would be
	// 10001 x 10001, about 1e8 cells, against 2*1010101 + 16777216, so the matrix is freed and
	// allocated anew.
	const uint64_t Rows = (g_TBBit.m_AllocatedRowCount > LA ? g_TBBit.m_AllocatedRowCount : LA + 1);
	const uint64_t Cols = (g_TBBit.m_AllocatedColCount > LB ? g_TBBit.m_AllocatedColCount : LB + 1);
	if (Rows*Cols > 2*Need + (uint64_t(16) << 20))
		g_TBBit.FreeData();
	g_TBBit.Alloc("TBBit", LA + 1, LB + 1);
	AllocDPRows(LB);
}

float *GrowDPFloats(float *&Block, size_t &Capacity, size_t Front, size_t Count)
{
	// The test compares Count with the room that is left instead of adding to Count, so the test
	// itself cannot wrap.
	if (Count > SIZE_MAX/sizeof(float) - Front - 64)
		Die("Dynamic-programming work row too long (%s floats)", IntToStr(Count));
	size_t Need = Front + Count;
	if (Need > Capacity)
	{
		// The old contents are discarded, not copied, so callers must refill the block.
		myfree(Block);
		// The 1024 floats of slack let slightly longer later calls keep this block.
		Capacity = Need + 1024;
		Block = myalloc<float>(Capacity, ALLOC_dpmem);
	}
	return Block + Front;
}

byte *GrowDPBytes(byte *&Block, size_t &Capacity, size_t Count)
{
	if (Count > Capacity)
	{
		myfree(Block);
		if (Count > SIZE_MAX - 4096)
			Die("Dynamic-programming traceback too large (%s bytes)", IntToStr(Count));
		Capacity = Count + 4096;
		Block = myalloc<byte>(Capacity, ALLOC_dpmem);
	}
	return Block;
}

void GrowPathForTraceBack(PathData &Path, unsigned LA, unsigned LB)
{
	// A path holds at most LA + LB letters, plus 128 spare for the terminator.
	uint64_t Len = uint64_t(LA) + uint64_t(LB);
	if (Len + 128 > UINT_MAX)
		Die("Alignment path too long LA=%u, LB=%u", LA, LB);
	if (Len >= Path.Bytes)
		Path.Alloc(unsigned(Len + 128));
}

// The path is written backwards from Path.End. One side pays one open and then one extension per
// extra letter: LA=0, LB=3 scores OpenAL + 2*ExtAL with path "III". When both sides are empty, the
// score is 0 and the path is empty.
float AlignEmptySide(unsigned LA, unsigned LB, const AlnParams &AP, PathData &Path)
{
	GrowPathForTraceBack(Path, LA, LB);
	char *p = Path.End;
	*p = 0;
	float Score = 0;
	if (LA == 0 && LB > 0)
	{
		Score += AP.OpenAL;
		for (unsigned j = 1; j < LB; ++j)
			Score += AP.ExtAL;
		for (unsigned j = 0; j < LB; ++j)
			*--p = 'I';
	}
	else if (LB == 0 && LA > 0)
	{
		Score += AP.OpenBL;
		for (unsigned i = 1; i < LA; ++i)
			Score += AP.ExtBL;
		for (unsigned i = 0; i < LA; ++i)
			*--p = 'D';
	}
	Path.Start = p;
	return Score;
}

// The band runs from min(LA,LB) - Band to max(LA,LB) + Band, clamped to [1, LA+LB-1]. Example:
// LA=10, LB=15, Band=3 gives 7 and 18.
void GetBandDiags(unsigned LA, unsigned LB, unsigned Band, unsigned &DiagLo, unsigned &DiagHi)
{
	unsigned m = (LA < LB ? LA : LB);
	unsigned x = (LA < LB ? LB : LA);
	DiagLo = (Band < m ? m - Band : 1);
	uint64_t Hi = uint64_t(x) + uint64_t(Band);
	uint64_t Max = uint64_t(LA) + uint64_t(LB) - 1;
	if (Hi > Max)
		Hi = Max;
	DiagHi = (Hi > UINT_MAX ? UINT_MAX : unsigned(Hi));
}
