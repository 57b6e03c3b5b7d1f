#include "seq/obj.h"

#include "runtime/myutils.h"
#include "seq/objmgr.h"

void Obj::Down()
{
	asserta(m_RefCount > 0);
	--m_RefCount;
	if (m_RefCount == 0)
	{
		// Only pooled objects are counted: an object with no pool has nowhere to go.
		asserta(m_Owner != 0);
		m_Owner->FreeObj(this);
		OnZeroRefCount();
	}
}

const char *ObjTypeToStr(ObjType Type)
{
	switch (Type)
	{
	case OT_SeqInfo: return "SeqInfo";
	case OT_PathInfo: return "PathInfo";
	case OT_AlignResult: return "AlignResult";
	default: return "OT_??";
	}
}
