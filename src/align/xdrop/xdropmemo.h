#pragma once

// One-direction X-drop results of one A, kept to answer later runs that would compute
// the same thing. A read searched against related targets (genes sharing long
// stretches) runs the same extension from the same end of an anchor on A over B
// letters that agree as far as the extension reads: the stored result is then the
// result, bit for bit.
//
// What a direction's run depends on. XDropAlignSide runs the forward core
// (XDropFwdFast) on A' = A[AncHii..LA) and B' = B[AncHij..Hi) (forward), or on the
// reversed A[0..AncLoi] and B[Lo..AncLoj] (backward); [Lo, Hi) is XDropSideWindow's
// window. With A, the matrix, the local penalties and X fixed, the forward end of the
// anchor (AncHii) or its backward end (AncLoi) fixes A', so the run is a function of
// B' and LB' = |B'| alone: the rest of the anchor does not enter it.
//
// Validity. Let E = Mem.ReachB after the run: the furthest column of B' computed in
// any row. The run reads no letter of B' past E: each core reads the letters of the
// columns it computes (the scalar core S[A[i]][B[j]] for Lo <= j <= Hi; the vector
// cores load whole blocks of codes, but a lane past a row's last column is no cell:
// it is left out of the stored row (minus infinity), of the best cell, of the next
// row's range and of the zone check by the Valid mask, and no kept lane takes
// anything from a lane above it, since shifts and running maxima only move values
// upwards). LB' enters only through the tests "j + 1 < LB'" for computed columns j:
// the diagonal step into the next row (InB = LanesBelow(LB - 1 - j0) in the vector
// cores), the growth of a row at its end (row 0 in XDropRow0 / W16Row0 and every
// other row), and through the choice of core (W16TakesPair's LA + LB bound, the
// letter count of XDropCodeLetters over all of B', XDropIntUsable), which never
// changes a result since every core gives the same results bit for bit.
//
// So a stored run P whose window goes past E + 1 (LB'(P) >= E + 2) answers a run Q
// whose B' agrees with P's through E and has LB'(Q) >= E + 1. P's tests at every
// computed column were true, as they would be for an endless B'. Q's are true too for
// j < E; at j = E Q's may be false (LB'(Q) = E + 1), but P took no step past E there:
// an alive diagonal step from column E of a row that has a next row, or the growth of
// a row ending at E, would have made P compute column E + 1. So Q takes P's course
// at column E whatever its test says, and by induction over the cells in computation
// order Q computes the same cells with the same values: the same E, score, lengths and
// path. A stored run that met its window's end (LB'(P) = E + 1) answers only a run
// of the same LB', whose B' is then the same letters throughout. The short forms of
// XDropFwdFast (LA' or LB' equal to 1) report E = 0: LA' is the same for P and Q
// (the same end on A), and LA' = 1 gives S(A'[0], B'[0]) and path "M" whatever LB'
// is; LB' = 1 never comes here (B' has at least XDROP_MEMO_HASH_LETTERS letters).
//
// Entries are found by a hash of the direction, the anchor's end on A and the first
// XDROP_MEMO_HASH_LETTERS letters of B' (runs with a shorter B' are not kept), then
// compared in full. Results depend on the matrix, the local penalties, X and A's
// letters: AlignSide clears the entries when any of the first three or A's place
// differs from the last call; the owner names each new A (SetA).
//
// Reads of amplicons repeat: many queries of a run hold the same letters as an earlier
// one. So when the next A comes, the entries of an A whose letters had come before
// (as told by a table of the hashes of the A's met, which may forget one or take one
// for another, costing only a copy kept or missed) are not dropped but a copy is put
// aside (when they hold at most XDROP_MEMO_KEEP_MAX_BYTES), for up to
// XDROP_MEMO_KEPT_AS earlier A's (the least recently used go first), and taken up
// again by an A of the same letters: its runs are the same runs. A's met once cost no
// copy.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "align/alnparams.h"
#include "align/xdrop/xdrop.h"
#include "seq/alpha.h"

const unsigned XDROP_MEMO_HASH_LETTERS = 32;
// Earlier A's whose entries are kept aside, the bytes they may hold in all, and the
// most bytes the entries of one A may hold to be kept.
const unsigned XDROP_MEMO_KEPT_AS = 64;
const size_t XDROP_MEMO_KEPT_BYTES = size_t(256) << 20;
const size_t XDROP_MEMO_KEEP_MAX_BYTES = size_t(1) << 20;
// Slots of the table of the hashes of the A's met.
const unsigned XDROP_MEMO_MET_SLOTS = 1u << 18;
static_assert(XDROP_MEMO_HASH_LETTERS >= 2, "B' of one letter is a short form of its own");

class XDropMemo
{
public:
	// Cleared: AlignSide runs XDropAlignSide and keeps nothing (tests compare).
	bool m_Enabled = true;

	// Calls, answers from the memo, entries whose key and first letters matched but
	// that could not answer, runs stored.
	uint64_t m_Lookups = 0;
	uint64_t m_Hits = 0;
	uint64_t m_Refused = 0;
	uint64_t m_Stored = 0;

	XDropMemo();

	// Forgets every entry of the current A.
	void Clear();

	// A is the A of the calls that follow (its letters stay in place while they come):
	// the entries of an earlier A of the same letters and length become current again,
	// or none. The entries of the A before are put aside.
	void SetA(const byte *A, unsigned LA);

	// XDropAlignSide with the same arguments and the same results (Side, the path in
	// Mem.FwdPath or Mem.BwdPath), from the memo when a stored run answers it.
	float AlignSide(XDPMem &Mem, bool Fwd, const byte *A, unsigned LA, const byte *B,
	  unsigned LB, unsigned AncLoi, unsigned AncLoj, unsigned AncLen, const AlnParams &AP,
	  float X, const float *MaxScore, XDropSide &Side);

	// For tests: the number of entries of the current A, and of earlier A's put aside.
	size_t GetEntryCount() const { return m_Cur.Entries.size(); }
	size_t GetKeptACount() const { return m_Kept.size(); }

private:
	struct Entry
	{
		uint32_t Next = UINT32_MAX;
		unsigned AEnd = 0;
		unsigned ReachB = 0;
		unsigned LBSide = 0;
		bool Fwd = false;
		bool HasPath = false;
		XDropSide Side;
		// B'[0..ReachB] in B's own order (reversed for the backward direction).
		size_t LetterOff = 0;
		size_t PathOff = 0;
		unsigned PathLen = 0;
	};

	static const unsigned BUCKETS = 1u << 14;
	// Entries looked at, at most, per lookup.
	static const unsigned MAX_PROBES = 24;
	// Bytes of letters and paths, and entries, kept per A before the memo starts again.
	static const size_t MAX_BYTES = size_t(32) << 20;
	static const size_t MAX_ENTRIES = size_t(1) << 18;

	// The entries of one A, and what every one of them was computed with: A's letters
	// (and their hash), the matrix, the local penalties and X.
	struct Bank
	{
		std::vector<uint32_t> Heads;
		std::vector<Entry> Entries;
		std::vector<byte> Letters;
		std::vector<char> Paths;
		std::vector<byte> ALetters;
		float **S = nullptr;
		float Open = 0;
		float Ext = 0;
		float X = 0;
		uint64_t Hash = 0;
		uint64_t LastUse = 0;

		size_t GetBytes() const;
	};

	// The current A's entries and what they were computed with (Heads sized BUCKETS;
	// m_A: where the current A's letters are).
	Bank m_Cur;
	const byte *m_A = nullptr;
	unsigned m_LA = 0;

	// Earlier A's with entries, put aside; a use count orders them.
	std::vector<Bank> m_Kept;
	uint64_t m_UseCount = 0;
	// Whether the current A's letters had come before it.
	bool m_AMetBefore = false;
	// The hashes of the A's met, one a slot (made at the first SetA).
	std::vector<uint64_t> m_Met;

	static uint64_t HashLetters(const byte *A, unsigned LA);

	void CheckContext(const byte *A, unsigned LA, const AlnParams &AP, float X);
	static uint32_t Bucket(bool Fwd, unsigned AEnd, const byte *First);
};
