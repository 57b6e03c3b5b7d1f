/*
 * Object pools keep a pair of doubly linked lists, busy and free, for each ObjType. GetObj takes
 * the head of the free list, or makes a new object when that list is empty, then pushes it on the
 * busy list with a count of 1. When Obj::Down drops the count to 0 it calls FreeObj, which moves
 * the object back to the free list. SeqInfo objects are made with new and other types by a
 * registered factory; all of them are deleted by the pool's destructor. With m_Validate set, every
 * get and free checks all lists.
 */
#include "seq/objmgr.h"

#include "runtime/myutils.h"
#include "seq/seqinfo.h"

// Types built by other subsystems register how to make their objects; set once at
// start-up, before any pool asks for one.
static ObjFactory g_Factories[OTCount];

void SetObjFactory(ObjType Type, ObjFactory Factory)
{
	asserta(Type < OTCount);
	g_Factories[Type] = Factory;
}

SeqInfo *GetSeqInfo(ObjMgr *OM)
{
	return static_cast<SeqInfo *>(OM->GetObj(OT_SeqInfo));
}

Obj *ObjMgr::GetObj(ObjType Type)
{
	asserta(Type < OTCount);
	++m_GetCount[Type];

	// The free list is used last-in first-out, so the object freed most recently is reused first.
	Obj *NewObj = m_Free[Type];
	if (NewObj != 0)
	{
		asserta(NewObj->m_RefCount == 0);
		m_Free[Type] = NewObj->m_Fwd;
		if (m_Free[Type] != 0)
			m_Free[Type]->m_Bwd = 0;
	}
	else
		NewObj = Alloc(Type);

	// The new object goes on the head of the busy list. The old head's m_Bwd must be 0, and it now
	// points back at the new object.
	if (m_Busy[Type] != 0)
	{
		asserta(m_Busy[Type]->m_Bwd == 0);
		m_Busy[Type]->m_Bwd = NewObj;
	}
	NewObj->m_Fwd = m_Busy[Type];
	NewObj->m_Bwd = 0;
	m_Busy[Type] = NewObj;

	// The caller holds this one reference and gives it up with Down; that path ends in FreeObj.
	NewObj->m_RefCount = 1;
	if (m_Validate)
		ValidateAll();
	return NewObj;
}

void ObjMgr::FreeObj(Obj *obj)
{
	asserta(obj->m_RefCount == 0);
	ObjType Type = obj->m_Type;
	asserta(Type < OTCount);
	++m_FreeCount[Type];

	// Both lists are doubly linked, so an object anywhere in the busy list is unlinked by splicing
	// its neighbours. The head pointer moves only when the object is the head.
	if (obj == m_Busy[Type])
		m_Busy[Type] = obj->m_Fwd;
	if (obj->m_Bwd != 0)
		obj->m_Bwd->m_Fwd = obj->m_Fwd;
	if (obj->m_Fwd != 0)
		obj->m_Fwd->m_Bwd = obj->m_Bwd;

	if (m_Free[Type] != 0)
	{
		asserta(m_Free[Type]->m_Bwd == 0);
		m_Free[Type]->m_Bwd = obj;
	}
	obj->m_Fwd = m_Free[Type];
	obj->m_Bwd = 0;
	m_Free[Type] = obj;

	if (m_Validate)
		ValidateAll();
}

// Counts each new object per type. A type that depends on a factory dies if none is registered.
// The factory's object must carry the requested type, or the list checks would fail later.
Obj *ObjMgr::Alloc(ObjType Type)
{
	if (Type >= OTCount)
		asserta(false);
	++m_AllocCount[Type];
	Obj *NewObj = 0;
	switch (Type)
	{
	case OT_SeqInfo:
		NewObj = new SeqInfo;
		break;
	case OT_PathInfo:
	case OT_AlignResult:
		if (g_Factories[Type] == 0)
			Die("ObjMgr::Alloc, no factory registered for %s objects", ObjTypeToStr(Type));
		NewObj = g_Factories[Type]();
		asserta(NewObj != 0 && NewObj->m_Type == Type);
		break;
	default:
		asserta(false);
	}
	// Down uses the owner to find the pool to return the object to.
	NewObj->m_Owner = this;
	return NewObj;
}

// Length of one pool list; every object on it must be of the list's type.
static unsigned CountList(const Obj *Head, ObjType Type)
{
	unsigned n = 0;
	for (const Obj *obj = Head; obj != 0; obj = obj->m_Fwd)
	{
		asserta(obj->m_Type == Type);
		++n;
	}
	return n;
}

unsigned ObjMgr::GetFreeCount(ObjType Type) const
{
	asserta(Type < OTCount);
	return CountList(m_Free[Type], Type);
}

unsigned ObjMgr::GetBusyCount(ObjType Type) const
{
	asserta(Type < OTCount);
	return CountList(m_Busy[Type], Type);
}

float ObjMgr::GetBusyMemBytes(ObjType Type) const
{
	asserta(Type < OTCount);
	float Bytes = 0;
	for (const Obj *obj = m_Busy[Type]; obj != 0; obj = obj->m_Fwd)
	{
		asserta(obj->m_Type == Type);
		Bytes += obj->GetMemBytes();
	}
	return Bytes;
}

unsigned ObjMgr::GetMaxRefCount(ObjType Type) const
{
	asserta(Type < OTCount);
	unsigned MaxRefCount = 0;
	for (const Obj *obj = m_Busy[Type]; obj != 0; obj = obj->m_Fwd)
	{
		asserta(obj->m_Type == Type);
		if (obj->m_RefCount > MaxRefCount)
			MaxRefCount = obj->m_RefCount;
	}
	return MaxRefCount;
}

// Every object this pool made sits on exactly one of its two lists, so busy plus free must equal
// m_AllocCount. For example, 3 allocations with 2 busy and 1 free give n = 3.
void ObjMgr::Validate(ObjType Type) const
{
	asserta(Type < OTCount);
	const unsigned N = m_AllocCount[Type];
	unsigned n = 0;
	for (const Obj *obj = m_Busy[Type]; obj != 0; obj = obj->m_Fwd)
	{
		asserta(obj->m_Type == Type);
		asserta(obj->m_RefCount > 0);
		if (obj->m_Bwd != 0)
			asserta(obj->m_Bwd->m_Fwd == obj);
		if (obj->m_Fwd != 0)
			asserta(obj->m_Fwd->m_Bwd == obj);
		++n;
		asserta(n <= N);
	}
	for (const Obj *obj = m_Free[Type]; obj != 0; obj = obj->m_Fwd)
	{
		asserta(obj->m_Type == Type);
		asserta(obj->m_RefCount == 0);
		if (obj->m_Bwd != 0)
			asserta(obj->m_Bwd->m_Fwd == obj);
		if (obj->m_Fwd != 0)
			asserta(obj->m_Fwd->m_Bwd == obj);
		// A cycle in a damaged list would otherwise never end.
		++n;
		asserta(n <= N);
	}
	asserta(n == N);
}

void ObjMgr::ValidateAll() const
{
	for (unsigned Type = 0; Type < OTCount; ++Type)
		Validate(ObjType(Type));
}

void ObjMgr::LogMe() const
{
	Log("\n");
	Log("            Type        Free        Busy         Mem   MaxRefCnt        Gets      Allocs       Frees\n");
	Log("----------------  ----------  ----------  ----------  ----------  ----------  ----------  ----------\n");
	for (unsigned t = 0; t < OTCount; ++t)
	{
		ObjType Type = ObjType(t);
		Log("%16.16s", ObjTypeToStr(Type));
		Log("  %10.10s", IntToStr(GetFreeCount(Type)));
		Log("  %10.10s", IntToStr(GetBusyCount(Type)));
		Log("  %10.10s", MemBytesToStr(GetBusyMemBytes(Type)));
		Log("  %10u", GetMaxRefCount(Type));
		Log("  %10.10s", IntToStr(m_GetCount[Type]));
		Log("  %10.10s", IntToStr(m_AllocCount[Type]));
		Log("  %10.10s", IntToStr(m_FreeCount[Type]));
		Log("\n");
	}
}

// Busy objects are deleted too, so no reference to a pooled object may outlive its pool.
ObjMgr::~ObjMgr()
{
	for (unsigned Type = 0; Type < OTCount; ++Type)
	{
		Obj *Lists[2] = { m_Busy[Type], m_Free[Type] };
		for (Obj *obj : Lists)
		{
			while (obj != 0)
			{
				// Next is read before the delete, because the object's links go with it.
				Obj *Next = obj->m_Fwd;
				delete obj;
				obj = Next;
			}
		}
		m_Busy[Type] = 0;
		m_Free[Type] = 0;
	}
}
