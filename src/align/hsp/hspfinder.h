#pragma once

// Word-seeded high-scoring pairs of one pair of sequences A and B.
//
// Every word (k-mer) of A and of B is coded as a number: the base-AlphaSize number of
// its k letter codes, the first letter most significant (so WordToStr turns it back
// into text). A letter outside the alphabet (N, X, ...) codes as letter 0. A's words
// are indexed: for each word code, up to HSP_MAX_POS_PER_WORD positions in increasing
// order (later occurrences are dropped, so a repetitive A cannot flood the seeding).
// B's words are only coded by position. Shared words are then extended without gaps
// (UngappedBlast, one-hit or two-hit seeding) into m_UngappedHSPs; from these the
// finder offers the chained HSPs that seed global alignment (GetHSPs) and gapped local
// alignments seeded by the best HSPs (GappedBlast).
//
// Per-pair work is linear in the lengths: the per-word tables are sized once by Init
// and never cleared as a whole afterwards; SetA resets only the counters the previous
// A filled.
//
// One finder serves one thread. Its results stay valid until the next search on it.

#include <cstdint>
#include <string>
#include <vector>

#include "align/alnparams.h"
#include "align/highscorepair.h"
#include "align/hsp/chainer.h"
#include "align/path.h"
#include "align/hsp/wordbits.h"
#include "align/xdrop/xdrop.h"
#include "align/xdrop/xdropmemo.h"
#include "seq/alpha.h"
#include "seq/seqdata.h"

// Positions of one word of A that the index keeps.
const unsigned HSP_MAX_POS_PER_WORD = 8;

// The per-word tables (HSP_MAX_POS_PER_WORD positions and one counter per possible
// word) may take at most this many bytes; with it the longest words are 13 letters
// for nucleotides and 6 for amino acids.
const uint64_t HSP_MAX_WORD_TABLE_BYTES = uint64_t(1) << 32;

// The longest word length the finder accepts for the alphabet: the number of
// distinct words fits a 32-bit word code below UINT_MAX and the tables fit
// HSP_MAX_WORD_TABLE_BYTES (all computed in 64 bits).
unsigned GetMaxHSPWordLength(bool Nucleo);

// Ends the run with a message naming --k unless 1 <= k <= GetMaxHSPWordLength(Nucleo).
// Init calls it before any table is built.
void CheckHSPWordLength(unsigned k, bool Nucleo);

// Hook to the protein word-neighbourhood table (built by the search commands with
// --nb): for every amino-acid word code of length g_NeighborhoodWordLength, the start
// of its list of neighbour word codes, ending with UINT_MAX. Null until the table is
// built. The finder reads it on the B side: when m_UseNeighborhoods is set, the finder
// is an amino-acid one and the table's word length equals the finder's, each word of
// B seeds with A's positions of every word in its list (in list order) instead of its
// own positions only. Without the table the finder seeds with identical words.
extern const unsigned *const *g_NeighborhoodLists;
extern unsigned g_NeighborhoodWordLength;

// The column scores of one pair as integers, when the pair allows it: each sequence's
// letters coded 0..INT_SCORES_MAX_LETTERS-1 in order of first appearance, and the
// table of the matrix entries of every letter pair present. Build fails (and the
// float matrix is used) with more distinct letters, an entry that is not a whole
// number or beyond INT_SCORES_MAX_ABS, or sequences so long that a float sum could
// leave the integers floats hold exactly.
const unsigned INT_SCORES_SHIFT = 5;
const unsigned INT_SCORES_MAX_LETTERS = 1u << INT_SCORES_SHIFT;
const float INT_SCORES_MAX_ABS = 1000.0f;

struct IntScores
{
	byte *CodesA = nullptr;
	byte *CodesB = nullptr;
	unsigned SizeA = 0;
	unsigned SizeB = 0;
	byte LettersA[INT_SCORES_MAX_LETTERS] = {};
	byte LettersB[INT_SCORES_MAX_LETTERS] = {};
	int Table[INT_SCORES_MAX_LETTERS*INT_SCORES_MAX_LETTERS] = {};
	// A's codes serve every B of one A: they are made again only after ForgetA (which
	// SetA calls) or for other letters.
	const byte *MappedA = nullptr;
	unsigned MappedLA = 0;
	unsigned CountA = 0;
	bool FitsA = false;
	// B's letters of the last Build that mapped them all.
	const byte *MappedB = nullptr;
	unsigned MappedLB = 0;
	unsigned CountB = 0;
	// The matrix of the last Build that succeeded (nullptr after one that failed).
	float **BuiltS = nullptr;

	IntScores() = default;
	IntScores(const IntScores &) = delete;
	IntScores &operator=(const IntScores &) = delete;
	~IntScores();

	bool Build(const byte *A, unsigned LA, const byte *B, unsigned LB, float **S);
	void ForgetA() { MappedA = nullptr; }
	// The largest S entry of a letter of A with a letter of B, when the last Build
	// mapped the letters of both (whether or not their scores fit); false otherwise.
	bool GetMaxScore(const byte *A, unsigned LA, const byte *B, unsigned LB, float **S,
	  float &MaxScore) const;
	// Whether the table scores above 0 exactly the pairs of equal letters, each with
	// the same score, given in Match.
	bool ScoresByEquality(int &Match) const;
	// Whether the last Build succeeded for A, B and S and its codes reach positions
	// Loi + L - 1 of A and Loj + L - 1 of B.
	bool Serves(const byte *A, const byte *B, float **S, unsigned Loi, unsigned Loj,
	  unsigned L) const
	{
		return BuiltS != nullptr && S == BuiltS && A == MappedA && B == MappedB &&
		  uint64_t(Loi) + L <= MappedLA && uint64_t(Loj) + L <= MappedLB;
	}

	// Codes of Seq's letters, 0, 1, ... in order of first appearance, into Codes; the
	// letters into Letters and their number into n. False when Seq has more than
	// INT_SCORES_MAX_LETTERS distinct letters. MapLettersPlain is the letter-by-letter
	// reference form; MapLetters does stretches of known letters 16 at a time (the
	// SSE2 form, only where VEXOR_X86_KERNELS is 1, and 64 at a time where the
	// processor has AVX-512).
	static bool MapLetters(const byte *Seq, unsigned L, byte *Codes, byte *Letters,
	  unsigned &n);
	static bool MapLettersPlain(const byte *Seq, unsigned L, byte *Codes, byte *Letters,
	  unsigned &n);
	static bool MapLetters_sse2(const byte *Seq, unsigned L, byte *Codes, byte *Letters,
	  unsigned &n);

private:
	// Codes of Seq[From .. To) one letter at a time: Map gives the code of every letter
	// met so far (0xff: none yet); a new one gets the next code n and joins Letters.
	// False when a letter beyond INT_SCORES_MAX_LETTERS comes.
	static bool MapLetterRange(const byte *Seq, unsigned From, unsigned To, byte *Map,
	  byte *Codes, byte *Letters, unsigned &n);
	void Alloc(unsigned LA, unsigned LB);
};

class HSPFinder
{
public:
	bool m_Nucleo = false;
	bool m_UseNeighborhoods = false;
	const AlnHeuristics *m_AH = nullptr;
	const AlnParams *m_AP = nullptr;
	float **m_SubstMx = nullptr;
	unsigned m_WordLength = 0;
	unsigned m_WordCount = 0;
	unsigned m_Hi = 0;
	unsigned m_AlphaSize = 0;
	const byte *m_CharToLetter = nullptr;
	// m_CharToLetter with every code not below m_AlphaSize turned into 0.
	byte m_WordLetters[256] = {};
	// 1 for the letters the identity definitions count (IsIdentityLetter), 0 for the
	// wildcards.
	byte m_IdLetters[256] = {};

	const SeqData *m_SA = nullptr;
	const SeqData *m_SB = nullptr;

	// m_WordCount x HSP_MAX_POS_PER_WORD slots: the positions in A of word w are
	// m_WordToPosA[w*HSP_MAX_POS_PER_WORD + 0 .. m_WordCountsA[w]-1], increasing.
	unsigned *m_WordToPosA = nullptr;
	// Filled slots per word (0..HSP_MAX_POS_PER_WORD). Invariant between calls: only
	// the words of the current A (m_WordsA[0..m_WordCountA)) may be non-zero.
	unsigned *m_WordCountsA = nullptr;

	// Last word hit per diagonal (p + LA - a) of the two-hit seeding; UINT_MAX: none.
	unsigned *m_DiagHits = nullptr;
	unsigned m_DiagHitsSize = 0;

	// Word code at each position of A and of B. B's are coded when first needed
	// (CodeWordsB; the one-hit scan codes them all in its word pass): valid while
	// m_WordsBCoded.
	unsigned *m_WordsA = nullptr;
	unsigned *m_WordsB = nullptr;
	mutable bool m_WordsBCoded = false;
	// LA - k + 1 (0 when LA < k), and the same for B.
	unsigned m_WordCountA = 0;
	unsigned m_WordCountB = 0;
	unsigned m_WordsASize = 0;
	unsigned m_WordsBSize = 0;

	// Records owned; the four arrays share the capacity m_HSPSize, and every slot of
	// m_UngappedHSPs, m_GappedHSPs and m_Paths holds a record at all times.
	HSP **m_UngappedHSPs = nullptr;
	HSP **m_GappedHSPs = nullptr;
	// The best chain of the current pair in increasing position; pointers into
	// m_UngappedHSPs.
	const HSP **m_ChainedHSPs = nullptr;
	// One path per gapped HSP (records and buffers owned).
	PathData **m_Paths = nullptr;
	unsigned m_HSPSize = 0;
	unsigned m_UngappedHSPCount = 0;
	unsigned m_GappedHSPCount = 0;
	unsigned m_ChainedHSPCount = 0;

	Chainer m_Chainer;

	// Working memory of the gapped extensions of GappedBlast and ExtendHSP.
	XDPMem m_XDPMem;
	// The one-direction extensions of the current A, for the gapped extensions of
	// GappedBlast and ExtendHSP (cleared by SetA). Disabled, they run as they would
	// without it (tests compare).
	XDropMemo m_XDropMemo;

	// An extension left with one direction done: its anchor, the direction done and
	// its result, the B window both directions are given (MaxScore when HasMax), the
	// least score and rectangle the whole alignment can have (the other direction
	// stopping at its fixed column) and whether that score passes --evalue, and the
	// largest rectangle it can cover (the other direction taking every letter).
	struct Unfinished
	{
		unsigned Loi = 0;
		unsigned Loj = 0;
		unsigned Len = 0;
		bool FwdDone = false;
		XDropSide Done;
		bool HasMax = false;
		float MaxScore = 0;
		HSP Least;
		bool LeastPasses = false;
		HSP Largest;
	};
	std::vector<Unfinished> m_Unfinished;
	// The columns of an extension's first direction with the anchor's inner columns.
	std::string m_KnownPath;

	// Integer column scores of the current pair for the one-hit extensions.
	IntScores m_IntScores;

	// A's letters with EQ_BOUND_COLS bytes (0) before and after them, so that the
	// one-hit scan may read a fixed stretch beside any column of A.
	std::vector<byte> m_PadA;
	// The same for the current B, made by the one-hit scan that reads it.
	std::vector<byte> m_PadB;
	// The words of A as bits (up to WORD_BITS_SET_MAX_WORDS words), kept with
	// m_WordCountsA: word w is in it exactly when m_WordCountsA[w] > 0.
	WordBitSetA m_WordBitsA;
	// The one-hit scan's masks of B's positions whose word A has, 64 a word.
	std::vector<uint64_t> m_WordMasksB;

public:
	HSPFinder();
	~HSPFinder();
	HSPFinder(const HSPFinder &) = delete;
	HSPFinder &operator=(const HSPFinder &) = delete;

	void Free(bool CtorOnly);

	// Alphabet, word geometry (k = AH->HSPWordLength, checked first), per-word tables
	// and the first 96 HSP slots. Once per finder, before the first SetA.
	void Init(bool Nucleo, const AlnHeuristics *AH, float **SubstMx);

	// Make A (indexed) and B (coded) current. The finder keeps the pointers: the views
	// and their letters must outlive its use.
	void SetA(const SeqData &A);
	void SetB(const SeqData &B);
	// Codes B's words into m_WordsB unless they are.
	void CodeWordsB() const;

	unsigned GetLA() const { return m_SA->L; }
	unsigned GetLB() const { return m_SB->L; }
	const byte *GetSeqA() const { return m_SA->Seq; }
	const byte *GetSeqB() const { return m_SB->Seq; }

	// Positions of word w in A.
	unsigned GetPosCountA(unsigned Word) const { return m_WordCountsA[Word]; }
	const unsigned *GetPosA(unsigned Word) const
	{
		return m_WordToPosA + size_t(Word)*HSP_MAX_POS_PER_WORD;
	}

	// The chained ungapped HSPs of the current pair that seed global alignment (at
	// least MinLength columns each, scores from XDropNW and MinHSPScore of the
	// heuristics); returns their number and their identity in FractId: case-insensitive
	// equal columns over columns, both counted without the wildcard columns (a letter
	// the identity definitions leave out on either side), as the identity of an
	// alignment is; 0 when no HSP or no column is left. MinFractId is the caller's.
	unsigned GetHSPs(unsigned MinLength, float MinFractId, float &FractId);
	// The same with the least HSP score given (a negative one: from --evalue and LA).
	unsigned GetChain(unsigned MinLength, float MinScore, float &FractId);
	void Chain();

	// Gapped HSPs of the current pair into m_GappedHSPs / m_Paths
	// (m_GappedHSPCount of them). MinFractId >= 0 tells that the caller rejects every
	// alignment whose identity by definition 0, in single precision, is below
	// MinFractId, and looks at nothing else of a rejected one: an extension whose
	// first direction proves it below MinFractId is then left unfinished and not kept,
	// and finished only when the rectangle it could cover might take an HSP out of the
	// running. The kept HSPs that reach MinFractId are then those of the plain run
	// (MinFractId < 0), in the same order.
	void GappedBlast(const AlnParams &AP, const AlnHeuristics &AH,
	  float MinFractId = -1.0f);
	void GappedBlastAP();
	// Whether a gapped HSP with H's rectangle and this path is already among the
	// m_GappedHSPCount kept ones.
	bool IsKeptGappedHSP(const HSP &H, const char *Path) const;

	// The best run of positive columns of an ungapped HSP (first of equal runs);
	// returns its score, 0 with Len = 0 when there is none.
	float GetAnchor(const HSP &H, const byte *A, const byte *B, const AlnParams &AP,
	  unsigned &Loi, unsigned &Loj, unsigned &Len);
	void ExtendHSP(const HSP &H, const AlnParams &AP, float XDrop, HSP &Out,
	  PathData &Path);
	// ExtendHSP one direction at a time, the one with more letters beyond the anchor
	// first: false, with U filled, when the first direction proves the alignment's
	// identity below MinFractId (as GappedBlast takes it); else true with ExtendHSP's
	// results.
	bool ExtendHSPBounded(const HSP &H, const AlnParams &AP, float XDrop,
	  float MinFractId, HSP &Out, PathData &Path, Unfinished &U);

	// Extensions of GappedBlast left unfinished; HSPs taken out of the running by one
	// without finishing it; unfinished ones finished later (tests).
	uint64_t m_UnfinishedCount = 0;
	uint64_t m_CoveredUnfinishedCount = 0;
	uint64_t m_FinishedLaterCount = 0;
	float GetMinGappedScore();

	// Ungapped HSPs of the current pair into m_UngappedHSPs: two-hit rule with
	// --twohit, else one-hit. MinScore < 0: from --evalue and LA.
	void UngappedBlast(float XDrop, unsigned MinLength, float MinScore);
	void UngappedBlast2(float XDrop, unsigned MinLength, float MinScore);

	// Growth of the buffers (capacities only grow; contents of the word arrays and of
	// the diagonal buffer are not kept, filled HSP slots are).
	void AllocLA(unsigned L);
	void AllocLB(unsigned L);
	void AllocHSPs(unsigned N);
	void AllocDiags(unsigned N);

	// Word codes.
	unsigned GetWords(const byte *Seq, unsigned L, unsigned *Words) const;
	unsigned GetWord(const byte *Seq) const;
	unsigned GetSharedWordCount() const;
	const char *WordToStr(unsigned Word) const;

	float GetHSPScore(const HSP &H, float **SubstMx) const;
	void HSPInPath() const;

	void LogMe() const;
	void LogDotPlot(const HSP **HSPs, unsigned N) const;

	// Appends an ungapped HSP (grows the arrays when full).
	void AddUngappedHSP(unsigned Loi, unsigned Loj, unsigned Len, float Score);
	// Whether the scan of B looks words up through the neighbourhood table.
	bool UsingNeighborhoods() const;

private:
	void ResizeHSPs(unsigned NewSize);
	// Takes out of the running every ungapped HSP whose rectangle G covers by more
	// than a quarter.
	void SuppressCovered(const HSP &G);
	// Takes H out of the running if an unfinished extension surely covers it by more
	// than a quarter; finishes those that might (taking out of the running what each
	// covers) until H is out or none might.
	void FinishCovering(HSP &H, const AlnParams &AP, float XDrop);
};
