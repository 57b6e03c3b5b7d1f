#pragma once

// The hit record of the single-threaded roads and of every hit writer: one aligned
// query-target pair with its segment, path, identity and scores. A fresh record is
// empty (indexes UINT_MAX, no buffers); it keeps its buffers for reuse while it is
// refilled pair after pair.

#include "align/highscorepair.h"
#include "align/path.h"
#include "seq/seqdata.h"

struct AlnData
{
	SeqData SA;
	SeqData SB;
	::HSP HSP;
	PathData Path;
	char Note[256] = {};
	float FractId = 0;
	float RawScore = 0;
	float BitScore = 0;
	float Evalue = 0;
	AlnData *Next = nullptr;
	AlnData *Prev = nullptr;

	AlnData() = default;
	// Views and the path buffer would be shared, and freed twice: copy with Copy.
	AlnData(const AlnData &) = delete;
	AlnData &operator=(const AlnData &) = delete;
	~AlnData();

	// Makes this record a copy of rhs: the two views point at the letters and labels
	// rhs points at (this record takes no ownership of rhs's buffers, and keeps its
	// own for reuse), the HSP, a private copy of the path string, the identity with
	// its note and the three scores. The list links are left as they are.
	void Copy(const AlnData &rhs);

	// Marks the record as holding no hit: the path buffer released, the identity and
	// the three scores -1 (unset). The views are left as they are.
	void ResetHit();
};
