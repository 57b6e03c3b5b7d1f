#include "align/dp/dpwork.h"

#include <climits>

namespace
{

// Columns Startj..Endj-1 of row i lie in the band (Endj 0: none).
void GetBandRow(unsigned LA, unsigned LB, unsigned DiagLo, unsigned DiagHi, unsigned i,
  unsigned &Startj, unsigned &Endj)
{
	int64_t s = int64_t(i) + int64_t(DiagLo) - int64_t(LA);
	if (s < 0)
		s = 0;
	if (s > int64_t(LB) - 1)
		s = int64_t(LB) - 1;
	Startj = unsigned(s);
	if (uint64_t(i) + uint64_t(DiagHi) + 1 < uint64_t(LA))
		Endj = 0;
	else
	{
		uint64_t e = uint64_t(i) + uint64_t(DiagHi) + 1 - uint64_t(LA);
		Endj = (e < LB ? unsigned(e) : LB);
	}
}

} // namespace

// The band of each row is stored alone: columns from one left of the band (a guard
// byte) to Endj, which is the right-end D byte when the band reaches the last column.
// So the memory is about LA x (band width) bytes, however long the sequences.
float ViterbiFastBand(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned DiagLo, unsigned DiagHi, const AlnParams &AP, PathData &Path)
{
	if (LA == 0 || LB == 0)
		return AlignEmptySide(LA, LB, AP, Path);
	asserta(LA > 0 && LB > 0);
	asserta(DiagLo <= DiagHi);
	DiagBox Box;
	Box.Init(LA, LB, DiagLo, DiagHi);
	asserta(Box.InBox(0, 0));
	asserta(Box.InBox(LA - 1, LB - 1));

	AllocDPRows(LB);
	float *MRow = g_DPRowM;
	float *DRow = g_DPRowD;
	MRow[-1] = MINUS_INFINITY;
	for (unsigned j = 0; j <= LB; ++j)
	{
		MRow[j] = MINUS_INFINITY;
		DRow[j] = MINUS_INFINITY;
	}

	DPBandStore &St = g_DPBand;
	if (size_t(LA) + 1 > St.RowOffCapacity)
	{
		myfree(St.RowOff);
		myfree(St.RowLo);
		myfree(St.RowHi);
		St.RowOffCapacity = size_t(LA) + 1025;
		St.RowOff = myalloc<uint64_t>(St.RowOffCapacity, ALLOC_dpmem);
		St.RowLo = myalloc<unsigned>(St.RowOffCapacity, ALLOC_dpmem);
		St.RowHi = myalloc<unsigned>(St.RowOffCapacity, ALLOC_dpmem);
	}
	uint64_t Total = 0;
	for (unsigned i = 0; i < LA; ++i)
	{
		unsigned Startj, Endj;
		GetBandRow(LA, LB, DiagLo, DiagHi, i, Startj, Endj);
		asserta(Endj >= Startj);
		St.RowLo[i] = (Startj > 0 ? Startj - 1 : 0);
		St.RowHi[i] = Endj;
		St.RowOff[i] = Total;
		Total += uint64_t(Endj) - St.RowLo[i] + 1;
	}
	if (Total > uint64_t(SIZE_MAX))
		Die("ViterbiFastBand, band too large LA=%u, LB=%u", LA, LB);
	byte *Bytes = GrowDPBytes(St.Bytes, St.BytesCapacity, size_t(Total));
	byte *Bottom = GrowDPBytes(St.Bottom, St.BottomCapacity, size_t(LB) + 1);

	float *const *SubstMx = AP.SubstMx;
	float I = MINUS_INFINITY;
	unsigned Startj = 0;
	unsigned Endj = 0;
	for (unsigned i = 0; i < LA; ++i)
	{
		GetBandRow(LA, LB, DiagLo, DiagHi, i, Startj, Endj);
		if (Endj == 0)
		{
			static bool Warned = false;
			if (!Warned)
			{
				Warning("Endj==0");
				Warned = true;
			}
			continue;
		}
		byte *TBRow = Bytes + St.RowOff[i] - St.RowLo[i];
		const float *SubstRow = SubstMx[A[i]];
		const float OpenI = (i == 0 ? AP.OpenAL : AP.OpenA);
		const float ExtI = (i == 0 ? AP.ExtAL : AP.ExtA);
		float OpenD = (Startj == 0 ? AP.OpenBL : AP.OpenB);
		float ExtD = (Startj == 0 ? AP.ExtBL : AP.ExtB);
		float Mdiag = MINUS_INFINITY;
		if (i == 0)
			Mdiag = 0;
		else if (Startj > 0)
			Mdiag = MRow[Startj-1];
		if (Startj > 0)
			TBRow[Startj-1] = TB_PRED_I;
		I = MINUS_INFINITY;
		// The recurrence of ViterbiFast written without branches: each choice is the
		// same comparison, and the value chosen is taken with a conditional move.
		for (unsigned j = Startj; j < Endj; ++j)
		{
			const float D = DRow[j];
			const bool C1 = (D > Mdiag);
			float Pred = (C1 ? D : Mdiag);
			const bool C2 = (I > Pred);
			Pred = (C2 ? I : Pred);
			const float M = Pred + SubstRow[B[j]];

			const float DExt = D + ExtD;
			const float DOpen = Mdiag + OpenD;
			const bool C3 = (DOpen >= DExt);
			DRow[j] = (C3 ? DOpen : DExt);

			const float IExt = I + ExtI;
			const float IOpen = Mdiag + OpenI;
			const bool C4 = (IOpen >= IExt);
			I = (C4 ? IOpen : IExt);

			Mdiag = MRow[j];
			MRow[j] = M;
			TBRow[j] = byte((C2 ? TB_PRED_I : (C1 ? TB_PRED_D : 0)) | (C3 ? TB_OPEN_D : 0) |
			  (C4 ? TB_OPEN_I : 0));
			OpenD = AP.OpenB;
			ExtD = AP.ExtB;
		}

		// Right-end D state. Until the band reaches the last column, Mdiag is the
		// never-written minus infinity and so is this state.
		const float DOpen = Mdiag + AP.OpenBR;
		const float DExt = DRow[LB] + AP.ExtBR;
		byte Bits = 0;
		if (DOpen >= DExt)
		{
			DRow[LB] = DOpen;
			Bits = TB_OPEN_D;
		}
		else
			DRow[LB] = DExt;
		if (Endj == LB)
			TBRow[LB] = Bits;
		else
			TBRow[Endj] = 0;
	}

	asserta(Endj == LB);
	MRow[int(Startj) - 1] = MINUS_INFINITY;
	for (unsigned j = 0; j <= LB; ++j)
		Bottom[j] = 0;
	I = MINUS_INFINITY;
	for (unsigned j = (Startj > 1 ? Startj : 1); j < LB; ++j)
	{
		const float IOpen = MRow[j-1] + AP.OpenAR;
		const float IExt = I + AP.ExtAR;
		if (IOpen > IExt)
		{
			Bottom[j] = TB_OPEN_I;
			I = IOpen;
		}
		else
			I = IExt;
	}

	char State = 'M';
	const float Score = ChooseGlobalEnd(MRow[LB-1], DRow[LB], I, State);
	TBBandAccess TB = { &St, LA };
	TraceBackBitT(TB, LA, LB, State, Path);
	return Score;
}

float ViterbiFastBand(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned Band, const AlnParams &AP, PathData &Path)
{
	if (LA == 0 || LB == 0)
		return AlignEmptySide(LA, LB, AP, Path);
	unsigned DiagLo, DiagHi;
	GetBandDiags(LA, LB, Band, DiagLo, DiagHi);
	return ViterbiFastBand(A, LA, B, LB, DiagLo, DiagHi, AP, Path);
}
