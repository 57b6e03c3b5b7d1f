#include "align/identity/idwordbound.h"

#include "align/identity/identity.h"
#include "runtime/myutils.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace
{

const unsigned char NO_CODE = 0xff;

// Letter code of every byte for words: nucleotides A C G T (U as T) in 2 bits, the
// amino acids the identity counts in 5; NO_CODE for a wildcard. Lower case codes as
// upper case, as the identity compares.
struct WordCodes
{
	unsigned char Code[2][256];
	WordCodes()
	{
		for (unsigned n = 0; n < 2; ++n)
		{
			const bool Nucleo = (n == 0);
			unsigned Next = 0;
			for (unsigned c = 0; c < 256; ++c)
				Code[n][c] = NO_CODE;
			for (unsigned c = 'A'; c <= 'Z'; ++c)
			{
				if (!IsIdentityLetter((unsigned char) c, Nucleo))
					continue;
				if (Nucleo)
					Code[n][c] = (unsigned char) (c == 'A' ? 0 : c == 'C' ? 1 : c == 'G' ? 2 : 3);
				else
					Code[n][c] = (unsigned char) Next++;
			}
			if (!Nucleo && IsIdentityLetter('*', false))
				Code[n]['*'] = (unsigned char) Next++;
			asserta(Nucleo || Next <= 32);
			for (unsigned c = 'a'; c <= 'z'; ++c)
				Code[n][c] = Code[n][c - 'a' + 'A'];
		}
	}
};

const WordCodes &GetWordCodes()
{
	static const WordCodes Codes;
	return Codes;
}

unsigned BitsPerLetter(bool Nucleo)
{
	return Nucleo ? 2 : 5;
}

// The letter as the plain count compares it.
char FoldLetter(unsigned char c, bool Nucleo)
{
	char u = char(toupper(c));
	if (Nucleo && u == 'U')
		u = 'T';
	return u;
}

// Words of the plain count: the k-letter windows without a wildcard, folded.
void GetPlainWords(const unsigned char *S, unsigned L, bool Nucleo, unsigned k,
  std::vector<std::string> &Words)
{
	Words.clear();
	if (k == 0 || L < k)
		return;
	for (unsigned Pos = 0; Pos + k <= L; ++Pos)
	{
		std::string w;
		bool Ok = true;
		for (unsigned i = 0; i < k && Ok; ++i)
		{
			const unsigned char c = S[Pos + i];
			if (!IsIdentityLetter(c, Nucleo))
				Ok = false;
			else
				w.push_back(FoldLetter(c, Nucleo));
		}
		if (Ok)
			Words.push_back(w);
	}
}

// The plain form's letter count, one letter at a time.
unsigned CountIdentityLettersPlain(const unsigned char *S, unsigned L, bool Nucleo)
{
	unsigned n = 0;
	for (unsigned i = 0; i < L; ++i)
		n += IsIdentityLetter(S[i], Nucleo);
	return n;
}

bool BoundRejects(uint64_t Positions, uint64_t Shared, uint64_t MaxSpoiled)
{
	return MaxSpoiled != UINT64_MAX && Shared + MaxSpoiled < Positions;
}

} // namespace

unsigned GetIdWordLength(bool Nucleo)
{
	return Nucleo ? ID_WORD_LENGTH_NUCLEO : ID_WORD_LENGTH_AMINO;
}

unsigned GetIdWordMaxLength(bool Nucleo)
{
	return ID_WORD_MAX_BITS/BitsPerLetter(Nucleo);
}

// Why the bound holds, for a path over the whole of X and Y with MCols M columns, of
// which Ids are identical, Mism mismatches and Wilds' wildcard columns, GX gap columns
// of X's letters and GY of Y's: MCols + GX = LX, MCols + GY = LY, S = min(LX, LY), t
// the least identity the accept test passes (LeastFractId). The spoiled positions of X
// are at most k x (GX + Mism + WildsY) + (k - 1) x GY (see the header).
// - Definition 0, Ids/(S - Wilds') >= t > 0: MCols >= Ids + Wilds' >= t x S, so
//   GX + Mism <= LX - Ids - Wilds' <= LX - t x S and GY = LY - MCols <= LY - t x S.
// - Definitions 1 and 4, Ids/(Ids + Mism + GX + GY) >= t > 0: GX + Mism + GY <=
//   Ids x (1 - t)/t, and Ids <= min(CountedX, CountedY), since an identical column
//   holds a counted letter of each; with k - 1 <= k every such column costs at most k.
// Each count is taken as the integer part of its real bound plus a little, which is
// never below it. Definitions 2, 3 and 5 leave terminal gaps, or all but one column of
// a gap, out of the identity, so a path of any number of spoiling columns can pass.
uint64_t GetMaxSpoiledWordPositions(unsigned IdDef, unsigned LX, unsigned LY,
  unsigned CountedX, unsigned CountedY, unsigned k, float Limit)
{
	if (!HasGlobalFractIdBound(IdDef))
		return UINT64_MAX;
	const double t = LeastFractId(Limit);
	if (!(t > 0))
		return UINT64_MAX;
	const double Slack = 1e-6;
	asserta(CountedX <= LX && CountedY <= LY);
	const uint64_t WildsY = LY - CountedY;
	if (IdDef == 0)
	{
		const double S = (LX < LY ? LX : LY);
		const double XDiffs = std::max(0.0, double(LX) - t*S);
		const double YGaps = std::max(0.0, double(LY) - t*S);
		const uint64_t MaxXDiffs = uint64_t(std::floor(XDiffs + Slack));
		const uint64_t MaxYGaps = uint64_t(std::floor(YGaps + Slack));
		return k*(MaxXDiffs + WildsY) + (k == 0 ? 0 : k - 1)*MaxYGaps;
	}
	const double MaxIds = (CountedX < CountedY ? CountedX : CountedY);
	const uint64_t MaxDiffs = uint64_t(std::floor(MaxIds*(1.0 - t)/t + Slack));
	return k*(MaxDiffs + WildsY);
}

// The letter codes of an alphabet and the shift and mask that roll k of them into a
// word.
struct WordRoller
{
	const unsigned char *Code;
	unsigned Bits;
	uint64_t Mask;

	WordRoller(bool Nucleo, unsigned k) : Code(GetWordCodes().Code[Nucleo ? 0 : 1]),
	  Bits(BitsPerLetter(Nucleo)), Mask((uint64_t(1) << (k*BitsPerLetter(Nucleo))) - 1) {}
	uint64_t Roll(uint64_t Word, unsigned char c) const { return ((Word << Bits) | c) & Mask; }
};

// Calls OnWord with the code of each word position of S and its last letter, in order;
// returns the letters the identity counts.
template<typename F>
unsigned ForEachWord(const unsigned char *S, unsigned L, bool Nucleo, unsigned k, F OnWord)
{
	const WordRoller Roller(Nucleo, k);
	const unsigned char *Code = Roller.Code;
	uint64_t Word = 0;
	unsigned Run = 0;
	unsigned Counted = 0;
	for (unsigned i = 0; i < L; ++i)
	{
		const unsigned char c = Code[S[i]];
		if (c == NO_CODE)
		{
			Run = 0;
			continue;
		}
		++Counted;
		Word = Roller.Roll(Word, c);
		if (++Run >= k)
			OnWord(Word, i);
	}
	return Counted;
}

bool IdWordCounter::HasQuery(const unsigned char *Q, unsigned LQ, bool Nucleo,
  unsigned k) const
{
	return m_Valid && m_Nucleo == Nucleo && m_k == k && m_Query.size() == LQ &&
	  (LQ == 0 || memcmp(m_Query.data(), Q, LQ) == 0);
}

void IdWordCounter::SetQuery(const unsigned char *Q, unsigned LQ, bool Nucleo, unsigned k)
{
	asserta(k >= 1 && k <= GetIdWordMaxLength(Nucleo));
	if (HasQuery(Q, LQ, Nucleo, k))
		return;
	m_Valid = false;
	m_HitsValid = false;
	m_Query.assign(Q, Q + LQ);
	m_Nucleo = Nucleo;
	m_k = k;

	const uint64_t CodeCount = uint64_t(1) << (k*BitsPerLetter(Nucleo));
	m_Bits.assign(size_t((CodeCount + 63)/64), 0);
	m_Found.assign(m_Bits.size(), 0);
	m_QWords.clear();
	uint64_t *Bitmap = m_Bits.data();
	std::vector<uint32_t> &QWords = m_QWords;
	m_CountedQ = ForEachWord(Q, LQ, Nucleo, k, [Bitmap, &QWords](uint64_t Word, unsigned) {
		Bitmap[Word/64] |= uint64_t(1) << (Word%64);
		QWords.push_back(uint32_t(Word));
	});
	m_Valid = true;
}

// CountShared's passes. When every letter of T has a code, every position from k - 1 on
// ends a word, and no run needs counting: one pass without a branch a letter
// (positions before k - 1 end no word; their bit is taken and not counted), given up
// for the walk that counts runs when some letter had none. With KeepHits each word
// found is written to the next hit, which moves on only when it was found; n, the hits.
template<bool KeepHits>
unsigned IdWordCounter::CountSharedAll(const unsigned char *T, unsigned LT,
  unsigned &Positions, unsigned &CountedT, unsigned &n) const
{
	const uint64_t *Bitmap = m_Bits.data();
	uint32_t *Hits = (KeepHits ? m_Hits.data() : nullptr);
	n = 0;
	if (LT >= m_k)
	{
		const WordRoller Roller(m_Nucleo, m_k);
		uint64_t Word = 0;
		unsigned NoCode = 0;
		unsigned Shared = 0;
		for (unsigned i = 0; i < LT; ++i)
		{
			const unsigned char c = Roller.Code[T[i]];
			NoCode |= (c == NO_CODE);
			Word = Roller.Roll(Word, c);
			const unsigned Bit = unsigned((Bitmap[Word/64] >> (Word%64)) & 1) &
			  unsigned(i + 1 >= m_k);
			Shared += Bit;
			if (KeepHits)
			{
				Hits[n] = uint32_t(Word);
				n += Bit;
			}
		}
		if (NoCode == 0)
		{
			Positions = LT - m_k + 1;
			CountedT = LT;
			return Shared;
		}
	}
	unsigned Pos = 0;
	unsigned Shared = 0;
	n = 0;
	CountedT = ForEachWord(T, LT, m_Nucleo, m_k,
	  [Bitmap, Hits, &Pos, &Shared, &n](uint64_t Word, unsigned) {
		++Pos;
		const unsigned Bit = unsigned((Bitmap[Word/64] >> (Word%64)) & 1);
		Shared += Bit;
		if (KeepHits)
		{
			Hits[n] = uint32_t(Word);
			n += Bit;
		}
	});
	Positions = Pos;
	return Shared;
}

unsigned IdWordCounter::CountShared(const unsigned char *T, unsigned LT,
  unsigned &Positions, unsigned &CountedT, bool KeepHits) const
{
	asserta(m_Valid);
	m_HitsValid = false;
	unsigned n = 0;
	if (!KeepHits)
		return CountSharedAll<false>(T, LT, Positions, CountedT, n);
	m_Hits.resize(size_t(LT) + 1);
	const unsigned Shared = CountSharedAll<true>(T, LT, Positions, CountedT, n);
	m_HitCount = n;
	m_HitsT.assign(T, T + LT);
	m_HitsCountedT = CountedT;
	m_HitsValid = true;
	return Shared;
}

unsigned IdWordCounter::CountQueryPositionsIn(const unsigned char *T, unsigned LT,
  unsigned &CountedT, unsigned char *FoundAt) const
{
	asserta(m_Valid);
	// T's words that the query has, as CountShared keeps them (its count of the same
	// letters before, else one now), are marked in Found.
	if (!(m_HitsValid && m_HitsT.size() == LT &&
	  (LT == 0 || memcmp(m_HitsT.data(), T, LT) == 0)))
	{
		unsigned Positions = 0, Counted = 0;
		CountShared(T, LT, Positions, Counted, true);
	}
	uint64_t *Found = m_Found.data();
	for (unsigned h = 0; h < m_HitCount; ++h)
		Found[m_Hits[h]/64] |= uint64_t(1) << (m_Hits[h]%64);
	unsigned Shared = 0;
	if (FoundAt != nullptr)
	{
		// The query's words again, in the order of m_QWords, for their positions.
		memset(FoundAt, 0, m_Query.size());
		const unsigned k = m_k;
		ForEachWord(m_Query.data(), unsigned(m_Query.size()), m_Nucleo, k,
		  [Found, FoundAt, &Shared, k](uint64_t w, unsigned Last) {
			const unsigned char Bit = (unsigned char) ((Found[w/64] >> (w%64)) & 1);
			FoundAt[Last + 1 - k] = Bit;
			Shared += Bit;
		});
	}
	else
		for (uint32_t w : m_QWords)
			Shared += unsigned((Found[w/64] >> (w%64)) & 1);
	// Every bit set is a query word's, so clearing their 64-bit words clears all.
	for (uint32_t w : m_QWords)
		Found[w/64] = 0;
	CountedT = m_HitsCountedT;
	return Shared;
}

namespace
{

// Marks in Found (LX bytes, 0 on entry) the first letter of each position of X whose
// word of w letters (w <= 8 for nucleotides) Y has.
void FindShortWords(const unsigned char *X, unsigned LX, const unsigned char *Y,
  unsigned LY, unsigned w, unsigned char *Found)
{
	const WordRoller Roller(true, w);
	thread_local std::vector<uint64_t> Bits;
	Bits.assign(size_t((Roller.Mask + 1 + 63)/64), 0);
	uint64_t *B = Bits.data();
	ForEachWord(Y, LY, true, w, [B](uint64_t Word, unsigned) {
		B[Word/64] |= uint64_t(1) << (Word%64);
	});
	ForEachWord(X, LX, true, w, [B, Found, w](uint64_t Word, unsigned Last) {
		Found[Last + 1 - w] = (unsigned char) ((B[Word/64] >> (Word%64)) & 1);
	});
}

// Limits[i] lowered to w - 1 + the run of marks of Found from i on.
void LowerToRuns(const unsigned char *Found, unsigned LX, unsigned w, unsigned *Limits)
{
	unsigned Run = 0;
	for (unsigned i = LX; i-- > 0; )
	{
		Run = (Found[i] != 0 ? Run + 1 : 0);
		const unsigned l = w - 1 + Run;
		Limits[i] = (l < Limits[i] ? l : Limits[i]);
	}
}

} // namespace

void GetPieceLimits(const unsigned char *X, unsigned LX, const unsigned char *Y,
  unsigned LY, bool Nucleo, unsigned k, const unsigned char *FoundAt, unsigned *Limits)
{
	for (unsigned i = 0; i < LX; ++i)
		Limits[i] = LX - i;
	LowerToRuns(FoundAt, LX, k, Limits);
	if (!Nucleo)
		return;
	thread_local std::vector<unsigned char> Found;
	for (unsigned w = 6; w < k; ++w)
	{
		Found.assign(LX, 0);
		FindShortWords(X, LX, Y, LY, w, Found.data());
		LowerToRuns(Found.data(), LX, w, Limits);
	}
}

unsigned GetLongestRunInPlain(const unsigned char *X, unsigned LX, const unsigned char *Y,
  unsigned LY, bool Nucleo, unsigned i)
{
	unsigned Best = 0;
	for (unsigned j = 0; j < LY; ++j)
	{
		unsigned l = 0;
		while (i + l < LX && j + l < LY && IsIdenticalPair(X[i + l], Y[j + l], Nucleo))
			++l;
		Best = (l > Best ? l : Best);
	}
	return Best;
}

IdWordCounter &GetThreadIdWordCounter()
{
	thread_local IdWordCounter Counter;
	return Counter;
}

unsigned CountSharedWordPositionsPlain(const unsigned char *Q, unsigned LQ,
  const unsigned char *T, unsigned LT, bool Nucleo, unsigned k, unsigned &Positions)
{
	std::vector<std::string> QWords;
	std::vector<std::string> TWords;
	GetPlainWords(Q, LQ, Nucleo, k, QWords);
	GetPlainWords(T, LT, Nucleo, k, TWords);
	const std::set<std::string> QSet(QWords.begin(), QWords.end());
	unsigned Shared = 0;
	for (const std::string &w : TWords)
		Shared += unsigned(QSet.count(w));
	Positions = unsigned(TWords.size());
	return Shared;
}

namespace
{

// The word bound with its figures: false when it rejects; Lost, the word positions of
// T missing from Q, and MaxSpoiled (UINT64_MAX: no bound) otherwise.
bool WordBound(const unsigned char *Q, unsigned LQ, const unsigned char *T, unsigned LT,
  bool Nucleo, unsigned IdDef, float Limit, uint64_t &Lost, uint64_t &MaxSpoiled)
{
	Lost = 0;
	MaxSpoiled = UINT64_MAX;
	if (!HasGlobalFractIdBound(IdDef) || !(LeastFractId(Limit) > 0))
		return true;
	IdWordCounter &Counter = GetThreadIdWordCounter();
	const unsigned k = GetIdWordLength(Nucleo);
	Counter.SetQuery(Q, LQ, Nucleo, k);
	unsigned Positions = 0;
	unsigned CountedT = 0;
	// The words found are kept for the score bound after the alignment, which only a
	// pair with a wide reach band can come to.
	const unsigned Shared = Counter.CountShared(T, LT, Positions, CountedT,
	  GlobalReachBandIsWide(IdDef, LQ, LT, Limit));
	MaxSpoiled = GetMaxSpoiledWordPositions(IdDef, LT, LQ, CountedT, Counter.m_CountedQ,
	  k, Limit);
	Lost = Positions - Shared;
	return !BoundRejects(Positions, Shared, MaxSpoiled);
}

} // namespace

bool WordBoundCanReach(const unsigned char *Q, unsigned LQ, const unsigned char *T,
  unsigned LT, bool Nucleo, unsigned IdDef, float Limit)
{
	uint64_t Lost;
	uint64_t MaxSpoiled;
	return WordBound(Q, LQ, T, LT, Nucleo, IdDef, Limit, Lost, MaxSpoiled);
}

bool WordBoundCanReachPlain(const unsigned char *Q, unsigned LQ, const unsigned char *T,
  unsigned LT, bool Nucleo, unsigned IdDef, float Limit)
{
	const unsigned k = GetIdWordLength(Nucleo);
	unsigned Positions = 0;
	const unsigned Shared = CountSharedWordPositionsPlain(Q, LQ, T, LT, Nucleo, k,
	  Positions);
	const uint64_t MaxSpoiled = GetMaxSpoiledWordPositions(IdDef, LT, LQ,
	  CountIdentityLettersPlain(T, LT, Nucleo), CountIdentityLettersPlain(Q, LQ, Nucleo), k,
	  Limit);
	return !BoundRejects(Positions, Shared, MaxSpoiled);
}

bool PairCanReachId(const unsigned char *Q, unsigned LQ, const unsigned char *T,
  unsigned LT, bool Nucleo, unsigned IdDef, float Limit)
{
	return PairReachBeforeAlignment(Q, LQ, T, LT, Nucleo, IdDef, Limit, false) !=
	  PairReach::No;
}

PairReach PairReachBeforeAlignment(const unsigned char *Q, unsigned LQ,
  const unsigned char *T, unsigned LT, bool Nucleo, unsigned IdDef, float Limit,
  bool LikelyAccept)
{
	uint64_t Lost;
	uint64_t MaxSpoiled;
	if (!WordBound(Q, LQ, T, LT, Nucleo, IdDef, Limit, Lost, MaxSpoiled))
		return PairReach::No;
	if (LikelyAccept && MaxSpoiled != UINT64_MAX && 2*Lost < MaxSpoiled)
		return PairReach::Unchecked;
	return GlobalFractIdCanReach(Q, LQ, T, LT, Nucleo, IdDef, Limit) ? PairReach::Yes :
	  PairReach::No;
}
