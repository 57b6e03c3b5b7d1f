/*
 * Keeps one path buffer: Alloc replaces it only when too small and drops its contents, while Free
 * releases it and resets every field.
 */
#include "align/path.h"
#include "runtime/myutils.h"

void PathData::Free()
{
	myfree(Buffer);
	Start = nullptr;
	Buffer = nullptr;
	End = nullptr;
	Bytes = 0;
}

void PathData::Alloc(unsigned NewBytes)
{
	if (NewBytes <= Bytes)
		return;
	myfree(Buffer);
	Buffer = (char *) myalloc(NewBytes, ALLOC_path_h);
	Bytes = NewBytes;
	End = Buffer + Bytes - 1;
	*End = 0;
	Start = nullptr;
}
