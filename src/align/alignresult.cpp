#include "align/alignresult.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "align/path.h"
#include "align/pathinfo.h"
#include "runtime/myutils.h"
#include "runtime/threads.h"
#include "seq/objmgr.h"
#include "seq/seqinfo.h"

// An assertion whose condition is computed differently (in 64 bits, or with a lock
// to release first) from the expression it reports.
#define CHECK_AS(cond, text) ((cond) ? (void)0 : myassertfail(text, __FILE__, __LINE__))

namespace
{

Obj *NewAlignResult()
{
	return new AlignResult;
}

// Registered before main runs; see GetPathInfo for why this file is always linked
// when a pool can be asked for one.
const bool g_AlignResultFactorySet = (SetObjFactory(OT_AlignResult, NewAlignResult), true);

// Segment [Lo, Lo + Len) inside a sequence of length L: the same as Lo + Len - 1 < L
// for a non-empty segment, without wrapping for an empty one.
bool SegInside(unsigned Lo, unsigned Len, unsigned L)
{
	return uint64_t(Lo) + Len <= L;
}

[[noreturn]] void FailUnlock3(const char *Text, unsigned Line)
{
	UnlockMutex(3);
	myassertfail(Text, __FILE__, Line);
}

} // namespace

AlignResult *GetAlignResult(ObjMgr *OM)
{
	asserta(OM != 0);
	return static_cast<AlignResult *>(OM->GetObj(OT_AlignResult));
}

void AlignResult::Create(bool Local, bool Gapped, SeqInfo *Query, SeqInfo *Target,
  const ::HSP *HSP, PathInfo *PI)
{
	asserta(m_Query == 0);
	asserta(m_Target == 0);
	asserta(m_PI == 0);
	// A counted reference needs an object to count on.
	asserta(Query != 0 && Target != 0);

	m_Empty = false;
	m_Local = Local;
	m_Gapped = Gapped;
	m_Target = Target;
	m_Query = Query;
	m_Query->Up();
	m_Target->Up();

	if (Local)
	{
		asserta(HSP != 0);
		m_HSP = *HSP;
		if (!Gapped)
		{
			asserta(PI == 0);
			// The ungapped path is made here, in this record's own pool.
			asserta(m_Owner != 0);
			PathInfo *NewPI = GetPathInfo(m_Owner);
			const unsigned L = m_HSP.Leni;
			NewPI->Alloc(L, L);
			memset(NewPI->m_Buffer, 'M', L);
			NewPI->m_Buffer[L] = 0;
			NewPI->m_Path = NewPI->m_Buffer;
			m_PI = NewPI;
			return;
		}
	}
	else
	{
		m_HSP.Loi = 0;
		m_HSP.Loj = 0;
		m_HSP.Leni = Query->m_L;
		m_HSP.Lenj = Target->m_L;
	}

	m_PI = PI;
	if (PI != 0)
		PI->Up();
}

void AlignResult::CreateGlobal(SeqInfo *Query, SeqInfo *Target, PathInfo *PI)
{
	Create(false, true, Query, Target, 0, PI);
}

void AlignResult::CreateLocalUngapped(SeqInfo *Query, SeqInfo *Target, const ::HSP &HSP)
{
	Create(true, false, Query, Target, &HSP, 0);
}

void AlignResult::CreateLocalGapped(SeqInfo *Query, SeqInfo *Target, const ::HSP &HSP,
  PathInfo *PI)
{
	Create(true, true, Query, Target, &HSP, PI);
}

void AlignResult::OnZeroRefCount()
{
	// Each Down checks the count is above 0 and sends an object whose count reaches 0
	// back to its pool, which runs its own release.
	if (m_Query != 0)
	{
		m_Query->Down();
		m_Query = nullptr;
	}
	if (m_Target != 0)
	{
		m_Target->Down();
		m_Target = nullptr;
	}
	if (m_PI != 0)
	{
		m_PI->Down();
		m_PI = nullptr;
	}
	m_HSP.Leni = 0;
	m_HSP.Lenj = 0;
	m_Empty = true;
	m_Local = false;
	m_Gapped = false;
}

const byte *AlignResult::GetQuerySeq() const
{
	asserta(m_Query != 0);
	return m_Query->m_Seq + m_HSP.Loi;
}

const byte *AlignResult::GetTargetSeq() const
{
	asserta(m_Target != 0);
	return m_Target->m_Seq + m_HSP.Loj;
}

const char *AlignResult::GetPath() const
{
	asserta(m_PI != 0 && m_PI->m_Path != 0);
	return m_PI->m_Path;
}

void AlignResult::Validate() const
{
	if (m_Empty)
		return;
	asserta(m_Query != 0);
	asserta(m_Target != 0);
	CHECK_AS(SegInside(m_HSP.Loi, m_HSP.Leni, m_Query->m_L), "m_HSP.GetHii() < m_Query->m_L");
	CHECK_AS(SegInside(m_HSP.Loj, m_HSP.Lenj, m_Target->m_L), "m_HSP.GetHij() < m_Target->m_L");
	if (!m_Local)
	{
		asserta(m_Gapped);
		asserta(m_HSP.Loi == 0);
		asserta(m_HSP.Loj == 0);
		asserta(m_HSP.Leni == m_Query->m_L);
		asserta(m_HSP.Lenj == m_Target->m_L);
	}
	else if (!m_Gapped)
	{
		asserta(m_HSP.Leni == m_HSP.Lenj);
		return;
	}

	asserta(m_PI != 0);
	asserta(m_PI->m_Path != 0);
	unsigned M, D, I;
	GetPathCounts(m_PI->m_Path, M, D, I);
	if (!m_Local)
	{
		asserta(M + D == m_Query->m_L);
		asserta(M + I == m_Target->m_L);
	}
	else
	{
		asserta(M + D == m_HSP.Leni);
		asserta(M + I == m_HSP.Lenj);
	}
}

void AlignResult::Clear()
{
	asserta(m_Query == 0);
	asserta(m_Target == 0);
	asserta(m_PI == 0);
	m_HSP.Leni = 0;
	m_HSP.Lenj = 0;
	m_Empty = true;
	m_Local = false;
	m_Gapped = false;
}

void AlignResult::LogMe() const
{
	// The hit-output lock keeps this dump whole in the log; a failed check releases it
	// before the run ends.
	LockMutex(3);

	Log("\n");
	if (m_Query == 0 || m_Target == 0)
	{
		Log("AlignResult::LogMe(), m_Query=%lx m_Target=%lx\n",
		  (unsigned long) (uintptr_t) m_Query, (unsigned long) (uintptr_t) m_Target);
		UnlockMutex(3);
		return;
	}
	Log("AlignResult::LogMe(), refc %u\n", m_RefCount);
	Log("Q %5u-%5u >%s\n", m_HSP.Loi, m_HSP.Loi + m_HSP.Leni - 1, m_Query->m_Label);
	Log("T %5u-%5u >%s\n", m_HSP.Loj, m_HSP.Loj + m_HSP.Lenj - 1, m_Target->m_Label);

	const char *Q = (const char *) m_Query->m_Seq;
	const char *T = (const char *) m_Target->m_Seq;
	if (m_PI == 0 || m_PI->m_Path == 0)
	{
		Log("AlignResut::LogMe(), m_PI=0\n");
		const unsigned SegLength = m_HSP.Leni;
		if (m_HSP.Lenj != SegLength)
			FailUnlock3("m_HSP.Lenj == SegLength", __LINE__);
		if (!SegInside(m_HSP.Loi, SegLength, m_Query->m_L))
			FailUnlock3("m_HSP.GetHii() < m_Query->m_L", __LINE__);
		if (!SegInside(m_HSP.Loj, SegLength, m_Target->m_L))
			FailUnlock3("m_HSP.GetHij() < m_Target->m_L", __LINE__);
		Log("%*.*s\n", int(SegLength), int(SegLength), Q + m_HSP.Loi);
		Log("%*.*s\n", int(SegLength), int(SegLength), T + m_HSP.Loj);
		UnlockMutex(3);
		return;
	}

	// Positions are checked against the whole sequences, so a path that does not fit
	// its segment ends the run instead of reading past the letters.
	const char *Path = m_PI->m_Path;
	std::string RowQ;
	std::string RowT;
	uint64_t i = m_HSP.Loi;
	uint64_t j = m_HSP.Loj;
	for (const char *p = Path; *p != 0; ++p)
	{
		const char c = *p;
		if (c == 'M' || c == 'D')
		{
			if (i >= m_Query->m_L)
				FailUnlock3("m_HSP.GetHii() < m_Query->m_L", __LINE__);
			RowQ += Q[i++];
		}
		else
			RowQ += '-';
		if (c == 'M' || c == 'I')
		{
			if (j >= m_Target->m_L)
				FailUnlock3("m_HSP.GetHij() < m_Target->m_L", __LINE__);
			RowT += T[j++];
		}
		else
			RowT += '-';
	}
	Log("%s\n", RowQ.c_str());
	Log("%s\n", RowT.c_str());
	UnlockMutex(3);
}
