#include <algorithm>
#include <climits>
#include <cstring>

#include "align/xdropmemo.h"
#include "runtime/myutils.h"

XDropMemo::XDropMemo() : m_Heads(BUCKETS, UINT32_MAX)
{
}

void XDropMemo::Clear()
{
	if (m_Entries.empty())
		return;
	std::fill(m_Heads.begin(), m_Heads.end(), UINT32_MAX);
	m_Entries.clear();
	m_Letters.clear();
	m_Paths.clear();
}

void XDropMemo::CheckContext(const byte *A, unsigned LA, const AlnParams &AP, float X)
{
	const float Open = AP.GetLocalOpen();
	const float Ext = AP.GetLocalExt();
	// Not equal also when a figure is not a number: nothing is then reused.
	if (A == m_A && LA == m_LA && AP.SubstMx == m_S && Open == m_Open && Ext == m_Ext &&
	  X == m_X)
		return;
	Clear();
	m_A = A;
	m_LA = LA;
	m_ALetters.assign(A, A + LA);
	m_S = AP.SubstMx;
	m_Open = Open;
	m_Ext = Ext;
	m_X = X;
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
	if (m_A != nullptr && LA == m_LA && m_ALetters.size() == LA &&
	  memcmp(A, m_ALetters.data(), LA) == 0)
	{
		m_A = A;
		m_AMetBefore = true;
		return;
	}

	// A copy of the current entries aside, of their exact size, when there are any,
	// their A had come before and they are few enough for the copy to cost little; the
	// current storage stays to serve the next A (without growing again from nothing).
	const size_t CurBytes = m_Heads.size()*sizeof(uint32_t) +
	  m_Entries.size()*sizeof(Entry) + m_Letters.size() + m_Paths.size() +
	  m_ALetters.size();
	if (!m_Entries.empty() && m_AMetBefore && CurBytes <= XDROP_MEMO_KEEP_MAX_BYTES)
	{
		m_Kept.emplace_back();
		Bank &K = m_Kept.back();
		K.Heads = m_Heads;
		K.Entries = m_Entries;
		K.Letters = m_Letters;
		K.Paths = m_Paths;
		K.ALetters = m_ALetters;
		K.S = m_S;
		K.Open = m_Open;
		K.Ext = m_Ext;
		K.X = m_X;
		K.Hash = m_AHash;
		K.LastUse = ++m_UseCount;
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
	m_AHash = HashLetters(A, LA);
	if (m_Met.empty())
		m_Met.assign(XDROP_MEMO_MET_SLOTS, 0);
	uint64_t &Slot = m_Met[m_AHash & (XDROP_MEMO_MET_SLOTS - 1)];
	m_AMetBefore = (Slot == m_AHash);
	Slot = m_AHash;
	// The entries of an earlier A of the same letters, when kept, copied into the
	// current storage.
	for (size_t k = 0; k < m_Kept.size(); ++k)
	{
		const Bank &K = m_Kept[k];
		if (K.Hash != m_AHash || K.ALetters.size() != LA ||
		  memcmp(K.ALetters.data(), A, LA) != 0)
			continue;
		m_Heads = K.Heads;
		m_Entries = K.Entries;
		m_Letters = K.Letters;
		m_Paths = K.Paths;
		m_ALetters = K.ALetters;
		m_S = K.S;
		m_Open = K.Open;
		m_Ext = K.Ext;
		m_X = K.X;
		m_Kept.erase(m_Kept.begin() + ptrdiff_t(k));
		return;
	}
	Clear();
	m_ALetters.assign(A, A + LA);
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
	for (uint32_t k = m_Heads[b]; k != UINT32_MAX && Probes < MAX_PROBES;
	  k = m_Entries[k].Next)
	{
		const Entry &e = m_Entries[k];
		++Probes;
		if (e.Fwd != Fwd || e.AEnd != AEnd)
			continue;
		// The stored run never met its window's end: any B' agreeing with it through E
		// runs the same. Else only the same letters do.
		const bool Capped = (e.LBSide < e.ReachB + 2);
		const bool Fits = (Capped ? LBSide == e.LBSide : LBSide >= e.ReachB + 1);
		const unsigned n = e.ReachB + 1;
		const byte *Cols = (Fwd ? B + Fix : B + Fix + 1 - n);
		if (!Fits || memcmp(Cols, m_Letters.data() + e.LetterOff, n) != 0)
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
		memcpy(PD.Start, m_Paths.data() + e.PathOff, e.PathLen);
		*PD.End = 0;
		return Side.Score;
	}

	XDropAlignSide(Mem, Fwd, A, LA, B, LB, AncLoi, AncLoj, AncLen, AP, X, MaxScore, Side);

	const unsigned E = Mem.ReachB;
	asserta(E < LBSide);
	const unsigned PathLen = (PD.Start == nullptr ? 0 : unsigned(strlen(PD.Start)));
	if (m_Letters.size() + m_Paths.size() + E + PathLen > MAX_BYTES ||
	  m_Entries.size() >= MAX_ENTRIES)
		Clear();
	Entry e;
	e.AEnd = AEnd;
	e.ReachB = E;
	e.LBSide = LBSide;
	e.Fwd = Fwd;
	e.HasPath = (PD.Start != nullptr);
	e.Side = Side;
	e.LetterOff = m_Letters.size();
	const byte *Cols = (Fwd ? B + Fix : B + Fix - E);
	m_Letters.insert(m_Letters.end(), Cols, Cols + E + 1);
	e.PathOff = m_Paths.size();
	e.PathLen = PathLen;
	if (PathLen > 0)
		m_Paths.insert(m_Paths.end(), PD.Start, PD.Start + PathLen);
	e.Next = m_Heads[b];
	m_Heads[b] = uint32_t(m_Entries.size());
	m_Entries.push_back(e);
	++m_Stored;
	return Side.Score;
}
