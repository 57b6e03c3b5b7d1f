#pragma once

// The pooled hit record of the threaded index search: counted references to the query
// and target records and to the path. Empty after construction and after release,
// full after Create; it goes back to its worker's pool when its count falls to 0, and
// the release drops the three references.

#include "align/highscorepair.h"
#include "seq/alpha.h"
#include "seq/obj.h"

class ObjMgr;
class PathInfo;
class SeqInfo;

class AlignResult : public Obj
{
public:
	bool m_Local = false;
	bool m_Gapped = false;
	bool m_Empty = true;
	SeqInfo *m_Query = nullptr;
	SeqInfo *m_Target = nullptr;
	::HSP m_HSP;
	PathInfo *m_PI = nullptr;

public:
	// Only the pool makes these; it sets the owner after construction.
	AlignResult() : Obj(OT_AlignResult) {}
	~AlignResult() override {}

	void OnZeroRefCount() override;
	unsigned GetMemBytes() const override { return 0; }

	void Create(bool Local, bool Gapped, SeqInfo *Query, SeqInfo *Target, const ::HSP *HSP,
	  PathInfo *PI);
	void CreateGlobal(SeqInfo *Query, SeqInfo *Target, PathInfo *PI);
	void CreateLocalUngapped(SeqInfo *Query, SeqInfo *Target, const ::HSP &HSP);
	void CreateLocalGapped(SeqInfo *Query, SeqInfo *Target, const ::HSP &HSP, PathInfo *PI);

	const byte *GetQuerySeq() const;
	const byte *GetTargetSeq() const;
	const char *GetPath() const;

	void Validate() const;
	void Clear();
	void LogMe() const;
};

// An empty AlignResult from the pool (reference count 1). Linking this also registers
// the pool's factory for AlignResult objects.
AlignResult *GetAlignResult(ObjMgr *OM);
