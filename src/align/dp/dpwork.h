#pragma once

// What the dynamic-programming engine files share beyond the public family header:
// the growing work buffers, the traceback walks over any byte layout, and the entry
// points of the vector kernels. Not for callers outside src/align.

#include <cstddef>
#include <cstdint>

#include "align/dp/dp.h"
#include "runtime/myutils.h"

// ---- Growing buffers of the work area (allocation id dpmem, never shrink) ----

// The two work rows of g_DPRowM and g_DPRowD, for at least LB + 1 values.
void AllocDPRows(unsigned LB);

// A float row usable at indices [-Front, Count) of the returned pointer.
float *GrowDPFloats(float *&Block, size_t &Capacity, size_t Front, size_t Count);
byte *GrowDPBytes(byte *&Block, size_t &Capacity, size_t Count);

// Traceback store of the banded engine: for each row the bytes of columns
// [Lo(i), Hi(i)], found through a 64-bit row offset, and the bottom row (LA) whole.
struct DPBandStore
{
	byte *Bytes = nullptr;
	size_t BytesCapacity = 0;
	uint64_t *RowOff = nullptr;
	size_t RowOffCapacity = 0;
	unsigned *RowLo = nullptr;
	unsigned *RowHi = nullptr;
	size_t RowLoHiCapacity = 0;
	byte *Bottom = nullptr;
	size_t BottomCapacity = 0;
};
extern DPBandStore g_DPBand;

// The vector kernels' own traceback layout. Rows are taken W at a time ("strips");
// lane k of a strip is row i0 + k and at step t works on column t - k, so the byte of
// cell (i, j) lies at strip i / W, step j + i % W, lane i % W. Each strip holds
// Steps x W bytes. Row LA (the bottom right-end I state) is kept apart.
struct DPWaveStore
{
	byte *TB = nullptr;
	size_t TBCapacity = 0;
	byte *Bottom = nullptr;
	size_t BottomCapacity = 0;
	float *Rows = nullptr;
	size_t RowsCapacity = 0;
	float *Prof = nullptr;
	size_t ProfCapacity = 0;

	// Set by the kernel for the traceback.
	unsigned W = 0;
	unsigned Steps = 0;
};
extern DPWaveStore g_DPWave;

// The global engines' end: the best of the M state at the last cell, the right-end D
// state and the bottom I state, M before D before I on ties.
inline float ChooseGlobalEnd(float M, float D, float I, char &State)
{
	State = 'M';
	float Score = M;
	if (D > M)
	{
		State = 'D';
		Score = D;
	}
	if (I > Score)
	{
		State = 'I';
		Score = I;
	}
	return Score;
}

// ---- Traceback walks ----

// Makes room in Path for a path of LA + LB letters and its NUL, replacing the buffer
// (LA + LB + 128 bytes) when LA + LB is at least its size.
void GrowPathForTraceBack(PathData &Path, unsigned LA, unsigned LB);

// Byte of cell (i, j) in each layout. Only cells an optimal path can visit are read.
struct TBFullAccess
{
	byte **Rows;
	byte operator()(unsigned i, unsigned j) const { return Rows[i][j]; }
};

struct TBBandAccess
{
	const DPBandStore *Store;
	unsigned LA;
	byte operator()(unsigned i, unsigned j) const
	{
		if (i == LA)
			return Store->Bottom[j];
		asserta(j >= Store->RowLo[i] && j <= Store->RowHi[i]);
		return Store->Bytes[Store->RowOff[i] + (j - Store->RowLo[i])];
	}
};

struct TBWaveAccess
{
	const byte *TB;
	const byte *Bottom;
	unsigned W;
	unsigned Steps;
	unsigned LA;
	byte operator()(unsigned i, unsigned j) const
	{
		if (i == LA)
			return Bottom[j];
		unsigned k = i % W;
		return TB[uint64_t(i / W)*Steps*W + uint64_t(j + k)*W + k];
	}
};

template<class TBAccess> void TraceBackBitT(const TBAccess &TB, unsigned LA, unsigned LB,
  char State, PathData &Path)
{
	GrowPathForTraceBack(Path, LA, LB);
	char *p = Path.End;
	*p = 0;
	unsigned i = LA;
	unsigned j = LB;
	while (i > 0 || j > 0)
	{
		*--p = State;
		switch (State)
		{
		case 'M':
		{
			asserta(i > 0 && j > 0);
			--i;
			byte b = TB(i, j - 1);
			State = (b & TB_PRED_D) ? 'D' : ((b & TB_PRED_I) ? 'I' : 'M');
			--j;
			break;
		}
		case 'D':
			asserta(i > 0);
			--i;
			State = (TB(i, j) & TB_OPEN_D) ? 'M' : 'D';
			break;
		case 'I':
			asserta(j > 0);
			State = (TB(i, j - 1) & TB_OPEN_I) ? 'M' : 'I';
			--j;
			break;
		default:
			Die("TraceBackBit, invalid state %c", State);
		}
	}
	Path.Start = p;
}

template<class TBAccess> void TraceBackBitSWT(const TBAccess &TB, unsigned LA, unsigned LB,
  unsigned Besti, unsigned Bestj, unsigned &Leni, unsigned &Lenj, PathData &Path)
{
	GrowPathForTraceBack(Path, LA, LB);
	char *p = Path.End;
	*p = 0;
	unsigned i = Besti;
	unsigned j = Bestj;
	char State = 'M';
	for (;;)
	{
		*--p = State;
		switch (State)
		{
		case 'M':
		{
			asserta(i > 0 && j > 0);
			byte b = TB(i - 1, j - 1);
			if (b & TB_PRED_D)
				State = 'D';
			else if (b & TB_PRED_I)
				State = 'I';
			else if (b & TB_START)
			{
				Leni = Besti + 1 - i;
				Lenj = Bestj + 1 - j;
				Path.Start = p;
				return;
			}
			else
				State = 'M';
			--i;
			--j;
			break;
		}
		case 'I':
			asserta(j > 0);
			State = (TB(i, j - 1) & TB_OPEN_I) ? 'M' : 'I';
			--j;
			break;
		case 'D':
			asserta(i > 0);
			State = (TB(i - 1, j) & TB_OPEN_D) ? 'M' : 'D';
			--i;
			break;
		default:
			Die("TraceBackBitSW, invalid state %c", State);
		}
	}
}

// ---- Shared helpers of the global engines ----

// The path and score of a global alignment with an empty side: all I paying
// OpenAL/ExtAL (LA = 0) or all D paying OpenBL/ExtBL (LB = 0), summed column by column
// as ScorePath does; both empty give the empty path and 0.
float AlignEmptySide(unsigned LA, unsigned LB, const AlnParams &AP, PathData &Path);

// The band radius turned into a diagonal range, saturating instead of wrapping.
void GetBandDiags(unsigned LA, unsigned LB, unsigned Band, unsigned &DiagLo, unsigned &DiagHi);

// ---- Vector kernels ----

// The lane-trait functions of the kernels, inlined into the step code.
#define DPWAVE_TRAIT inline __attribute__((always_inline))

// Whether the vector form should run for this shape (Auto), and the kernel chosen.
DPKernel ChooseDPKernel(const byte *A, unsigned LA, unsigned LB);

// Each fills g_DPWave and returns the end state in State (global) or the best cell
// (local: Score 0 when none, else Besti/Bestj 0-based).
float ViterbiWaveSSE2(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, char &State);
float ViterbiWaveAVX2(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, char &State);
float ViterbiWaveAVX512(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, char &State);
// Global, only the cells of ViterbiFastBand's band [DiagLo, DiagHi].
float ViterbiWaveBandSSE2(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned DiagLo, unsigned DiagHi, const AlnParams &AP, char &State);
float ViterbiWaveBandAVX2(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned DiagLo, unsigned DiagHi, const AlnParams &AP, char &State);
float ViterbiWaveBandAVX512(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned DiagLo, unsigned DiagHi, const AlnParams &AP, char &State);
// Global, ViterbiFastBand's band of at most 16 diagonals (VITERBI_BAND_ROWS_MAX_WIDTH)
// holding both corner cells, a row of the band at a time; makes the path itself.
const unsigned VITERBI_BAND_ROWS_MAX_WIDTH = 16;
float ViterbiBandRowsAVX512(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned DiagLo, unsigned DiagHi, const AlnParams &AP, PathData &Path);
float SWWaveSSE2(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, unsigned &Besti, unsigned &Bestj);
float SWWaveAVX2(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, unsigned &Besti, unsigned &Bestj);
float SWWaveAVX512(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, unsigned &Besti, unsigned &Bestj);

// The scalar engines, exactly the recurrences of the family header over g_TBBit.
float ViterbiFastScalar(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, PathData &Path);
