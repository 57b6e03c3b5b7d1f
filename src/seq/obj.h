#pragma once

// Reference-counted pooled objects. An object whose count falls to 0 goes back to its
// pool's free list and is reused by the next request of its kind; pooled objects are
// never freed. A pool and its objects belong to one thread.

class ObjMgr;

enum ObjType : unsigned
{
	OT_SeqInfo = 0,
	OT_PathInfo = 1,
	OT_AlignResult = 2,
	OTCount = 3,
};

const char *ObjTypeToStr(ObjType Type);

class Obj
{
public:
	ObjMgr *m_Owner = nullptr;
	ObjType m_Type;
	unsigned m_RefCount = 0;
	Obj *m_Fwd = nullptr;
	Obj *m_Bwd = nullptr;

public:
	explicit Obj(ObjType Type) : m_Type(Type) {}
	virtual ~Obj() {}
	Obj(const Obj &) = delete;
	Obj &operator=(const Obj &) = delete;

	// Runs after the object went back to the free list: release what it holds.
	virtual void OnZeroRefCount() {}
	virtual unsigned GetMemBytes() const = 0;

	void Up() { ++m_RefCount; }
	void Down();
};
