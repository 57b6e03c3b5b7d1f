#include "align/alndata.h"

#include <climits>
#include <cstring>

#include "runtime/myutils.h"

AlnData::~AlnData()
{
	Path.Free();
	SB.Clear(false);
	SA.Clear(false);
}

void AlnData::Copy(const AlnData &rhs)
{
	if (&rhs == this)
		return;
	SA.CopyView(rhs.SA);
	SB.CopyView(rhs.SB);
	HSP = rhs.HSP;

	if (rhs.Path.Start == 0)
		Path.Start = nullptr;
	else
	{
		const size_t L = strlen(rhs.Path.Start);
		if (L + 1 > UINT_MAX)
			Die("AlnData::Copy, path of %zu columns is too long", L);
		Path.Alloc(unsigned(L + 1));
		// Written to end at End, where a traceback leaves its NUL.
		char *Start = Path.End - L;
		memcpy(Start, rhs.Path.Start, L);
		*Path.End = 0;
		Path.Start = Start;
	}

	memcpy(Note, rhs.Note, sizeof(Note));
	// The note is text: keep it terminated even if rhs's was filled to the brim.
	Note[sizeof(Note) - 1] = 0;
	FractId = rhs.FractId;
	RawScore = rhs.RawScore;
	BitScore = rhs.BitScore;
	Evalue = rhs.Evalue;
}

void AlnData::ResetHit()
{
	Path.Free();
	FractId = -1;
	RawScore = -1;
	BitScore = -1;
	Evalue = -1;
}
