#include "align/hsp/ungappedfast.h"
#include "align/hsp/hspfinder.h"
#include "runtime/myutils.h"

#include <climits>
#include <cmath>
#include <cstdint>

DiagMemo::~DiagMemo()
{
	myfree(m_Entries);
}

void DiagMemo::NewScan(unsigned LA, unsigned LB, const byte *CodesA, const byte *CodesB,
  const int *Table, unsigned Shift)
{
	const uint64_t Need = uint64_t(LA) + LB + 1;
	if (Need > UINT_MAX)
		Die("One-hit scan, sequences too long LA=%u, LB=%u", LA, LB);
	++m_Scan;
	if (Need > m_Size || m_Scan == 0)
	{
		// A wrapped scan number could match an entry of long ago: start clean. Room
		// to spare, so that a run of slightly longer pairs allocates once.
		uint64_t NewSize64 = (Need > m_Size ? Need + Need/2 : m_Size);
		if (NewSize64 < 4096)
			NewSize64 = 4096;
		if (NewSize64 > UINT_MAX)
			NewSize64 = UINT_MAX;
		const unsigned NewSize = unsigned(NewSize64);
		myfree(m_Entries);
		m_Entries = myalloc<Entry>(NewSize, ALLOC_hspfinder);
		for (unsigned i = 0; i < NewSize; ++i)
			m_Entries[i].Scan = 0;
		m_Size = NewSize;
		m_Scan = 1;
	}
	m_LA = LA;
	m_CodesA = CodesA;
	m_CodesB = CodesB;
	m_Table = Table;
	m_Shift = Shift;
}

bool DiagMemo::CheckRun(unsigned a, unsigned p, unsigned k)
{
	Entry &e = m_Entries[p + m_LA - a];
	const unsigned WordEnd = p + k - 1;
	// Columns Checked .. WordEnd on the diagonal: A position = B position + a - p.
	for (unsigned j = e.Checked; j <= WordEnd; ++j)
	{
		if (!(m_Table[(unsigned(m_CodesA[j + a - p]) << m_Shift) | m_CodesB[j]] > 0))
		{
			// No later hit of this diagonal gets past this column either.
			e.Scan = 0;
			return false;
		}
	}
	if (WordEnd + 1 > e.Checked)
		e.Checked = WordEnd + 1;
	++Skipped;
	return true;
}

DiagMemo &GetDiagMemo()
{
	static thread_local DiagMemo s_Memo;
	return s_Memo;
}

namespace
{

bool IsWhole(float v)
{
	return v >= -INT_SCORES_MAX_ABS && v <= INT_SCORES_MAX_ABS && v == std::floor(v);
}

} // namespace

bool EqWalk::SetPair(const IntScores &IS, float **S, int Drop)
{
	if (Drop < 0 || Drop > EQ_WALK_MAX_DROP)
		return false;

	byte Regular[INT_SCORES_MAX_LETTERS*2];
	unsigned RegularCount = 0;
	int Match = 0;
	int Mismatch = 0;
	bool HaveMismatch = false;
	bool RegA[INT_SCORES_MAX_LETTERS] = {};
	bool RegB[INT_SCORES_MAX_LETTERS] = {};
	const unsigned nA = IS.CountA;
	const unsigned nB = IS.CountB;
	for (unsigned k = 0; k < nA + nB; ++k)
	{
		const byte c = (k < nA ? IS.LettersA[k] : IS.LettersB[k - nA]);
		bool *Flag = (k < nA ? &RegA[k] : &RegB[k - nA]);
		bool Known = false;
		for (unsigned r = 0; r < RegularCount; ++r)
			Known = Known || (Regular[r] == c);
		if (Known)
		{
			*Flag = true;
			continue;
		}
		const float Self = S[c][c];
		if (!(Self > 0) || !IsWhole(Self) || (RegularCount > 0 && Self != float(Match)))
			continue;
		bool Fits = true;
		int NewMismatch = Mismatch;
		bool NewHave = HaveMismatch;
		for (unsigned r = 0; r < RegularCount && Fits; ++r)
		{
			const float x = S[c][Regular[r]];
			const float y = S[Regular[r]][c];
			if (!NewHave)
			{
				if (!IsWhole(x))
				{
					Fits = false;
					break;
				}
				NewHave = true;
				NewMismatch = int(x);
			}
			Fits = (x == float(NewMismatch) && y == float(NewMismatch));
		}
		if (!Fits)
			continue;
		if (RegularCount == 0)
			Match = int(Self);
		Mismatch = NewMismatch;
		HaveMismatch = NewHave;
		Regular[RegularCount++] = c;
		*Flag = true;
	}
	if (RegularCount == 0)
		return false;

	MakeTable(Match, Mismatch, Drop);
	FindIrregular(IS.CodesA, IS.MappedLA, RegA, nA, m_IrrA);
	FindIrregular(IS.CodesB, IS.MappedLB, RegB, nB, m_IrrB);
	m_CursorB = 0;
	return true;
}

void EqWalk::FindIrregularPlain(const byte *Codes, unsigned L, const bool *Regular,
  unsigned LetterCount, std::vector<unsigned> &Irr)
{
	Irr.clear();
	if (std::all_of(Regular, Regular + LetterCount, [](bool r) { return r; }))
		return;
	for (unsigned i = 0; i < L; ++i)
		if (!Regular[Codes[i]])
			Irr.push_back(i);
}

// Every x86-64 processor has SSE2.
void EqWalk::FindIrregular(const byte *Codes, unsigned L, const bool *Regular,
  unsigned LetterCount, std::vector<unsigned> &Irr)
{
	if (VEXOR_X86_KERNELS)
		FindIrregular_sse2(Codes, L, Regular, LetterCount, Irr);
	else
		FindIrregularPlain(Codes, L, Regular, LetterCount, Irr);
}

void EqWalk::MakeTable(int Match, int Mismatch, int Drop)
{
	if (Match == m_Match && Mismatch == m_Mismatch && Drop == m_Drop)
		return;
	m_Match = Match;
	m_Mismatch = Mismatch;
	m_Drop = Drop;
	m_Stride = unsigned(Drop) + 1;
	m_Table.assign(256*size_t(m_Stride), 0);
	for (unsigned m = 0; m < 256; ++m)
	{
		unsigned r = 0;
		for (unsigned b = 0; b < 8; ++b)
			r |= ((m >> b) & 1u) << (7 - b);
		m_Reverse[m] = byte(r);
		int Sum = 0;
		int Max = 0;
		for (unsigned b = 0; b < 8; ++b)
		{
			Sum += ((m >> b) & 1u) ? Match : Mismatch;
			Max = (Sum > Max ? Sum : Max);
		}
		m_BlockSum[m] = Sum;
		m_BlockMax[m] = Max;
		for (unsigned g = 0; g < m_Stride; ++g)
		{
			// The plain loop over the 8 columns, relative to the best on entry.
			int Score = -int(g);
			int Best = 0;
			unsigned Stop = EQ_NO_STOP;
			unsigned Last = EQ_NO_BEST;
			for (unsigned b = 0; b < 8; ++b)
			{
				Score += ((m >> b) & 1u) ? Match : Mismatch;
				if (Score > Best)
				{
					Best = Score;
					Last = b;
				}
				else if (Best - Score > Drop)
				{
					Stop = b;
					break;
				}
			}
			const unsigned Gap = (Stop == EQ_NO_STOP ? unsigned(Best - Score) : 0);
			asserta(Gap <= unsigned(Drop) && Best >= 0 && Best < 65536);
			m_Table[m*m_Stride + g] = uint32_t(Stop) | (uint32_t(Last) << 4) |
			  (uint32_t(Gap) << 8) | (uint32_t(Best) << 16);
		}
	}
	for (unsigned m = 0; m < 256; ++m)
		m_BlockMaxRev[m] = m_BlockMax[m_Reverse[m]];
}

EqWalk &GetEqWalk()
{
	static thread_local EqWalk s_Walk;
	return s_Walk;
}

float GetAnchorPlain(const byte *A, const byte *B, unsigned L, float **S, unsigned &Start,
  unsigned &Len)
{
	float BestScore = 0;
	unsigned BestStart = 0;
	unsigned BestLen = 0;
	bool InRun = false;
	unsigned Startk = 0;
	float RunScore = 0;
	for (unsigned k = 0; k <= L; ++k)
	{
		const float s = (k < L ? S[A[k]][B[k]] : 0.0f);
		if (k < L && s > 0)
		{
			if (!InRun)
			{
				InRun = true;
				Startk = k;
				RunScore = 0;
			}
			RunScore += s;
			continue;
		}
		if (!InRun)
			continue;
		// The run ends at column k (a column of s <= 0, or the end of the segment).
		asserta(k > Startk);
		InRun = false;
		if (RunScore > BestScore)
		{
			BestScore = RunScore;
			BestStart = Startk;
			BestLen = k - Startk;
		}
	}
	Start = BestStart;
	Len = BestLen;
	return BestScore;
}

float GetAnchorInt(const IntScores &IS, unsigned Ia, unsigned Ib, unsigned L,
  unsigned &Start, unsigned &Len)
{
	const byte *CA = IS.CodesA + Ia;
	const byte *CB = IS.CodesB + Ib;
	const int *Tab = IS.Table;
	// A run's sum rises at each of its columns, so it passes the best so far (if ever)
	// only once, and at its last column holds its whole sum: taking a new best at any
	// column that passes it gives the first run of highest sum.
	int Best = 0;
	unsigned BestStart = 0;
	unsigned BestEnd = 0;
	int Run = 0;
	unsigned RunStart = 0;
	for (unsigned k = 0; k < L; ++k)
	{
		const int s = Tab[(unsigned(CA[k]) << INT_SCORES_SHIFT) | CB[k]];
		const bool Pos = (s > 0);
		Run = (Pos ? Run + s : 0);
		RunStart = (Pos ? RunStart : k + 1);
		const bool Up = (Run > Best);
		Best = (Up ? Run : Best);
		BestStart = (Up ? RunStart : BestStart);
		BestEnd = (Up ? k + 1 : BestEnd);
	}
	Start = BestStart;
	Len = BestEnd - BestStart;
	return float(Best);
}

float GetAnchorEq(const byte *A, const byte *B, unsigned L, int Match, unsigned &Start,
  unsigned &Len)
{
	unsigned BestStart = 0;
	unsigned BestLen = 0;
	unsigned RunStart = 0;
	unsigned RunLen = 0;
	for (unsigned c = 0; c < L; c += 32)
	{
		const unsigned n = (L - c < 32 ? L - c : 32);
		uint64_t x = 0;
		if (n == 32)
			x = EqMask32(A + c, B + c);
		else
			for (unsigned i = 0; i < n; ++i)
				x |= uint64_t(A[c + i] == B[c + i]) << i;
		// Bits n and up are 0, so no run passes column n - 1 of the stretch.
		unsigned i = 0;
		while (i < n)
		{
			const uint64_t y = x >> i;
			const unsigned Ones = unsigned(__builtin_ctzll(~y));
			if (Ones > 0)
			{
				RunStart = (RunLen == 0 ? c + i : RunStart);
				RunLen += Ones;
				i += Ones;
				continue;
			}
			// Column c + i ends the run, if any, and starts a stretch of mismatches.
			if (RunLen > BestLen)
			{
				BestLen = RunLen;
				BestStart = RunStart;
			}
			RunLen = 0;
			i = (y == 0 ? n : i + unsigned(__builtin_ctzll(y)));
		}
	}
	if (RunLen > BestLen)
	{
		BestLen = RunLen;
		BestStart = RunStart;
	}
	Start = BestStart;
	Len = BestLen;
	return float(Match*int(BestLen));
}
