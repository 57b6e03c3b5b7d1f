#include "align/pathinfo.h"

#include <climits>
#include <cstdint>

#include "runtime/myutils.h"
#include "seq/objmgr.h"

namespace
{

Obj *NewPathInfo()
{
	return new PathInfo;
}

// Registered before main runs. Every user of PathInfo takes its objects through
// GetPathInfo or grows them with Alloc, both defined here, so this file is always
// linked in when a pool can be asked for one.
const bool g_PathInfoFactorySet = (SetObjFactory(OT_PathInfo, NewPathInfo), true);

} // namespace

PathInfo *GetPathInfo(ObjMgr *OM)
{
	asserta(OM != 0);
	return static_cast<PathInfo *>(OM->GetObj(OT_PathInfo));
}

PathInfo::~PathInfo()
{
	myfree(m_Buffer);
	m_Buffer = nullptr;
	m_BufferBytes = 0;
	m_Path = nullptr;
}

void PathInfo::Alloc(unsigned LA, unsigned LB)
{
	const uint64_t Needed = uint64_t(LA) + LB + 1;
	if (Needed <= m_BufferBytes)
		return;
	// Whole pages, so that a pool of paths settles on a few sizes.
	const uint64_t NewBytes = ((uint64_t(LA) + LB)/4096)*4096 + 4096;
	if (NewBytes > UINT_MAX)
		Die("PathInfo::Alloc, path too long for LA=%u, LB=%u", LA, LB);
	if (m_BufferBytes != 0)
	{
		asserta(m_Buffer != 0);
		myfree(m_Buffer);
	}
	m_Buffer = nullptr;
	// The old path lived in the block just freed.
	m_Path = nullptr;
	m_BufferBytes = unsigned(NewBytes);
	asserta(m_BufferBytes > 0);
	m_Buffer = myalloc<char>(m_BufferBytes, ALLOC_pathinfo_h);
}
