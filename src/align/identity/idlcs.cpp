#include "align/identity/idlcs.h"

#include "align/identity/identity.h"
#include "align/identity/idkernels.h"
#include "runtime/cpufeatures.h"
#include "runtime/myutils.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace
{

const unsigned NO_CLASS = 0xff;

// Each letter the identity counts, with its lower-case form, gets a class number from
// 0; every other byte is NO_CLASS.
const unsigned MAX_CLASSES = 32;

struct LetterClasses
{
	unsigned char Class[2][256];
	unsigned Count[2] = { 0, 0 };
	// The two bytes of each class: its letter and the lower-case form (or the letter
	// again when it has none).
	unsigned char Bytes[2][MAX_CLASSES][2];
	// Each of those bytes sixteen times, for the vector compare.
	alignas(16) unsigned char Splat[2][MAX_CLASSES][2][16];
	LetterClasses()
	{
		for (unsigned n = 0; n < 2; ++n)
		{
			const bool Nucleo = (n == 0);
			for (unsigned c = 0; c < 256; ++c)
				Class[n][c] = (unsigned char) NO_CLASS;
			for (unsigned c = 0; c < 256; ++c)
			{
				const unsigned char u = (unsigned char) c;
				if (!IsIdentityLetter(u, Nucleo) || (u >= 'a' && u <= 'z'))
					continue;
				Class[n][c] = (unsigned char) Count[n]++;
			}
			for (unsigned c = 'a'; c <= 'z'; ++c)
				if (IsIdentityLetter((unsigned char) c, Nucleo))
					Class[n][c] = Class[n][c - 'a' + 'A'];
			asserta(Count[n] <= MAX_CLASSES);
			for (unsigned c = 0; c < 256; ++c)
			{
				const unsigned k = Class[n][c];
				if (k != NO_CLASS && !(c >= 'a' && c <= 'z'))
					Bytes[n][k][0] = Bytes[n][k][1] = (unsigned char) c;
			}
			for (unsigned c = 'a'; c <= 'z'; ++c)
			{
				const unsigned k = Class[n][c];
				if (k != NO_CLASS)
					Bytes[n][k][1] = (unsigned char) c;
			}
			for (unsigned k = 0; k < Count[n]; ++k)
				for (unsigned x = 0; x < 2; ++x)
					memset(Splat[n][k][x], Bytes[n][k][x], 16);
		}
	}
};

const LetterClasses &GetClasses()
{
	static const LetterClasses Classes;
	return Classes;
}

// The bits of a block of up to 64 letters of S (Len of them) that have a class; with
// Acc, also the bits of each class. The plain form, the reference of ClassBits64_sse2.
template<bool PerClass>
uint64_t ClassBits64Plain(const unsigned char *S, unsigned Len, unsigned n, uint64_t *Acc)
{
	const unsigned char *Class = GetClasses().Class[n];
	uint64_t Any = 0;
	for (unsigned k = 0; k < Len; ++k)
	{
		const unsigned c = Class[S[k]];
		if (c == NO_CLASS)
			continue;
		if (PerClass)
			Acc[c] |= (uint64_t(1) << k);
		Any |= (uint64_t(1) << k);
	}
	return Any;
}

// The same, sixteen letters at a time where the processor has the vectors (SSE2, which
// every x86-64 processor has), each class compared with both its bytes.
template<bool PerClass>
uint64_t ClassBits64(const unsigned char *S, unsigned Len, unsigned n, uint64_t *Acc)
{
	if (VEXOR_X86_KERNELS)
	{
		const LetterClasses &LC = GetClasses();
		return ClassBits64_sse2(S, Len, LC.Splat[n], LC.Count[n], PerClass ? Acc : nullptr);
	}
	return ClassBits64Plain<PerClass>(S, Len, n, Acc);
}

// Each class's row of A's bits, Stride words a row: letter i is bit i%64 of word
// First + i/64.
void FillClassRows(const unsigned char *A, unsigned LA, unsigned n, uint64_t *Rows,
  size_t Stride, size_t First)
{
	const unsigned ClassCount = GetClasses().Count[n];
	for (unsigned i0 = 0; i0 < LA; i0 += 64)
	{
		uint64_t Acc[MAX_CLASSES];
		for (unsigned c = 0; c < ClassCount; ++c)
			Acc[c] = 0;
		ClassBits64<true>(A + i0, (LA - i0 < 64 ? LA - i0 : 64), n, Acc);
		for (unsigned c = 0; c < ClassCount; ++c)
			Rows[size_t(c)*Stride + First + i0/64] = Acc[c];
	}
}

} // namespace

unsigned IdLCSPlain(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, int64_t DiagLo, int64_t DiagHi)
{
	const unsigned char *Class = GetClasses().Class[Nucleo ? 0 : 1];
	thread_local std::vector<unsigned> Prev, Cur;
	Prev.assign(size_t(LB) + 1, 0);
	Cur.assign(size_t(LB) + 1, 0);
	for (unsigned i = 0; i < LA; ++i)
	{
		const unsigned a = Class[A[i]];
		Cur[0] = 0;
		for (unsigned j = 0; j < LB; ++j)
		{
			unsigned Best = (Prev[j+1] > Cur[j] ? Prev[j+1] : Cur[j]);
			const int64_t d = int64_t(j) - int64_t(i);
			if (a != NO_CLASS && a == Class[B[j]] && d >= DiagLo && d <= DiagHi &&
			  Prev[j] + 1 > Best)
				Best = Prev[j] + 1;
			Cur[j+1] = Best;
		}
		Prev.swap(Cur);
	}
	return Prev[LB];
}

// The shorter side S is walked letter by letter; the longer side L from the first free
// position, within the band, which for S = A is DiagLo <= l - s <= DiagHi and for S = B
// the same with the signs turned. A class not found up to the end of L is not found
// later either (the free position only moves on), so each class scans to the end at
// most once and the walk stays linear. Find(c, From, Last) gives the first position
// from From to Last of a letter of class c, or a position above Last.
namespace
{

template<typename FindFn>
bool GreedySubseqReaches(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, int64_t DiagLo, int64_t DiagHi, unsigned Need, FindFn Find)
{
	const bool AShorter = (LA <= LB);
	const unsigned char *S = (AShorter ? A : B);
	const int64_t LS = (AShorter ? LA : LB);
	const int64_t LL = (AShorter ? LB : LA);
	const int64_t Lo = (AShorter ? DiagLo : -DiagHi);
	const int64_t Hi = (AShorter ? DiagHi : -DiagLo);
	if (Need == 0)
		return true;
	if (int64_t(Need) > LS)
		return false;
	const unsigned char *Class = GetClasses().Class[Nucleo ? 0 : 1];
	bool AtEnd[MAX_CLASSES] = {};
	int64_t Spare = LS - int64_t(Need);
	int64_t Found = 0;
	int64_t Free = 0;
	for (int64_t s = 0; s < LS; ++s)
	{
		const unsigned c = Class[S[s]];
		const int64_t From = std::max(Free, s + Lo);
		const int64_t Last = std::min(LL - 1, s + Hi);
		int64_t p = Last + 1;
		if (c != NO_CLASS && !AtEnd[c] && From <= Last)
		{
			p = Find(c, From, Last);
			if (p > Last && Last == LL - 1)
				AtEnd[c] = true;
		}
		if (p > Last)
		{
			if (--Spare < 0)
				return false;
			continue;
		}
		Free = p + 1;
		if (++Found >= int64_t(Need))
			return true;
	}
	return false;
}

} // namespace

// Each class's bits of the longer side, so that the next letter of a class is the
// lowest bit set from a position on: a step of a few instructions a letter of the
// shorter side instead of a compare a letter of the longer.
bool IdGreedySubseqReaches(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, int64_t DiagLo, int64_t DiagHi, unsigned Need)
{
	const unsigned char *L = (LA <= LB ? B : A);
	const unsigned LL = (LA <= LB ? LB : LA);
	const unsigned n = (Nucleo ? 0 : 1);
	const size_t Words = (size_t(LL) + 63)/64;
	thread_local std::vector<uint64_t> Rows;
	Rows.resize(GetClasses().Count[n]*Words + 1);
	FillClassRows(L, LL, n, Rows.data(), Words, 0);
	const uint64_t *R = Rows.data();
	return GreedySubseqReaches(A, LA, B, LB, Nucleo, DiagLo, DiagHi, Need,
	  [R, Words](unsigned c, int64_t From, int64_t Last)
	{
		const uint64_t *Row = R + c*Words;
		size_t w = size_t(From)/64;
		const size_t LastWord = size_t(Last)/64;
		uint64_t m = Row[w] & (~uint64_t(0) << (From%64));
		while (m == 0 && w < LastWord)
			m = Row[++w];
		return m == 0 ? Last + 1 : int64_t(w*64) + __builtin_ctzll(m);
	});
}

bool IdGreedySubseqReachesPlain(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, int64_t DiagLo, int64_t DiagHi, unsigned Need)
{
	const unsigned char *L = (LA <= LB ? B : A);
	const unsigned char *Class = GetClasses().Class[Nucleo ? 0 : 1];
	return GreedySubseqReaches(A, LA, B, LB, Nucleo, DiagLo, DiagHi, Need,
	  [L, Class](unsigned c, int64_t From, int64_t Last)
	{
		int64_t p = From;
		while (p <= Last && Class[L[p]] != c)
			++p;
		return p;
	});
}

unsigned CountIdentityLetters(const unsigned char *S, unsigned L, bool Nucleo)
{
	const unsigned n = (Nucleo ? 0 : 1);
	if (GetCpuFeatures().AVX512)
		return ClassLettersAVX512(S, L, GetClasses().Bytes[n], GetClasses().Count[n], 0,
		  nullptr);
	unsigned Counted = 0;
	for (unsigned i0 = 0; i0 < L; i0 += 64)
		Counted += unsigned(__builtin_popcountll(
		  ClassBits64<false>(S + i0, (L - i0 < 64 ? L - i0 : 64), n, nullptr)));
	return Counted;
}

unsigned IdLCS(const unsigned char *A, unsigned LA, const unsigned char *B, unsigned LB,
  bool Nucleo)
{
	return IdLCS(A, LA, B, LB, Nucleo, -int64_t(LA), int64_t(LB), 0);
}

unsigned IdLCS(const unsigned char *A, unsigned LA, const unsigned char *B, unsigned LB,
  bool Nucleo, int64_t DiagLo, int64_t DiagHi)
{
	return IdLCS(A, LA, B, LB, Nucleo, DiagLo, DiagHi, 0);
}

// Allison and Dix, as Hyyro gives it: V holds one bit per letter of A, a zero bit
// where the LCS of A's prefix and B's prefix read so far steps up. For each letter b
// of B, with M the bits of the letters of A that may pair with it and U = V & M,
//   V' = (V + U) | (V - U),
// where V - U = V & ~M since U is a subset of V's bits; the sum carries across words
// from the low end (A's first letter is bit 0 of word 0). The LCS is the number of
// zero bits of V among A's LA bits at the end.
//
// The recurrence holds for any choice of the pairs allowed in each row; the band allows
// letters iLo to iHi of A for letter j of B. Only the words holding them change: below
// iLo, U is 0 and no carry starts, so V' = V; above iHi, no letter has been allowed in
// any row so far (iHi grows with j), so V is all ones there and stays so, since V' keeps
// every bit of V where M is 0, and a carry out of iHi's word only runs through ones and
// off the top.
//
// The zero bits are counted as they come: within a run of ones of V that holds a bit
// of U, the sum clears the lowest such bit and carries into the zero above the run,
// which the or keeps set, so the count is unchanged, except for the top run, which
// has no zero above it: its carry leaves the last word and the count grows by one. So
// a row adds one to the subsequence exactly when the carry out of iHi's word is set.
//
// Each letter of B adds at most one to the subsequence, and a wildcard none: after each
// letter, the zero bits so far plus the counted letters of B still to come bound the
// end result, and the search stops when that is below Need. The letters of B that add
// nothing only grow in number, and the shorter sequence has the fewer to spare, so it
// is taken as B.
namespace
{

// The engine, A as the bits whatever the lengths, a word step per 64 letters of A in
// each row's band. With RowZeros (LB + 1 values) it also keeps the subsequence of A and
// B's first j letters for each j; it leaves V, whose zero bits below i count the
// subsequence of A's first i letters and B.
unsigned IdLCSRowsWords(const unsigned char *A, unsigned LA, const unsigned char *B, unsigned LB,
  bool Nucleo, int64_t DiagLo, int64_t DiagHi, unsigned Need, unsigned *RowZeros,
  std::vector<uint64_t> &V)
{
	if (RowZeros != nullptr)
		RowZeros[0] = 0;
	V.assign((size_t(LA) + 63)/64, ~uint64_t(0));
	if (LA == 0 || LB == 0)
	{
		if (RowZeros != nullptr)
			for (unsigned j = 1; j <= LB; ++j)
				RowZeros[j] = 0;
		return 0;
	}
	const LetterClasses &LC = GetClasses();
	const unsigned n = (Nucleo ? 0 : 1);
	const unsigned char *Class = LC.Class[n];
	const unsigned ClassCount = LC.Count[n];
	const size_t Words = (size_t(LA) + 63)/64;

	thread_local std::vector<uint64_t> Peq;
	Peq.resize(size_t(ClassCount)*Words);
	FillClassRows(A, LA, n, Peq.data(), Words, 0);

	unsigned ToCome = CountIdentityLetters(B, LB, Nucleo);

	uint64_t *v = V.data();
	unsigned Zeros = 0;
	for (unsigned j = 0; j < LB; ++j)
	{
		if (Zeros + ToCome < Need)
			return Zeros + ToCome;
		if (RowZeros != nullptr)
			RowZeros[j] = Zeros;
		const unsigned c = Class[B[j]];
		if (c == NO_CLASS)
			continue;
		--ToCome;
		int64_t iLo = int64_t(j) - DiagHi;
		int64_t iHi = int64_t(j) - DiagLo;
		if (iLo < 0)
			iLo = 0;
		if (iHi > int64_t(LA) - 1)
			iHi = int64_t(LA) - 1;
		if (iLo > iHi)
			continue;
		const size_t wLo = size_t(iLo)/64;
		const size_t wHi = size_t(iHi)/64;
		const uint64_t LoMask = ~uint64_t(0) << (iLo%64);
		const unsigned HiBit = unsigned(iHi%64);
		const uint64_t HiMask = (HiBit == 63 ? ~uint64_t(0) : (uint64_t(1) << (HiBit + 1)) - 1);
		const uint64_t *Row = Peq.data() + size_t(c)*Words;
		uint64_t Carry = 0;
		for (size_t w = wLo; w <= wHi; ++w)
		{
			uint64_t M = Row[w];
			if (w == wLo)
				M &= LoMask;
			if (w == wHi)
				M &= HiMask;
			const uint64_t x = v[w];
			const uint64_t u = x & M;
			const uint64_t s1 = x + u;
			const uint64_t s2 = s1 + Carry;
			Carry = uint64_t(s1 < x) | uint64_t(s2 < s1);
			v[w] = s2 | (x & ~M);
		}
		Zeros += unsigned(Carry);
	}
	if (RowZeros != nullptr)
		RowZeros[LB] = Zeros;
	return Zeros;
}


// Whether the band is narrow enough for IdLCSRowsWindow: at most 64 diagonals, and the
// window's start, j - DiagHi, within a word below A's first letter at row 0.
bool WindowFits(int64_t DiagLo, int64_t DiagHi)
{
	return DiagHi >= DiagLo && DiagHi - DiagLo < 64 && DiagHi <= 64 && DiagHi >= -64;
}

// The letters of A by class with a word of padding on both sides (no class there, as
// for letters without one), and the letters of B by class (no class: a value no letter
// of A has), for the byte compare of the window's masks.
const unsigned char NO_CLASS_A = 0xfe;
const unsigned char NO_CLASS_B = 0xff;

// Each row's class bits of A's letters p to p + 63, p = j - DiagHi, bit 0 for letter p:
// a letter's bit is set when it has B[j]'s class, for rows J0 to J1 - 1 into Masks from
// 0. The portable form reads the bits out of each class's row of A's bits (Peq, made
// by WindowClassRows); the AVX-512 form compares 64 bytes of ClassA, which starts 64
// letters before A, at once.
struct WindowClassRows
{
	std::vector<uint64_t> Peq;
	size_t Stride = 0;
	unsigned ClassCount = 0;

	// Letter x of A is bit x + 64 of its class's row, which runs to the last row's
	// window end with a word to spare for the two-word read; one row more, all zeros,
	// for the letters of B without a class.
	void Set(const unsigned char *A, unsigned LA, unsigned LB, unsigned n, int64_t DiagHi)
	{
		ClassCount = GetClasses().Count[n];
		const int64_t TopBit = std::max<int64_t>(int64_t(LA), int64_t(LB) - 1 - DiagHi + 64);
		Stride = size_t((64 + TopBit + 63)/64) + 1;
		Peq.assign(size_t(ClassCount + 1)*Stride, 0);
		FillClassRows(A, LA, n, Peq.data(), Stride, 1);
	}
};

void WindowMasksPortable(const WindowClassRows &Rows, const unsigned char *ClassB,
  unsigned J0, unsigned J1, int64_t DiagHi, uint64_t *Masks)
{
	uint64_t x = uint64_t(64 - DiagHi + int64_t(J0));
	for (unsigned j = J0; j < J1; ++j, ++x)
	{
		const unsigned c = (ClassB[j] == NO_CLASS_B ? Rows.ClassCount : ClassB[j]);
		const uint64_t *Row = Rows.Peq.data() + size_t(c)*Rows.Stride + x/64;
		const unsigned Sh = unsigned(x%64);
		// The high word shifted in two steps, since a shift by 64 is undefined.
		Masks[j - J0] = (Row[0] >> Sh) | ((Row[1] << 1) << (63 - Sh));
	}
}

// Each letter's class, or NoClass; returns how many letters have one. The plain form of
// ClassLettersAVX512 with codes.
unsigned ClassCodesPlain(const unsigned char *S, unsigned L, unsigned n,
  unsigned char NoClass, unsigned char *Out)
{
	const unsigned char *Class = GetClasses().Class[n];
	unsigned Counted = 0;
	for (unsigned i = 0; i < L; ++i)
	{
		const unsigned c = Class[S[i]];
		Out[i] = (c == NO_CLASS ? NoClass : (unsigned char) c);
		Counted += (c != NO_CLASS);
	}
	return Counted;
}

// Where the rows of the window engine stand between blocks of rows.
struct WindowState
{
	uint64_t Win = ~uint64_t(0);
	unsigned Zeros = 0;
	unsigned ToCome = 0;
};

// Rows J0 to J1 - 1 of the window engine over their letter bits (Masks from 0); false
// when the count is sure to stay below Need (then Zeros + ToCome bounds it). With
// KeepV, the row counts and the final bits of V as the multi-word engine leaves them.
template<bool KeepV>
bool WindowRows(WindowState &S, unsigned J0, unsigned J1, const unsigned char *ClassB,
  const uint64_t *Masks, uint64_t BandMask, int64_t DiagHi, unsigned LA, unsigned Need,
  unsigned *RowZeros, std::vector<uint64_t> &V)
{
	uint64_t Win = S.Win;
	unsigned Zeros = S.Zeros;
	unsigned ToCome = S.ToCome;
	for (unsigned j = J0; j < J1; ++j)
	{
		if (Zeros + ToCome < Need)
		{
			S.Zeros = Zeros;
			S.ToCome = ToCome;
			return false;
		}
		if (KeepV)
			RowZeros[j] = Zeros;
		ToCome -= (ClassB[j] != NO_CLASS_B);
		const uint64_t M = Masks[j - J0] & BandMask;
		const uint64_t Sum = Win + (Win & M);
		Zeros += unsigned(Sum < Win);
		Win = Sum | (Win & ~M);
		if (KeepV)
		{
			const int64_t p = int64_t(j) - DiagHi;
			if (p >= 0 && p < int64_t(LA) && (Win & 1) == 0)
				V[size_t(p)/64] &= ~(uint64_t(1) << (p%64));
		}
		Win = (Win >> 1) | (uint64_t(1) << 63);
	}
	S.Win = Win;
	S.Zeros = Zeros;
	S.ToCome = ToCome;
	return true;
}

// The same recurrence with the rows' bands held in one word. Row j's band starts at
// p = j - DiagHi and ends below p + 64, so a word W holding V's bits p to p + 63 (bit
// 0 for letter p) covers it. Bits above the band are ones (no letter there was ever
// allowed) and stay so, so a carry out of the band runs through them and off the top
// of W exactly when it would leave iHi's word in the multi-word engine: the count
// grows then. After the row, bit 0 (letter p) is final, since later bands start
// higher: W moves up a letter, taking a one at the top. Letters outside A have no
// class, so the band needs no clipping; a letter of B without a class leaves V as it
// is, as in the multi-word engine.
unsigned IdLCSRowsWindow(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, int64_t DiagLo, int64_t DiagHi, unsigned Need,
  unsigned *RowZeros, std::vector<uint64_t> &V, bool Portable)
{
	const unsigned n = (Nucleo ? 0 : 1);
	const bool Vector = (!Portable && GetCpuFeatures().AVX512);
	thread_local std::vector<unsigned char> ClassB;
	thread_local std::vector<unsigned char> ClassA;
	thread_local WindowClassRows Rows;
	ClassB.resize(LB);
	WindowState S;
	if (Vector)
	{
		const LetterClasses &LC = GetClasses();
		S.ToCome = ClassLettersAVX512(B, LB, LC.Bytes[n], LC.Count[n], NO_CLASS_B,
		  ClassB.data());
		// Padded to the last row's window end, 64 - DiagHi + LB - 1 + 64 bytes.
		const size_t Size = std::max<size_t>(size_t(LA) + 128, size_t(int64_t(LB) + 128 - DiagHi));
		ClassA.resize(Size);
		memset(ClassA.data(), NO_CLASS_A, 64);
		ClassLettersAVX512(A, LA, LC.Bytes[n], LC.Count[n], NO_CLASS_A, ClassA.data() + 64);
		memset(ClassA.data() + 64 + LA, NO_CLASS_A, Size - 64 - LA);
	}
	else
	{
		S.ToCome = ClassCodesPlain(B, LB, n, NO_CLASS_B, ClassB.data());
		Rows.Set(A, LA, LB, n, DiagHi);
	}

	const unsigned Width = unsigned(DiagHi - DiagLo + 1);
	const uint64_t BandMask = (Width == 64 ? ~uint64_t(0) : (uint64_t(1) << Width) - 1);
	if (RowZeros != nullptr)
		V.assign((size_t(LA) + 63)/64, ~uint64_t(0));
	// The rows' letter bits a block at a time, so that their memory does not grow with B.
	const unsigned BLOCK = 1024;
	uint64_t Masks[BLOCK];
	for (unsigned J0 = 0; J0 < LB; J0 += BLOCK)
	{
		const unsigned J1 = (LB - J0 < BLOCK ? LB : J0 + BLOCK);
		if (Vector)
			WindowMasksAVX512(ClassA.data(), ClassB.data(), J0, J1, DiagHi, Masks);
		else
			WindowMasksPortable(Rows, ClassB.data(), J0, J1, DiagHi, Masks);
		const bool Go = (RowZeros == nullptr ?
		  WindowRows<false>(S, J0, J1, ClassB.data(), Masks, BandMask, DiagHi, LA, Need,
		    nullptr, V) :
		  WindowRows<true>(S, J0, J1, ClassB.data(), Masks, BandMask, DiagHi, LA, Need,
		    RowZeros, V));
		if (!Go)
			return S.Zeros + S.ToCome;
	}
	if (RowZeros != nullptr)
	{
		// The letters still in the window, from LB - DiagHi up.
		for (unsigned k = 0; k < 64; ++k)
		{
			const int64_t p = int64_t(LB) - DiagHi + k;
			if (p >= 0 && p < int64_t(LA) && ((S.Win >> k) & 1) == 0)
				V[size_t(p)/64] &= ~(uint64_t(1) << (p%64));
		}
		RowZeros[LB] = S.Zeros;
	}
	return S.Zeros;
}

// The window engine where the band fits a word, else the multi-word one; both leave
// the same counts, row counts and V.
unsigned IdLCSRows(const unsigned char *A, unsigned LA, const unsigned char *B, unsigned LB,
  bool Nucleo, int64_t DiagLo, int64_t DiagHi, unsigned Need, unsigned *RowZeros,
  std::vector<uint64_t> &V, IdLCSEngine Engine = IdLCSEngine::Auto)
{
	if (Engine != IdLCSEngine::Words && LA > 0 && LB > 0 && WindowFits(DiagLo, DiagHi))
		return IdLCSRowsWindow(A, LA, B, LB, Nucleo, DiagLo, DiagHi, Need, RowZeros, V,
		  Engine == IdLCSEngine::WindowPortable);
	return IdLCSRowsWords(A, LA, B, LB, Nucleo, DiagLo, DiagHi, Need, RowZeros, V);
}

} // namespace

unsigned IdLCS(const unsigned char *A, unsigned LA, const unsigned char *B, unsigned LB,
  bool Nucleo, int64_t DiagLo, int64_t DiagHi, unsigned Need)
{
	return IdLCSWith(IdLCSEngine::Auto, A, LA, B, LB, Nucleo, DiagLo, DiagHi, Need);
}

unsigned IdLCSWith(IdLCSEngine Engine, const unsigned char *A, unsigned LA,
  const unsigned char *B, unsigned LB, bool Nucleo, int64_t DiagLo, int64_t DiagHi,
  unsigned Need)
{
	if (LB > LA)
		return IdLCSWith(Engine, B, LB, A, LA, Nucleo, -DiagHi, -DiagLo, Need);
	thread_local std::vector<uint64_t> V;
	return IdLCSRows(A, LA, B, LB, Nucleo, DiagLo, DiagHi, Need, nullptr, V, Engine);
}

// Hirschberg's split: a common subsequence of at least Need pairs that passes through
// the point (i, j) (i letters of A and j of B before it) has at most F(i, j) pairs
// before the point and G(i, j) after it, the subsequences of the prefixes and of the
// suffixes. F(i, j) is at most both Fa(i), A's first i letters against all of B, and
// Fb(j), all of A against B's first j letters; G likewise with Ga(i) and Gb(j) over the
// suffixes. So Fa(i) + Gb(j) >= Need and Fb(j) + Ga(i) >= Need at every such point.
// For each j the first holds from some least i on (Fa grows with i), which bounds
// j - i above; the second up to some greatest i (Ga falls as i grows), which bounds it
// below; and the thresholds move one way as j grows, so one pointer each finds them.
// Fb and Fa come from one pass, Gb and Ga from a pass over both sequences reversed.
bool IdLCSReachOffsets(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, int64_t DiagLo, int64_t DiagHi, unsigned Need, int64_t &OffLo,
  int64_t &OffHi)
{
	return IdLCSReachOffsetsWith(IdLCSEngine::Auto, A, LA, B, LB, Nucleo, DiagLo, DiagHi,
	  Need, OffLo, OffHi);
}

bool IdLCSReachOffsetsWith(IdLCSEngine Engine, const unsigned char *A, unsigned LA,
  const unsigned char *B, unsigned LB, bool Nucleo, int64_t DiagLo, int64_t DiagHi,
  unsigned Need, int64_t &OffLo, int64_t &OffHi)
{
	thread_local std::vector<unsigned> Fa, Fb, Ga, Gb, Rows;
	thread_local std::vector<uint64_t> V;
	thread_local std::vector<unsigned char> RA, RB;
	Fa.resize(size_t(LA) + 1);
	Ga.resize(size_t(LA) + 1);
	Fb.resize(size_t(LB) + 1);
	Gb.resize(size_t(LB) + 1);
	Rows.resize(size_t(LB) + 1);

	// The zero bits of V below each i.
	auto PrefixZeros = [LA](const std::vector<uint64_t> &Bits, std::vector<unsigned> &Out)
	{
		Out[0] = 0;
		for (unsigned i = 0; i < LA; ++i)
			Out[i + 1] = Out[i] + unsigned(((Bits[i/64] >> (i%64)) & 1) == 0);
	};

	const unsigned Total = IdLCSRows(A, LA, B, LB, Nucleo, DiagLo, DiagHi, 0, Fb.data(), V,
	  Engine);
	if (Total < Need)
		return false;
	PrefixZeros(V, Fa);

	RA.assign(A, A + LA);
	RB.assign(B, B + LB);
	std::reverse(RA.begin(), RA.end());
	std::reverse(RB.begin(), RB.end());
	const int64_t Shift = int64_t(LB) - int64_t(LA);
	IdLCSRows(RA.data(), LA, RB.data(), LB, Nucleo, Shift - DiagHi, Shift - DiagLo, 0,
	  Rows.data(), V, Engine);
	for (unsigned j = 0; j <= LB; ++j)
		Gb[j] = Rows[LB - j];
	// Ga(i) is the reversed pass's subsequence of A's last LA - i letters and all of B.
	PrefixZeros(V, Ga);
	std::reverse(Ga.begin(), Ga.end());

	OffHi = INT64_MIN;
	unsigned p = 0;
	for (unsigned j = 0; j <= LB; ++j)
	{
		const int64_t Thr = int64_t(Need) - int64_t(Gb[j]);
		while (p <= LA && int64_t(Fa[p]) < Thr)
			++p;
		if (p > LA)
			break;
		if (int64_t(j) - int64_t(p) > OffHi)
			OffHi = int64_t(j) - int64_t(p);
	}
	OffLo = INT64_MAX;
	unsigned q = 0;
	for (unsigned j = 0; j <= LB; ++j)
	{
		const int64_t Thr = int64_t(Need) - int64_t(Fb[j]);
		if (int64_t(Ga[0]) < Thr)
			continue;
		while (q < LA && int64_t(Ga[q + 1]) >= Thr)
			++q;
		if (int64_t(j) - int64_t(q) < OffLo)
			OffLo = int64_t(j) - int64_t(q);
	}
	return OffHi != INT64_MIN && OffLo != INT64_MAX;
}

unsigned IdLetterClassCount(bool Nucleo)
{
	return GetClasses().Count[Nucleo ? 0 : 1];
}

uint64_t IdClassBits64(IdClassForm Form, const unsigned char *S, unsigned Len, bool Nucleo,
  uint64_t *Acc)
{
	const unsigned n = (Nucleo ? 0 : 1);
	if (Form == IdClassForm::Plain)
		return ClassBits64Plain<true>(S, Len, n, Acc);
	return ClassBits64<true>(S, Len, n, Acc);
}

unsigned IdClassCodes(IdClassForm Form, const unsigned char *S, unsigned L, bool Nucleo,
  unsigned char NoClass, unsigned char *Out)
{
	const unsigned n = (Nucleo ? 0 : 1);
	if (Form == IdClassForm::Vector && GetCpuFeatures().AVX512)
		return ClassLettersAVX512(S, L, GetClasses().Bytes[n], GetClasses().Count[n], NoClass,
		  Out);
	return ClassCodesPlain(S, L, n, NoClass, Out);
}
