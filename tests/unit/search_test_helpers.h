#pragma once

// Shared by the tests of the threaded-search hit handling: option values restored at
// scope exit, pooled query, target, path and hit records built by hand, and a scoring
// set-up (a small test matrix, local gap penalties and amino-acid statistics).

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "align/alignresult.h"
#include "align/alnparams.h"
#include "align/evalue.h"
#include "align/pathinfo.h"
#include "dp_test_helpers.h"
#include "runtime/options.h"
#include "seq/objmgr.h"
#include "seq/seqinfo.h"

namespace searchtest
{

// Restores an option global (value and given flag) when the scope ends.
template<class T> class OptSave
{
public:
	OptSave(T &Value, bool &Set) : m_Value(Value), m_Set(Set), m_OldValue(Value), m_OldSet(Set) {}
	~OptSave()
	{
		m_Value = m_OldValue;
		m_Set = m_OldSet;
	}
	void Give(const T &v)
	{
		m_Value = v;
		m_Set = true;
	}
	void Unset()
	{
		m_Set = false;
	}

private:
	T &m_Value;
	bool &m_Set;
	T m_OldValue;
	bool m_OldSet;
};

inline const byte *U8(const char *s)
{
	return (const byte *) s;
}

// The record points at the caller's text, which must outlive it.
inline SeqInfo *MakeSeq(ObjMgr &OM, int Index, const char *Label, const char *Seq)
{
	SeqInfo *SI = GetSeqInfo(&OM);
	SI->Init(Index, Label, U8(Seq), unsigned(strlen(Seq)));
	return SI;
}

inline PathInfo *MakePath(ObjMgr &OM, const char *Path)
{
	PathInfo *PI = GetPathInfo(&OM);
	const unsigned L = unsigned(strlen(Path));
	PI->Alloc(L, 0);
	memcpy(PI->m_Buffer, Path, L + 1);
	PI->m_Path = PI->m_Buffer;
	return PI;
}

inline HSP MakeHSP(unsigned Loi, unsigned Loj, unsigned Leni, unsigned Lenj)
{
	HSP h;
	h.Loi = Loi;
	h.Loj = Loj;
	h.Leni = Leni;
	h.Lenj = Lenj;
	return h;
}

// A local gapped hit holding one reference of its own (the caller's); the query,
// target and path references taken here are handed to the hit.
inline AlignResult *MakeLocalHit(ObjMgr &OM, SeqInfo *Query, SeqInfo *Target, const HSP &H,
  const char *Path)
{
	AlignResult *AR = GetAlignResult(&OM);
	PathInfo *PI = MakePath(OM, Path);
	AR->CreateLocalGapped(Query, Target, H, PI);
	PI->Down();
	return AR;
}

inline AlignResult *MakeGlobalHit(ObjMgr &OM, SeqInfo *Query, SeqInfo *Target,
  const char *Path)
{
	AlignResult *AR = GetAlignResult(&OM);
	PathInfo *PI = MakePath(OM, Path);
	AR->CreateGlobal(Query, Target, PI);
	PI->Down();
	return AR;
}

// Identity scores 5 and every other pair of capital letters -4; local gaps -10/-1;
// amino-acid statistics over a database of 1e6 letters.
class ScoringSetUp
{
public:
	dptest::TestMatrix Mx;
	AlnParams AP;
	EStats ES;

	ScoringSetUp() : ES(false, 1e6f, 10.0f)
	{
		for (unsigned a = 'A'; a <= 'Z'; ++a)
			for (unsigned b = 'A'; b <= 'Z'; ++b)
				Mx.Set(byte(a), byte(b), a == b ? 5.0f : -4.0f);
		AP.SubstMx = Mx.Rows;
		AP.Nucleo = false;
		AP.NucleoSet = true;
		AP.LocalOpen = -10.0f;
		AP.LocalExt = -1.0f;
	}
};

} // namespace searchtest
