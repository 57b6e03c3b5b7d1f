#include "align/hsp/hspfinder.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "align/evalue.h"
#include "align/identity/identity.h"
#include "align/hsp/hspwords.h"
#include "align/hsp/ungappedfast.h"
#include "runtime/myutils.h"

const unsigned *const *g_NeighborhoodLists = nullptr;
unsigned g_NeighborhoodWordLength = 0;

namespace
{

const unsigned FIRST_HSP_SLOTS = 96;
const unsigned HSP_SLOT_STEP = 32;

uint64_t GetWordTableBytes(uint64_t WordCount)
{
	return WordCount*HSP_MAX_POS_PER_WORD*sizeof(unsigned) + WordCount*sizeof(unsigned);
}

HSP *NewHSPRecord()
{
	HSP *H = myalloc<HSP>(1, ALLOC_hspfinder);
	return new (H) HSP;
}

void DeleteHSPRecord(HSP *H)
{
	if (H == nullptr)
		return;
	H->~HSP();
	myfree(H);
}

// Upper case of every byte, for identity without regard to case.
struct UpperTable
{
	byte Upper[256];
	UpperTable()
	{
		for (unsigned c = 0; c < 256; ++c)
			Upper[c] = byte(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
	}
};
const UpperTable g_Upper;

void LogBadHSP(const HSP &H)
{
	Log("Loi=%u Loj=%u Li=%u Lj=%u Score=%.1f\n", H.Loi, H.Loj, H.Leni, H.Lenj, H.Score);
}

} // namespace

unsigned GetMaxHSPWordLength(bool Nucleo)
{
	const uint64_t AlphaSize = (Nucleo ? 4 : 20);
	unsigned MaxK = 0;
	uint64_t WordCount = 1;
	for (;;)
	{
		const uint64_t Next = WordCount*AlphaSize;
		// UINT_MAX stays free: it ends the neighbour lists and marks empty slots.
		if (Next >= UINT_MAX || GetWordTableBytes(Next) > HSP_MAX_WORD_TABLE_BYTES)
			break;
		WordCount = Next;
		++MaxK;
	}
	return MaxK;
}

void CheckHSPWordLength(unsigned k, bool Nucleo)
{
	if (k == 0)
		Die("HSP word length --k is 0, must be at least 1");
	const unsigned MaxK = GetMaxHSPWordLength(Nucleo);
	if (k > MaxK)
		Die("HSP word length --k %u too long for %s words, maximum is %u", k,
		  Nucleo ? "nucleotide" : "amino acid", MaxK);
}

HSPFinder::HSPFinder()
{
	Free(true);
}

HSPFinder::~HSPFinder()
{
	Free(false);
}

void HSPFinder::Free(bool CtorOnly)
{
	if (!CtorOnly)
	{
		myfree(m_WordsA);
		myfree(m_WordsB);
		myfree(m_WordToPosA);
		myfree(m_WordCountsA);
		myfree(m_DiagHits);
		for (unsigned i = 0; i < m_HSPSize; ++i)
		{
			DeleteHSPRecord(m_UngappedHSPs[i]);
			DeleteHSPRecord(m_GappedHSPs[i]);
			delete m_Paths[i];
		}
		myfree(m_UngappedHSPs);
		myfree(m_GappedHSPs);
		myfree(m_ChainedHSPs);
		myfree(m_Paths);
	}
	m_Nucleo = false;
	m_UseNeighborhoods = false;
	m_SubstMx = nullptr;
	m_WordLength = 0;
	m_WordCount = 0;
	m_Hi = 0;
	m_CharToLetter = nullptr;
	memset(m_WordLetters, 0, sizeof(m_WordLetters));
	memset(m_IdLetters, 0, sizeof(m_IdLetters));
	m_SA = nullptr;
	m_SB = nullptr;
	m_WordToPosA = nullptr;
	m_WordCountsA = nullptr;
	m_DiagHits = nullptr;
	m_DiagHitsSize = 0;

	m_WordsA = nullptr;
	m_WordsB = nullptr;
	m_WordsBCoded = false;
	m_WordCountA = 0;
	m_WordCountB = 0;
	m_WordsASize = 0;
	m_WordsBSize = 0;
	m_UngappedHSPs = nullptr;
	m_GappedHSPs = nullptr;
	m_ChainedHSPs = nullptr;
	m_Paths = nullptr;
	m_HSPSize = 0;
	m_UngappedHSPCount = 0;
	m_GappedHSPCount = 0;
	m_ChainedHSPCount = 0;
}

void HSPFinder::Init(bool Nucleo, const AlnHeuristics *AH, float **SubstMx)
{
	asserta(AH != nullptr);
	CheckHSPWordLength(AH->HSPWordLength, Nucleo);

	m_AP = nullptr;
	m_AH = AH;
	m_SubstMx = SubstMx;
	m_Nucleo = Nucleo;
	m_WordLength = AH->HSPWordLength;

	m_CharToLetter = (Nucleo ? g_CharToLetterNucleo : g_CharToLetterAmino);
	m_AlphaSize = (Nucleo ? 4 : 20);
	MakeWordLetters(m_CharToLetter, m_AlphaSize, m_WordLetters);
	for (unsigned c = 0; c < 256; ++c)
		m_IdLetters[c] = (IsIdentityLetter((unsigned char) c, Nucleo) ? 1 : 0);
	uint64_t WordCount = 1;
	for (unsigned i = 0; i < m_WordLength; ++i)
		WordCount *= m_AlphaSize;
	m_WordCount = unsigned(WordCount);
	m_Hi = m_WordCount/m_AlphaSize;

	// A second Init gets fresh tables; A must then be set again.
	myfree(m_WordToPosA);
	myfree(m_WordCountsA);
	m_WordToPosA = myalloc<unsigned>(size_t(m_WordCount)*HSP_MAX_POS_PER_WORD, ALLOC_hspfinder);
	m_WordCountsA = myalloc<unsigned>(m_WordCount, ALLOC_hspfinder);
	memset(m_WordCountsA, 0, size_t(m_WordCount)*sizeof(unsigned));
	m_WordBitsA.Clear();
	m_WordCountA = 0;
	m_SA = nullptr;
	m_SB = nullptr;
	m_WordCountB = 0;

	if (m_HSPSize <= 64)
		ResizeHSPs(FIRST_HSP_SLOTS);
}

void HSPFinder::ResizeHSPs(unsigned NewSize)
{
	asserta(m_GappedHSPCount <= m_HSPSize);
	asserta(m_UngappedHSPCount <= m_HSPSize);
	asserta(m_ChainedHSPCount <= m_HSPSize);
	asserta(NewSize > m_HSPSize);

	HSP **NewUngapped = myalloc<HSP *>(NewSize, ALLOC_hspfinder);
	HSP **NewGapped = myalloc<HSP *>(NewSize, ALLOC_hspfinder);
	const HSP **NewChained = myalloc<const HSP *>(NewSize, ALLOC_hspfinder);
	PathData **NewPaths = myalloc<PathData *>(NewSize, ALLOC_hspfinder);

	// Every old record moves over (filled or not), so the chain's pointers and the
	// gapped paths stay valid; only the new slots get fresh records.
	for (unsigned i = 0; i < m_HSPSize; ++i)
	{
		NewUngapped[i] = m_UngappedHSPs[i];
		NewGapped[i] = m_GappedHSPs[i];
		NewPaths[i] = m_Paths[i];
	}
	for (unsigned i = 0; i < m_ChainedHSPCount; ++i)
		NewChained[i] = m_ChainedHSPs[i];
	for (unsigned i = m_ChainedHSPCount; i < NewSize; ++i)
		NewChained[i] = nullptr;
	for (unsigned i = m_HSPSize; i < NewSize; ++i)
	{
		NewUngapped[i] = NewHSPRecord();
		NewGapped[i] = NewHSPRecord();
		NewPaths[i] = new PathData;
	}

	myfree(m_UngappedHSPs);
	myfree(m_GappedHSPs);
	myfree(m_ChainedHSPs);
	myfree(m_Paths);
	m_UngappedHSPs = NewUngapped;
	m_GappedHSPs = NewGapped;
	m_ChainedHSPs = NewChained;
	m_Paths = NewPaths;
	m_HSPSize = NewSize;
}

void HSPFinder::AllocHSPs(unsigned N)
{
	if (N < m_HSPSize)
		return;
	const uint64_t NewSize = (uint64_t(N)/HSP_SLOT_STEP)*HSP_SLOT_STEP + HSP_SLOT_STEP;
	if (NewSize > UINT_MAX)
		Die("HSPFinder::AllocHSPs(%u), too many HSPs", N);
	ResizeHSPs(unsigned(NewSize));
}

void HSPFinder::AllocLA(unsigned L)
{
	if (L <= m_WordsASize)
		return;
	myfree(m_WordsA);
	m_WordsASize = (L/512)*512 + 512;
	if (opt_logmemgrows)
		Log("HSPFinder::AllocLA(%u)\n", m_WordsASize);
	m_WordsA = myalloc<unsigned>(m_WordsASize, ALLOC_hspfinder);
}

void HSPFinder::AllocLB(unsigned L)
{
	if (L <= m_WordsBSize)
		return;
	myfree(m_WordsB);
	m_WordsBSize = (L/512)*512 + 512;
	if (opt_logmemgrows)
		Log("HSPFinder::AllocLB(%u)\n", m_WordsBSize);
	m_WordsB = myalloc<unsigned>(m_WordsBSize, ALLOC_hspfinder);
}

void HSPFinder::AllocDiags(unsigned N)
{
	if (N <= m_DiagHitsSize)
		return;
	myfree(m_DiagHits);
	m_DiagHitsSize = (N/1024)*1024 + 1024;
	m_DiagHits = myalloc<unsigned>(m_DiagHitsSize, ALLOC_hspfinder);
}

unsigned HSPFinder::GetWords(const byte *Seq, unsigned L, unsigned *Words) const
{
	return GetWordCodesFast(Seq, L, m_WordLength, m_AlphaSize, m_WordCount, m_Hi,
	  m_WordLetters, Words);
}

unsigned HSPFinder::GetWord(const byte *Seq) const
{
	return GetWordCodeSimple(Seq, m_WordLength, m_AlphaSize, m_CharToLetter);
}

void HSPFinder::SetA(const SeqData &A)
{
	asserta(m_WordCountsA != nullptr);

	// Only the previous A's words can have non-zero counters: resetting those keeps
	// the cost per A linear in its length whatever the size of the table.
	{
		unsigned *Counts = m_WordCountsA;
		const unsigned *Words = m_WordsA;
		const unsigned N = m_WordCountA;
		for (unsigned p = 0; p < N; ++p)
			Counts[Words[p]] = 0;
	}
	m_WordCountA = 0;
	m_WordBitsA.Clear();
	m_IntScores.ForgetA();
	m_XDropMemo.SetA(A.Seq, A.L);

	const unsigned LA = A.L;
	AllocLA(LA);
	m_SA = &A;
	m_PadA.assign(size_t(LA) + 2*EQ_BOUND_COLS, 0);
	if (LA > 0)
		memcpy(m_PadA.data() + EQ_BOUND_COLS, A.Seq, LA);
	if (LA < m_WordLength)
		return;

	const unsigned N = GetWords(A.Seq, LA, m_WordsA);
	m_WordCountA = N;
	unsigned *Counts = m_WordCountsA;
	unsigned *Pos = m_WordToPosA;
	const unsigned *Words = m_WordsA;
	for (unsigned p = 0; p < N; ++p)
	{
		const unsigned Word = Words[p];
		const unsigned n = Counts[Word];
		if (n < HSP_MAX_POS_PER_WORD)
		{
			Pos[size_t(Word)*HSP_MAX_POS_PER_WORD + n] = p;
			Counts[Word] = n + 1;
		}
	}
	m_WordBitsA.Add(Words, N, m_WordCount);
}

void HSPFinder::SetB(const SeqData &B)
{
	asserta(m_WordCountsA != nullptr);
	AllocLB(B.L);
	m_SB = &B;
	const unsigned k = m_WordLength;
	m_WordCountB = (k == 0 || B.L < k ? 0 : B.L - k + 1);
	m_WordsBCoded = false;
}

void HSPFinder::CodeWordsB() const
{
	if (m_WordsBCoded)
		return;
	asserta(m_SB != nullptr);
	const unsigned N = GetWords(m_SB->Seq, m_SB->L, m_WordsB);
	asserta(N == m_WordCountB);
	m_WordsBCoded = true;
}

bool HSPFinder::UsingNeighborhoods() const
{
	return m_UseNeighborhoods && !m_Nucleo && g_NeighborhoodLists != nullptr &&
	  g_NeighborhoodWordLength == m_WordLength;
}

void HSPFinder::AddUngappedHSP(unsigned Loi, unsigned Loj, unsigned Len, float Score)
{
	if (m_UngappedHSPCount >= m_HSPSize)
		AllocHSPs(m_UngappedHSPCount);
	HSP &H = *m_UngappedHSPs[m_UngappedHSPCount++];
	H.Loi = Loi;
	H.Loj = Loj;
	H.Leni = Len;
	H.Lenj = Len;
	H.Score = Score;
	H.User = 0;
}

void HSPFinder::Chain()
{
	m_Chainer.Chain((const HSP **) m_UngappedHSPs, m_UngappedHSPCount, m_ChainedHSPs,
	  m_ChainedHSPCount);
}

unsigned HSPFinder::GetHSPs(unsigned MinLength, float MinFractId, float &FractId)
{
	(void) MinFractId;
	asserta(m_AH != nullptr);
	return GetChain(MinLength, m_AH->MinHSPScore, FractId);
}

unsigned HSPFinder::GetChain(unsigned MinLength, float MinScore, float &FractId)
{
	asserta(m_AH != nullptr && m_SA != nullptr && m_SB != nullptr);
	UngappedBlast(m_AH->XDropNW, MinLength, MinScore);
	Chain();
	if (m_ChainedHSPCount == 0)
	{
		FractId = 0;
		return 0;
	}

	const byte *A = m_SA->Seq;
	const byte *B = m_SB->Seq;
	uint64_t Ids = 0;
	uint64_t Cols = 0;
	for (unsigned k = 0; k < m_ChainedHSPCount; ++k)
	{
		const HSP &H = *m_ChainedHSPs[k];
		if (H.Leni != H.Lenj)
		{
			Warning("HSPFinder::GetHSPs, bad HSP");
			LogBadHSP(H);
			m_UngappedHSPCount = 0;
			m_ChainedHSPCount = 0;
			return 0;
		}
		const byte *a = A + H.Loi;
		const byte *b = B + H.Loj;
		const byte *Up = g_Upper.Upper;
		const byte *Counted = m_IdLetters;
		for (unsigned n = 0; n < H.Leni; ++n)
		{
			const byte ca = a[n];
			const byte cb = b[n];
			const unsigned c = (Counted[ca] & Counted[cb]);
			Cols += c;
			Ids += (c & unsigned(Up[ca] == Up[cb]));
		}
	}
	FractId = (Cols == 0 ? 0.0f : float(double(Ids)/double(Cols)));
	return m_ChainedHSPCount;
}

float HSPFinder::GetAnchor(const HSP &H, const byte *A, const byte *B, const AlnParams &AP,
  unsigned &Loi, unsigned &Loj, unsigned &Len)
{
	if (H.Leni != H.Lenj)
	{
		Warning("HSPFinder::GetAnchor, bad HSP");
		LogBadHSP(H);
		Loi = 0;
		Loj = 0;
		Len = 0;
		return 0;
	}

	// The pair's integer scores, when the one-hit scan left them for these sequences
	// and this matrix, give the same sums; when they reward equal letters alone, by
	// the same score, the best run is the longest run of equal letters.
	float **S = AP.SubstMx;
	const unsigned L = H.Leni;
	unsigned Start, BestLen;
	int Match;
	const bool Int = m_IntScores.Serves(A, B, S, H.Loi, H.Loj, L);
	const float BestScore = (!Int ?
	  GetAnchorPlain(A + H.Loi, B + H.Loj, L, S, Start, BestLen) :
	  m_IntScores.ScoresByEquality(Match) ?
	  GetAnchorEq(A + H.Loi, B + H.Loj, L, Match, Start, BestLen) :
	  GetAnchorInt(m_IntScores, H.Loi, H.Loj, L, Start, BestLen));
	Loi = H.Loi + Start;
	Loj = H.Loj + Start;
	Len = BestLen;
	return BestScore;
}

void HSPFinder::ExtendHSP(const HSP &H, const AlnParams &AP, float XDrop, HSP &Out,
  PathData &Path)
{
	const byte *A = m_SA->Seq;
	const byte *B = m_SB->Seq;
	Out = HSP();
	Path.Start = nullptr;
	unsigned Loi, Loj, Len;
	const float AnchorScore = GetAnchor(H, A, B, AP, Loi, Loj, Len);
	if (AnchorScore == 0)
		return;
	// The letters of the last one-hit scan of this pair bound its scores, and so how
	// far along B the extension can reach: a long B need not be prepared whole.
	float MaxScore;
	const bool HasMax = m_IntScores.GetMaxScore(A, m_SA->L, B, m_SB->L, AP.SubstMx,
	  MaxScore);
	if (Len >= 2 && m_XDropMemo.m_Enabled)
	{
		// The same alignment from its two directions, each one from the memo when it
		// answers (backward first, as XDropAlignMem runs them).
		const float *Max = (HasMax ? &MaxScore : nullptr);
		XDropSide Bwd;
		XDropSide Fwd;
		m_XDropMemo.AlignSide(m_XDPMem, false, A, m_SA->L, B, m_SB->L, Loi, Loj, Len, AP,
		  XDrop, Max, Bwd);
		m_XDropMemo.AlignSide(m_XDPMem, true, A, m_SA->L, B, m_SB->L, Loi, Loj, Len, AP,
		  XDrop, Max, Fwd);
		XDropJoinSides(m_XDPMem, A, m_SA->L, B, m_SB->L, Loi, Loj, Len, AP, XDrop, Max, Bwd,
		  Fwd, Out, Path);
	}
	else if (HasMax)
		XDropAlignMemReach(m_XDPMem, A, m_SA->L, B, m_SB->L, Loi, Loj, Len, AP, XDrop,
		  MaxScore, Out, Path);
	else
		XDropAlignMem(m_XDPMem, A, m_SA->L, B, m_SB->L, Loi, Loj, Len, AP, XDrop, Out,
		  Path);
}

bool HSPFinder::IsKeptGappedHSP(const HSP &H, const char *Path) const
{
	for (unsigned k = 0; k < m_GappedHSPCount; ++k)
	{
		const HSP &K = *m_GappedHSPs[k];
		if (K.Loi != H.Loi || K.Loj != H.Loj || K.Leni != H.Leni || K.Lenj != H.Lenj)
			continue;
		if (strcmp(m_Paths[k]->Start, Path) == 0)
			return true;
	}
	return false;
}

bool HSPFinder::ExtendHSPBounded(const HSP &H, const AlnParams &AP, float XDrop,
  float MinFractId, HSP &Out, PathData &Path, Unfinished &U)
{
	const byte *A = m_SA->Seq;
	const byte *B = m_SB->Seq;
	const unsigned LA = m_SA->L;
	const unsigned LB = m_SB->L;
	unsigned Loi, Loj, Len;
	if (GetAnchor(H, A, B, AP, Loi, Loj, Len) == 0 || Len < 2)
	{
		// No alignment either way.
		ExtendHSP(H, AP, XDrop, Out, Path);
		return true;
	}
	Out = HSP();
	Path.Start = nullptr;
	float MaxScore = 0;
	const bool HasMax = m_IntScores.GetMaxScore(A, LA, B, LB, AP.SubstMx, MaxScore);
	const float *Max = (HasMax ? &MaxScore : nullptr);

	// Each direction adds at most as many identical columns as it has letters on the
	// shorter side; the one with fewer is left to bound.
	const unsigned Hii = Loi + Len - 1;
	const unsigned Hij = Loj + Len - 1;
	const unsigned RestBwd = std::min(Loi + 1, Loj + 1);
	const unsigned RestFwd = std::min(LA - Hii, LB - Hij);
	const bool FwdFirst = (RestFwd > RestBwd);
	XDropSide Bwd;
	XDropSide Fwd;
	XDropSide &First = (FwdFirst ? Fwd : Bwd);
	m_XDropMemo.AlignSide(m_XDPMem, FwdFirst, A, LA, B, LB, Loi, Loj, Len, AP, XDrop, Max,
	  First);
	const PathData &FirstPath = (FwdFirst ? m_XDPMem.FwdPath : m_XDPMem.BwdPath);
	if (FirstPath.Start == nullptr)
		return true;

	// The columns known now: the anchor's inner ones and the first direction's, whose
	// fixed column is the anchor's end column on its side.
	const byte *KA;
	const byte *KB;
	if (FwdFirst)
	{
		m_KnownPath.assign(Len - 2, 'M');
		m_KnownPath += FirstPath.Start;
		KA = A + Loi + 1;
		KB = B + Loj + 1;
	}
	else
	{
		m_KnownPath = FirstPath.Start;
		m_KnownPath.append(Len - 2, 'M');
		KA = A + Loi + 1 - Bwd.Leni;
		KB = B + Loj + 1 - Bwd.Lenj;
	}
	const double Bound = GetFractIdBoundOfPart(KA, KB, m_KnownPath.c_str(), m_SA->Nucleo,
	  FwdFirst ? RestBwd : RestFwd);
	if (float(Bound) < MinFractId)
	{
		U.Loi = Loi;
		U.Loj = Loj;
		U.Len = Len;
		U.FwdDone = FwdFirst;
		U.Done = First;
		U.HasMax = HasMax;
		U.MaxScore = MaxScore;
		// The other direction scores at least its fixed column (an end column of the
		// anchor, which scores above 0) and covers at least that column,
		float **S = AP.SubstMx;
		XDropSide Least;
		Least.Leni = 1;
		Least.Lenj = 1;
		Least.Score = (FwdFirst ? S[A[Loi]][B[Loj]] : S[A[Hii]][B[Hij]]);
		// and at most every letter of A and of its B window on its side.
		unsigned Lo, Hi;
		XDropSideWindow(A, LA, B, LB, Loi, Loj, Len, AP, XDrop, Max, Lo, Hi);
		XDropSide Most;
		Most.Leni = (FwdFirst ? Loi + 1 : LA - Hii);
		Most.Lenj = (FwdFirst ? Loj + 1 - Lo : Hi - Hij);
		XDropJoinedRect(A, B, Loi, Loj, Len, AP, FwdFirst ? Least : Bwd, FwdFirst ? Fwd : Least,
		  U.Least);
		XDropJoinedRect(A, B, Loi, Loj, Len, AP, FwdFirst ? Most : Bwd, FwdFirst ? Fwd : Most,
		  U.Largest);
		// The E-value falls as the score grows; the margin covers the rounding of its
		// computation.
		U.LeastPasses = (GetEvalueGapped(U.Least.Score, LA) <= opt_evalue*(1 - 1e-9));
		return false;
	}

	XDropSide &Second = (FwdFirst ? Bwd : Fwd);
	m_XDropMemo.AlignSide(m_XDPMem, !FwdFirst, A, LA, B, LB, Loi, Loj, Len, AP, XDrop, Max,
	  Second);
	XDropJoinSides(m_XDPMem, A, LA, B, LB, Loi, Loj, Len, AP, XDrop, Max, Bwd, Fwd, Out,
	  Path);
	return true;
}

namespace
{

// Whether G's rectangle covers more than a quarter of H's (H of at least one column).
bool CoversQuarter(const HSP &G, const HSP &H)
{
	const unsigned GHii = G.GetHii();
	const unsigned GHij = G.GetHij();
	const unsigned MaxLoi = (H.Loi > G.Loi ? H.Loi : G.Loi);
	const unsigned MinHii = (H.GetHii() < GHii ? H.GetHii() : GHii);
	const unsigned MaxLoj = (H.Loj > G.Loj ? H.Loj : G.Loj);
	const unsigned MinHij = (H.GetHij() < GHij ? H.GetHij() : GHij);
	const unsigned Ovi = (MinHii > MaxLoi ? MinHii - MaxLoi : 0);
	const unsigned Ovj = (MinHij > MaxLoj ? MinHij - MaxLoj : 0);
	asserta(Ovi <= H.Leni && Ovj <= H.Lenj);
	return double(Ovi)*double(Ovj) > 0.25*double(H.Leni)*double(H.Lenj);
}

} // namespace

void HSPFinder::SuppressCovered(const HSP &G)
{
	const unsigned N = m_UngappedHSPCount;
	for (unsigned i = 0; i < N; ++i)
	{
		HSP *H = m_UngappedHSPs[i];
		if (H->User != 1 || H->Leni == 0 || H->Lenj == 0)
			continue;
		if (CoversQuarter(G, *H))
			H->User = 0;
	}
}

// An HSP's overlap with a rectangle only grows with the rectangle. An unfinished
// extension's rectangle lies inside its largest one and holds its least one, and its
// score is at least its least score: so it surely leaves alone an HSP that its largest
// rectangle leaves alone, and surely takes out one that its least rectangle covers
// when the least score passes --evalue (its path then exists: both directions score
// above 0). The others are finished as they would have been at once (nothing they
// depend on has changed), and take out what they cover as they would have then: an
// HSP in the running now was in the running then.
void HSPFinder::FinishCovering(HSP &H, const AlnParams &AP, float XDrop)
{
	const byte *A = m_SA->Seq;
	const byte *B = m_SB->Seq;
	const unsigned LA = m_SA->L;
	const unsigned LB = m_SB->L;
	for (size_t k = 0; k < m_Unfinished.size() && H.User == 1;)
	{
		const Unfinished &U = m_Unfinished[k];
		if (!CoversQuarter(U.Largest, H))
		{
			++k;
			continue;
		}
		if (U.LeastPasses && CoversQuarter(U.Least, H))
		{
			H.User = 0;
			++m_CoveredUnfinishedCount;
			return;
		}
		XDropSide Other;
		m_XDropMemo.AlignSide(m_XDPMem, !U.FwdDone, A, LA, B, LB, U.Loi, U.Loj, U.Len, AP,
		  XDrop, U.HasMax ? &U.MaxScore : nullptr, Other);
		const PathData &OtherPath = (U.FwdDone ? m_XDPMem.BwdPath : m_XDPMem.FwdPath);
		HSP Out;
		XDropJoinedRect(A, B, U.Loi, U.Loj, U.Len, AP, U.FwdDone ? Other : U.Done,
		  U.FwdDone ? U.Done : Other, Out);
		++m_FinishedLaterCount;
		m_Unfinished[k] = m_Unfinished.back();
		m_Unfinished.pop_back();
		if (OtherPath.Start != nullptr && GetEvalueGapped(Out.Score, LA) <= opt_evalue)
			SuppressCovered(Out);
	}
}

// An unfinished extension is below MinFractId, so the caller would reject it: it is
// never kept. What else it does in the plain run is take HSPs out of the running,
// which FinishCovering does before any HSP it might take out is tried. And a kept HSP
// it would have made a duplicate of has its identity, so is rejected too.
void HSPFinder::GappedBlast(const AlnParams &AP, const AlnHeuristics &AH, float MinFractId)
{
	asserta(m_SA != nullptr && m_SB != nullptr);
	m_GappedHSPCount = 0;
	m_SubstMx = AP.SubstMx;
	m_Unfinished.clear();
	const bool Bounded = (MinFractId >= 0);

	const unsigned LA = m_SA->L;
	// A negative minimum would mean "from --evalue" to the scan; every HSP scores
	// above 0, so 0 admits the same ones.
	double MinScore = GetMinScoreUngapped(opt_evalue_g, LA);
	if (MinScore < 0)
		MinScore = 0;
	UngappedBlast(AH.XDropUG, 0, float(MinScore));
	const unsigned N = m_UngappedHSPCount;
	if (N == 0)
		return;

	for (unsigned i = 0; i < N; ++i)
		m_UngappedHSPs[i]->User = 1;

	for (;;)
	{
		HSP *Best = nullptr;
		for (unsigned i = 0; i < N; ++i)
		{
			HSP *H = m_UngappedHSPs[i];
			if (H->User != 1 || H->Leni != H->Lenj || H->Leni == 0 || !(H->Score > 0))
				continue;
			if (Best == nullptr || H->Score > Best->Score)
				Best = H;
		}
		if (Best == nullptr)
			return;
		if (!m_Unfinished.empty())
		{
			FinishCovering(*Best, AP, AH.XDropG);
			if (Best->User != 1)
				continue;
		}
		Best->User = 0;

		// Each try consumes one ungapped HSP, so the slot index stays below N.
		asserta(m_GappedHSPCount < m_HSPSize);
		HSP &Out = *m_GappedHSPs[m_GappedHSPCount];
		PathData &Path = *m_Paths[m_GappedHSPCount];
		if (Bounded)
		{
			Unfinished U;
			if (!ExtendHSPBounded(*Best, AP, AH.XDropG, MinFractId, Out, Path, U))
			{
				m_Unfinished.push_back(U);
				++m_UnfinishedCount;
				continue;
			}
		}
		else
			ExtendHSP(*Best, AP, AH.XDropG, Out, Path);
		if (Path.Start == nullptr || GetEvalueGapped(Out.Score, LA) > opt_evalue)
			continue;
		// Different ungapped seeds can extend to the same gapped alignment; keeping it
		// once keeps one hit per distinct alignment of the pair.
		if (IsKeptGappedHSP(Out, Path.Start))
			continue;
		++m_GappedHSPCount;
		SuppressCovered(Out);
	}
}

void HSPFinder::GappedBlastAP()
{
	asserta(m_AP != 0 && m_AH != 0);
	GappedBlast(*m_AP, *m_AH);
}

float HSPFinder::GetMinGappedScore()
{
	return float(GetMinScoreUngapped(opt_evalue_g, m_SA->L));
}

unsigned HSPFinder::GetSharedWordCount() const
{
	unsigned n = 0;
	CodeWordsB();
	for (unsigned p = 0; p < m_WordCountB; ++p)
		if (m_WordCountsA[m_WordsB[p]] > 0)
			++n;
	return n;
}

const char *HSPFinder::WordToStr(unsigned Word) const
{
	return ::WordToStr(Word, m_WordLength, m_Nucleo);
}

float HSPFinder::GetHSPScore(const HSP &H, float **SubstMx) const
{
	const unsigned Len = H.Leni;
	asserta(H.Lenj == Len);
	const unsigned LA = m_SA->L;
	const unsigned LB = m_SB->L;
	const byte *A = m_SA->Seq;
	const byte *B = m_SB->Seq;
	float Score = 0;
	for (unsigned k = 0; k < Len; ++k)
	{
		const unsigned i = H.Loi + k;
		const unsigned j = H.Loj + k;
		asserta(i <= LA);
		asserta(j <= LB);
		Score += SubstMx[A[i]][B[j]];
	}
	return Score;
}

void HSPFinder::HSPInPath() const
{
	Die("HSPFinder::HSPInPath not implemented");
}

void HSPFinder::LogMe() const
{
	Log("HSPFinder::LogMe()\n");
	const unsigned LA = (m_SA ? m_SA->L : 0);
	const unsigned LB = (m_SB ? m_SB->L : 0);
	Log("LA=%u, LB=%u, LabelA=%s, LabelB=%s\n", LA, LB,
	  (m_SA && m_SA->Label) ? m_SA->Label : "", (m_SB && m_SB->Label) ? m_SB->Label : "");
	Log("A=%*.*s\n", int(LA), int(LA), m_SA ? (const char *) m_SA->Seq : "");
	Log("B=%*.*s\n", int(LB), int(LB), m_SB ? (const char *) m_SB->Seq : "");

	Log(" PosA      Word\n");
	Log("-----  --------\n");
	for (unsigned p = 0; p < m_WordCountA; ++p)
		Log("%5u  %8.8s\n", p, WordToStr(m_WordsA[p]));

	Log(" PosB      Word   PosAs\n");
	Log("-----  --------  ------\n");
	if (m_SB != nullptr)
		CodeWordsB();
	for (unsigned p = 0; p < m_WordCountB; ++p)
	{
		const unsigned Word = m_WordsB[p];
		Log("%5u  %8.8s", p, WordToStr(Word));
		const unsigned n = m_WordCountsA[Word];
		if (n > 0)
		{
			asserta(n <= HSP_MAX_POS_PER_WORD);
			Log("  %u:", n);
			const unsigned *Pos = GetPosA(Word);
			for (unsigned i = 0; i < n; ++i)
				Log(" %u", Pos[i]);
		}
		Log("\n");
	}
}

void HSPFinder::LogDotPlot(const HSP **HSPs, unsigned N) const
{
	if (N == 0)
		return;
	unsigned Mini = UINT_MAX, Minj = UINT_MAX, Maxi = 0, Maxj = 0;
	for (unsigned k = 0; k < N; ++k)
	{
		const HSP &H = *HSPs[k];
		if (H.Leni == 0 || H.Lenj == 0)
			continue;
		Mini = (H.Loi < Mini ? H.Loi : Mini);
		Minj = (H.Loj < Minj ? H.Loj : Minj);
		Maxi = (H.GetHii() > Maxi ? H.GetHii() : Maxi);
		Maxj = (H.GetHij() > Maxj ? H.GetHij() : Maxj);
	}
	if (Mini == UINT_MAX)
		return;
	asserta(Maxi >= Mini);
	asserta(Maxj >= Minj);

	const unsigned Rows = Maxi - Mini + 1;
	const unsigned Cols = Maxj - Minj + 1;
	std::string Ruler;
	for (unsigned j = 0; j < Cols; ++j)
		Ruler += "0123456789"[(Minj + j)%10];
	std::vector<std::string> Plot(Rows, std::string(Cols, ' '));
	for (unsigned k = 0; k < N; ++k)
	{
		const HSP &H = *HSPs[k];
		const char c = char('A' + k%26);
		Log("%c: ", c);
		Log("Loi=%u Loj=%u Li=%u Lj=%u Score=%.1f\n", H.Loi, H.Loj, H.Leni, H.Lenj, H.Score);
		const unsigned Len = (H.Leni < H.Lenj ? H.Leni : H.Lenj);
		for (unsigned n = 0; n < Len; ++n)
			Plot[H.Loi + n - Mini][H.Loj + n - Minj] = c;
	}
	Log("  %s\n", Ruler.c_str());
	for (unsigned i = 0; i < Rows; ++i)
		Log("| %s | %u\n", Plot[i].c_str(), Mini + i);
	Log("  %s\n", Ruler.c_str());
}
