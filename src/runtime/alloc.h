#pragma once

// The accounting allocator. Every buffer of the program's own code carries the id of
// the module that asked for it; per id, blocks taken and given back and the bytes
// outstanding are counted, and written to the log at the end of the run.

#include <cstddef>
#include <cstdint>

enum AllocId
{
	ALLOC_alignchime,
	ALLOC_alpha2,
	ALLOC_alphainfo,
	ALLOC_chainbrute,
	ALLOC_chainer,
	ALLOC_comppath,
	ALLOC_cons,
	ALLOC_cons2,
	ALLOC_derepfull,
	ALLOC_dpmem,
	ALLOC_fastaseqsource,
	ALLOC_gobuff_h,
	ALLOC_hitmgr,
	ALLOC_hspfinder,
	ALLOC_mergeclumps,
	ALLOC_mergesort,
	ALLOC_mx_h,
	ALLOC_myutils,
	ALLOC_path_h,
	ALLOC_pathinfo_h,
	ALLOC_primer1,
	ALLOC_primer2,
	ALLOC_sdmx,
	ALLOC_seed,
	ALLOC_segmask,
	ALLOC_seq_h,
	ALLOC_seqdb,
	ALLOC_seqdbio,
	ALLOC_seqinfo,
	ALLOC_sfasta,
	ALLOC_swfastntb,
	ALLOC_swungapped,
	ALLOC_testxdrop,
	ALLOC_tandrape,
	ALLOC_zdb,
	ALLOC_zdbio,
	ALLOC_zdbsearch,
	ALLOC_ultra,
	ALLOC_upgma,
	ALLOC_userout,
	ALLOC_ksort,
	ALLOC_windex,
	ALLOC_windexio,
	ALLOC_xdpmem_h,
	ALLOC_xdropalign,
	ALLOC_xdropalignmem,
	ALLOC_xdropbwd,
	ALLOC_xdropbwdmem,
	ALLOC_xlat,
	AllocIdCount
};

extern const char *const g_AllocIdNames[AllocIdCount];

// Never return null: running out of memory (or a size that cannot be represented)
// ends the run. Blocks are 16-byte aligned.
void *myalloc(size_t Bytes, unsigned Id);
void myfree(void *p);
// Resizes a block of myalloc, keeping its first min(old, new) bytes; the id's bytes
// change by the difference. A null block is a fresh myalloc. Id must be the block's id.
void *myrealloc(void *p, size_t Bytes, unsigned Id);
void *mymalloc(size_t Bytes);

// Asks the kernel to back the whole huge pages inside a block with huge pages, before
// the block is first written: a large block written all over then takes a page fault
// for every 2 MiB instead of every 4 KiB. Only a hint; where there is no such advice
// or the kernel refuses it, nothing changes.
void AdviseHugePages(void *p, size_t Bytes);

// A zero-filled block of myalloc for a large table (given back with myfree; not for
// myrealloc): from 2 MiB on it is a fresh mapping, zero without being written, that
// starts on a huge-page boundary with its huge pages advised, so the parts that are
// used take one page fault for every 2 MiB and the parts never used cost nothing. The
// slack behind the table is address space only.
void *myallocHuge(size_t Bytes, unsigned Id);

// Count elements of T, with the byte count checked for overflow.
template<class T> T *myalloc(size_t Count, unsigned Id)
{
	extern void DieAllocOverflow(size_t Count, size_t Size);
	if (Count != 0 && Count > SIZE_MAX / sizeof(T))
		DieAllocOverflow(Count, sizeof(T));
	return (T *) myalloc(Count*sizeof(T), Id);
}

template<class T> T *myallocHuge(size_t Count, unsigned Id)
{
	extern void DieAllocOverflow(size_t Count, size_t Size);
	if (Count != 0 && Count > SIZE_MAX / sizeof(T))
		DieAllocOverflow(Count, sizeof(T));
	return (T *) myallocHuge(Count*sizeof(T), Id);
}

void LogAllocStats();

// Counters of one id, for tests and the end-of-run table.
struct AllocStats
{
	uint32_t Allocs;
	uint32_t Frees;
	int64_t Bytes;
};
AllocStats GetAllocStats(unsigned Id);
