#pragma once

#include "seq/obj.h"

class ObjMgr
{
public:
	bool m_Validate = false;
	Obj *m_Free[OTCount] = {};
	Obj *m_Busy[OTCount] = {};
	unsigned m_GetCount[OTCount] = {};
	unsigned m_FreeCount[OTCount] = {};
	unsigned m_AllocCount[OTCount] = {};

public:
	ObjMgr() {}
	// The pool's objects live as long as the pool: they are deleted with it.
	~ObjMgr();
	ObjMgr(const ObjMgr &) = delete;
	ObjMgr &operator=(const ObjMgr &) = delete;

	Obj *GetObj(ObjType Type);
	void FreeObj(Obj *obj);
	Obj *Alloc(ObjType Type);

	unsigned GetFreeCount(ObjType Type) const;
	unsigned GetBusyCount(ObjType Type) const;
	float GetBusyMemBytes(ObjType Type) const;
	unsigned GetMaxRefCount(ObjType Type) const;
	void Validate(ObjType Type) const;
	void ValidateAll() const;
	void LogMe() const;
};

class SeqInfo;
SeqInfo *GetSeqInfo(ObjMgr *OM);

// Makes the objects of a type that is built elsewhere; registered by that code.
typedef Obj *(*ObjFactory)();
void SetObjFactory(ObjType Type, ObjFactory Factory);
