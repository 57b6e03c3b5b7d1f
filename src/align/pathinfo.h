#pragma once

// The pooled path of the threaded index search. Its buffer grows in pages of 4096 bytes
// and stays with the object when it goes back to its pool.

#include "seq/obj.h"

class PathInfo : public Obj
{
public:
	unsigned m_BufferBytes = 0;
	char *m_Buffer = nullptr;
	char *m_Path = nullptr;

public:
	PathInfo() : Obj(OT_PathInfo) {}
	~PathInfo() override;
	unsigned GetMemBytes() const override { return m_BufferBytes; }
	virtual void ClearPath() { m_Path = nullptr; }

	// Room for a path over segments of lengths LA and LB (LA + LB + 1 bytes).
	// A larger buffer replaces the old one, and m_Path, which pointed into it, is
	// cleared.
	void Alloc(unsigned LA, unsigned LB);
};

class ObjMgr;

// A PathInfo from the pool (reference count 1). Linking this also registers the
// pool's factory for PathInfo objects.
PathInfo *GetPathInfo(ObjMgr *OM);
