#include <algorithm>
#include <climits>
#include <cstring>

#include "align/xdrop/xdropmemo.h"
#include "runtime/myutils.h"

XDropMemo::XDropMemo()
{
	m_Cur.Heads.assign(BUCKETS, UINT32_MAX);
}

void XDropMemo::Clear()
{
	if (m_Cur.Entries.empty())
		return;
	std::fill(m_Cur.Heads.begin(), m_Cur.Heads.end(), UINT32_MAX);
	m_Cur.Entries.clear();
	m_Cur.Letters.clear();
	m_Cur.Paths.clear();
}

void XDropMemo::CheckContext(const byte *A, unsigned LA, const AlnParams &AP, float X)
{
	const float Open = AP.GetLocalOpen();
	const float Ext = AP.GetLocalExt();
	// Not equal also when a figure is not a number: nothing is then reused.
	if (A == m_A && LA == m_LA && AP.SubstMx == m_Cur.S && Open == m_Cur.Open && Ext == m_Cur.Ext &&
	  X == m_Cur.X)
		return;
	Clear();
	m_A = A;
	m_LA = LA;
	m_Cur.ALetters.assign(A, A + LA);
	m_Cur.S = AP.SubstMx;
	m_Cur.Open = Open;
	m_Cur.Ext = Ext;
	m_Cur.X = X;
}

size_t XDropMemo::Bank::GetBytes() const
{
	return Heads.size()*sizeof(uint32_t) + Entries.size()*sizeof(Entry) + Letters.size() +
	  Paths.size() + ALetters.size();
}

uint64_t XDropMemo::HashLetters(const byte *A, unsigned LA)
{
	uint64_t h = (uint64_t(LA) + 1)*0x9e3779b97f4a7c15ull;
	unsigned i = 0;
	for (; i + 8 <= LA; i += 8)
	{
		uint64_t w;
		memcpy(&w, A + i, sizeof(w));
		h = (h ^ w)*0xbf58476d1ce4e5b9ull;
		h ^= h >> 29;
	}
	for (; i < LA; ++i)
		h = (h ^ A[i])*0x94d049bb133111ebull;
	h ^= h >> 32;
	// 0 marks an empty slot of the table of A's met.
	return h == 0 ? 1 : h;
}

void XDropMemo::SetA(const byte *A, unsigned LA)
{
	if (m_A != nullptr && LA == m_LA && m_Cur.ALetters.size() == LA &&
	  memcmp(A, m_Cur.ALetters.data(), LA) == 0)
	{
		m_A = A;
		m_AMetBefore = true;
		return;
	}

	// A copy of the current entries aside, of their exact size, when there are any,
	// their A had come before and they are few enough for the copy to cost little; the
	// current storage stays to serve the next A (without growing again from nothing).
	if (!m_Cur.Entries.empty() && m_AMetBefore &&
	  m_Cur.GetBytes() <= XDROP_MEMO_KEEP_MAX_BYTES)
	{
		m_Kept.push_back(m_Cur);
		m_Kept.back().LastUse = ++m_UseCount;
		// The least recently used go first.
		for (;;)
		{
			size_t Bytes = 0;
			size_t Oldest = 0;
			for (size_t k = 0; k < m_Kept.size(); ++k)
			{
				Bytes += m_Kept[k].GetBytes();
				if (m_Kept[k].LastUse < m_Kept[Oldest].LastUse)
					Oldest = k;
			}
			if (m_Kept.size() <= XDROP_MEMO_KEPT_AS && Bytes <= XDROP_MEMO_KEPT_BYTES)
				break;
			m_Kept.erase(m_Kept.begin() + ptrdiff_t(Oldest));
		}
	}

	m_A = A;
	m_LA = LA;
	m_Cur.Hash = HashLetters(A, LA);
	if (m_Met.empty())
		m_Met.assign(XDROP_MEMO_MET_SLOTS, 0);
	uint64_t &Slot = m_Met[m_Cur.Hash & (XDROP_MEMO_MET_SLOTS - 1)];
	m_AMetBefore = (Slot == m_Cur.Hash);
	Slot = m_Cur.Hash;
	// The entries of an earlier A of the same letters, when kept, copied into the
	// current storage.
	for (size_t k = 0; k < m_Kept.size(); ++k)
	{
		const Bank &K = m_Kept[k];
		if (K.Hash != m_Cur.Hash || K.ALetters.size() != LA ||
		  memcmp(K.ALetters.data(), A, LA) != 0)
			continue;
		m_Cur = K;
		m_Kept.erase(m_Kept.begin() + ptrdiff_t(k));
		return;
	}
	Clear();
	m_Cur.ALetters.assign(A, A + LA);
}

uint32_t XDropMemo::Bucket(bool Fwd, unsigned AEnd, const byte *First)
{
	static_assert(XDROP_MEMO_HASH_LETTERS % 8 == 0, "whole words of letters");
	uint64_t h = (uint64_t(AEnd) << 1 | (Fwd ? 1 : 0))*0xc2b2ae3d27d4eb4full;
	for (unsigned k = 0; k < XDROP_MEMO_HASH_LETTERS; k += 8)
	{
		uint64_t w;
		memcpy(&w, First + k, sizeof(w));
		h = (h ^ w)*0x9e3779b97f4a7c15ull;
		h ^= h >> 31;
	}
	h ^= h >> 29;
	h *= 0xbf58476d1ce4e5b9ull;
	h ^= h >> 32;
	return uint32_t(h) & (BUCKETS - 1);
}

float XDropMemo::AlignSide(XDPMem &Mem, bool Fwd, const byte *A, unsigned LA,
  const byte *B, unsigned LB, unsigned AncLoi, unsigned AncLoj, unsigned AncLen,
  const AlnParams &AP, float X, const float *MaxScore, XDropSide &Side)
{
	if (!m_Enabled)
		return XDropAlignSide(Mem, Fwd, A, LA, B, LB, AncLoi, AncLoj, AncLen, AP, X,
		  MaxScore, Side);

	unsigned Lo, Hi;
	XDropSideWindow(A, LA, B, LB, AncLoi, AncLoj, AncLen, AP, X, MaxScore, Lo, Hi);
	// The direction's own sequences: A' from AEnd (fixed by the A end of the anchor), B'
	// of LBSide letters from B's column Fix, in the direction of the run.
	const unsigned AEnd = (Fwd ? AncLoi + AncLen - 1 : AncLoi);
	const unsigned Fix = (Fwd ? AncLoj + AncLen - 1 : AncLoj);
	const unsigned LBSide = (Fwd ? Hi - Fix : Fix + 1 - Lo);
	const unsigned LASide = (Fwd ? LA - AEnd : AEnd + 1);
	if (LBSide < XDROP_MEMO_HASH_LETTERS)
		return XDropAlignSide(Mem, Fwd, A, LA, B, LB, AncLoi, AncLoj, AncLen, AP, X,
		  MaxScore, Side);

	CheckContext(A, LA, AP, X);
	++m_Lookups;
	const byte *First = (Fwd ? B + Fix : B + Fix + 1 - XDROP_MEMO_HASH_LETTERS);
	const uint32_t b = Bucket(Fwd, AEnd, First);
	PathData &PD = (Fwd ? Mem.FwdPath : Mem.BwdPath);
	unsigned Probes = 0;
	for (uint32_t k = m_Cur.Heads[b]; k != UINT32_MAX && Probes < MAX_PROBES;
	  k = m_Cur.Entries[k].Next)
	{
		const Entry &e = m_Cur.Entries[k];
		++Probes;
		if (e.Fwd != Fwd || e.AEnd != AEnd)
			continue;
		// The stored run never met its window's end: any B' agreeing with it through E
		// runs the same. Else only the same letters do.
		const bool Capped = (e.LBSide < e.ReachB + 2);
		const bool Fits = (Capped ? LBSide == e.LBSide : LBSide >= e.ReachB + 1);
		const unsigned n = e.ReachB + 1;
		const byte *Cols = (Fwd ? B + Fix : B + Fix + 1 - n);
		if (!Fits || memcmp(Cols, m_Cur.Letters.data() + e.LetterOff, n) != 0)
		{
			++m_Refused;
			continue;
		}
		++m_Hits;
		Side = e.Side;
		Mem.ReachB = e.ReachB;
		// The path buffer as the run leaves it: grown for LASide x LBSide, the path
		// ending at End.
		if (uint64_t(LASide) + LBSide >= PD.Bytes)
			PD.Alloc(LASide + LBSide + 128);
		if (!e.HasPath)
		{
			PD.Start = nullptr;
			return Side.Score;
		}
		asserta(e.PathLen + 1 <= PD.Bytes);
		PD.Start = PD.End - e.PathLen;
		memcpy(PD.Start, m_Cur.Paths.data() + e.PathOff, e.PathLen);
		*PD.End = 0;
		return Side.Score;
	}

	XDropAlignSide(Mem, Fwd, A, LA, B, LB, AncLoi, AncLoj, AncLen, AP, X, MaxScore, Side);

	const unsigned E = Mem.ReachB;
	asserta(E < LBSide);
	const unsigned PathLen = (PD.Start == nullptr ? 0 : unsigned(strlen(PD.Start)));
	if (m_Cur.Letters.size() + m_Cur.Paths.size() + E + PathLen > MAX_BYTES ||
	  m_Cur.Entries.size() >= MAX_ENTRIES)
		Clear();
	Entry e;
	e.AEnd = AEnd;
	e.ReachB = E;
	e.LBSide = LBSide;
	e.Fwd = Fwd;
	e.HasPath = (PD.Start != nullptr);
	e.Side = Side;
	e.LetterOff = m_Cur.Letters.size();
	const byte *Cols = (Fwd ? B + Fix : B + Fix - E);
	m_Cur.Letters.insert(m_Cur.Letters.end(), Cols, Cols + E + 1);
	e.PathOff = m_Cur.Paths.size();
	e.PathLen = PathLen;
	if (PathLen > 0)
		m_Cur.Paths.insert(m_Cur.Paths.end(), PD.Start, PD.Start + PathLen);
	e.Next = m_Cur.Heads[b];
	m_Cur.Heads[b] = uint32_t(m_Cur.Entries.size());
	m_Cur.Entries.push_back(e);
	++m_Stored;
	return Side.Score;
}
