/*
 * Keeps the accounting allocator: myalloc writes a 16-byte header (id, check word, requested size)
 * in front of each block and adds to that id's counters under mutex 5, and myfree and myrealloc
 * read the header back to undo or adjust the same counters. myallocHuge serves large zeroed tables
 * from calloc, aligned on a 2 MiB boundary and advised for huge pages; a second check word marks
 * them, and the offset back to the heap block is stored before the header. Each failure ends the
 * run through Die.
 */
#include "runtime/myutils.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Listed in AllocId order, so g_AllocIdNames[ALLOC_x] is "x"; a name out of place would label
// another id's row in the end-of-run table.
const char *const g_AllocIdNames[AllocIdCount] =
{
	"alignchime",
	"alpha2",
	"alphainfo",
	"chainbrute",
	"chainer",
	"comppath",
	"cons",
	"cons2",
	"derepfull",
	"dpmem",
	"fastaseqsource",
	"gobuff_h",
	"hitmgr",
	"hspfinder",
	"mergeclumps",
	"mergesort",
	"mx_h",
	"myutils",
	"path_h",
	"pathinfo_h",
	"primer1",
	"primer2",
	"sdmx",
	"seed",
	"segmask",
	"seq_h",
	"seqdb",
	"seqdbio",
	"seqinfo",
	"sfasta",
	"swfastntb",
	"swungapped",
	"testxdrop",
	"tandrape",
	"zdb",
	"zdbio",
	"zdbsearch",
	"ultra",
	"upgma",
	"userout",
	"ksort",
	"windex",
	"windexio",
	"xdpmem_h",
	"xdropalign",
	"xdropalignmem",
	"xdropbwd",
	"xdropbwdmem",
	"xlat",
};

// Header in front of every block: id, a check word, and the requested size. 16 bytes
// keep the caller's block 16-byte aligned.
static const size_t HEADER_BYTES = 16;
// myfree and myrealloc assert this word before trusting the id and size in a header.
static const uint32_t BLOCK_MAGIC = 0xA11C0DE5;
// A block of myallocHuge: the header is the same, and the 8 bytes before it hold the
// distance from the heap block's start to the caller's block.
static const uint32_t HUGE_BLOCK_MAGIC = 0xA11C0DE6;
// 2 MiB, the size from which myallocHuge aligns its tables and the unit it rounds their sizes up
// to.
static const size_t HUGE_PAGE_BYTES = size_t(2) << 20;

// Indexed by AllocId; written only while mutex 5 is held.
static uint32_t g_Allocs[AllocIdCount];
static uint32_t g_Frees[AllocIdCount];
// Net bytes per id, kept exact; the table shows them as single-precision figures.
static int64_t g_Bytes[AllocIdCount];

// Reports the request and the current use straight to stderr, then ends the run through Die.
[[noreturn]] static void OutOfMemory(size_t Bytes)
{
	double Curr = GetMemUseBytes();
	fprintf(stderr, "\nOut of memory mymalloc(%zu), curr %.3g bytes", Bytes, Curr);
	Die("Out of memory, mymalloc(%zu), curr %.3g bytes\n", Bytes, Curr);
}

void DieAllocOverflow(size_t Count, size_t Size)
{
	Die("Out of memory, %zu elements of %zu bytes cannot be represented", Count, Size);
}

void *mymalloc(size_t Bytes)
{
	// Asking for one byte when Bytes is 0 makes a null result always mean failure.
	void *p = malloc(Bytes == 0 ? 1 : Bytes);
	if (p == nullptr)
		OutOfMemory(Bytes);
	return p;
}

void *myalloc(size_t Bytes, unsigned Id)
{
	asserta(Id < AllocIdCount);
	// Keeps Bytes + HEADER_BYTES from wrapping: Bytes = SIZE_MAX - 8 would otherwise ask malloc
	// for 7 bytes.
	if (Bytes > SIZE_MAX - HEADER_BYTES)
		OutOfMemory(Bytes);
	// The heap is asked outside mutex 5, so the out-of-memory path never holds it.
	unsigned char *Block = (unsigned char *) mymalloc(Bytes + HEADER_BYTES);
	uint32_t Id32 = Id;
	uint64_t Size64 = Bytes;
	// Header layout: bytes 0-3 id, 4-7 check word, 8-15 requested size.
	memcpy(Block, &Id32, 4);
	memcpy(Block + 4, &BLOCK_MAGIC, 4);
	memcpy(Block + 8, &Size64, 8);
	LockMutex(5);
	++g_Allocs[Id];
	g_Bytes[Id] += int64_t(Bytes);
	UnlockMutex(5);
	return Block + HEADER_BYTES;
}

void *myallocHuge(size_t Bytes, unsigned Id)
{
	// Below 2 MiB the table is an ordinary myalloc block zeroed here, so myfree sees BLOCK_MAGIC
	// and frees it directly.
	if (Bytes < HUGE_PAGE_BYTES)
	{
		void *p = myalloc(Bytes, Id);
		memset(p, 0, Bytes);
		return p;
	}
	asserta(Id < AllocIdCount);
	if (Bytes > SIZE_MAX - 3*HUGE_PAGE_BYTES)
		OutOfMemory(Bytes);
	// Rounds up to whole huge pages: Bytes = 5 MiB gives Whole = 6 MiB, and calloc is asked for 10
	// MiB.
	const size_t Whole = (Bytes + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
	// Room for the header and the distance in front of the first boundary. calloc
	// gives fresh mappings as they are, zero and untouched.
	unsigned char *Heap = (unsigned char *) calloc(1, Whole + 2*HUGE_PAGE_BYTES);
	if (Heap == nullptr)
		OutOfMemory(Bytes);
	// The first 2 MiB boundary at least 32 bytes past Heap, room for the 8-byte offset and the
	// header; e.g. Heap = 0x1000010 gives p = 0x1200000, an offset of 0x1FFFF0, within the two
	// spare huge pages.
	unsigned char *p = (unsigned char *) ((uintptr_t(Heap) + 2*HEADER_BYTES + HUGE_PAGE_BYTES -
	  1) & ~uintptr_t(HUGE_PAGE_BYTES - 1));
	AdviseHugePages(p, Whole);
	unsigned char *Block = p - HEADER_BYTES;
	const uint32_t Id32 = Id;
	const uint64_t Size64 = Bytes;
	const uint64_t Offset = uint64_t(p - Heap);
	memcpy(Block, &Id32, 4);
	memcpy(Block + 4, &HUGE_BLOCK_MAGIC, 4);
	memcpy(Block + 8, &Size64, 8);
	// myfree reads this back to find the pointer calloc returned.
	memcpy(Block - 8, &Offset, 8);
	LockMutex(5);
	++g_Allocs[Id];
	g_Bytes[Id] += int64_t(Bytes);
	UnlockMutex(5);
	return p;
}

void myfree(void *p)
{
	if (p == nullptr)
		return;
	unsigned char *Block = (unsigned char *) p - HEADER_BYTES;
	uint32_t Id;
	uint32_t Magic;
	uint64_t Size64;
	memcpy(&Id, Block, 4);
	memcpy(&Magic, Block + 4, 4);
	memcpy(&Size64, Block + 8, 8);
	asserta(Id < AllocIdCount);
	asserta(Magic == BLOCK_MAGIC || Magic == HUGE_BLOCK_MAGIC);
	// A huge block's header is not at its heap block's start, so free must be given p - Offset.
	if (Magic == HUGE_BLOCK_MAGIC)
	{
		uint64_t Offset;
		memcpy(&Offset, Block - 8, 8);
		Block = (unsigned char *) p - Offset;
	}
	LockMutex(5);
	++g_Frees[Id];
	// The size comes from the header, so callers never pass it.
	g_Bytes[Id] -= int64_t(Size64);
	UnlockMutex(5);
	free(Block);
}

void *myrealloc(void *p, size_t Bytes, unsigned Id)
{
	if (p == nullptr)
		return myalloc(Bytes, Id);
	asserta(Id < AllocIdCount);
	if (Bytes > SIZE_MAX - HEADER_BYTES)
		OutOfMemory(Bytes);
	unsigned char *Block = (unsigned char *) p - HEADER_BYTES;
	uint32_t OldId;
	uint32_t Magic;
	uint64_t OldSize64;
	memcpy(&OldId, Block, 4);
	memcpy(&Magic, Block + 4, 4);
	memcpy(&OldSize64, Block + 8, 8);
	// Only ordinary blocks: a huge block's heap pointer is not Block, so realloc could not take
	// it.
	asserta(Magic == BLOCK_MAGIC);
	asserta(OldId == Id);
	// realloc keeps malloc's 16-byte alignment, so the caller's block stays aligned
	// behind the 16-byte header.
	unsigned char *NewBlock = (unsigned char *) realloc(Block, Bytes + HEADER_BYTES);
	if (NewBlock == nullptr)
		OutOfMemory(Bytes);
	uint64_t Size64 = Bytes;
	// Only the size is rewritten; realloc kept the id and check word with the old bytes.
	memcpy(NewBlock + 8, &Size64, 8);
	LockMutex(5);
	// Adds the signed difference: growing 100 bytes to 250 adds 150, shrinking subtracts.
	g_Bytes[Id] += int64_t(Size64) - int64_t(OldSize64);
	UnlockMutex(5);
	return NewBlock + HEADER_BYTES;
}

AllocStats GetAllocStats(unsigned Id)
{
	asserta(Id < AllocIdCount);
	LockMutex(5);
	// Copied under the lock, so the three figures belong to one moment.
	AllocStats S{g_Allocs[Id], g_Frees[Id], g_Bytes[Id]};
	UnlockMutex(5);
	return S;
}

void LogAllocStats()
{
	float Bytes[AllocIdCount];
	float Total = 0;
	for (unsigned i = 0; i < AllocIdCount; ++i)
	{
		Bytes[i] = float(g_Bytes[i]);
		Total += Bytes[i];
	}
	unsigned Order[AllocIdCount];
	SortDescending(Bytes, AllocIdCount, Order);

	const char *Rule = "----------------  ----------  ----------  ------  ------------\n";
	Log("\n");
	Log("              Id      Allocs       Frees     Pct         Bytes\n");
	Log("%s", Rule);
	unsigned SumAllocs = 0;
	unsigned SumFrees = 0;
	double SumPct = 0;
	for (unsigned k = 0; k < AllocIdCount; ++k)
	{
		unsigned Id = Order[k];
		// Stops at the first id in Order whose net bytes are zero; ids after it are not listed.
		if (Bytes[Id] == 0)
			break;
		double Pct = GetPct(Bytes[Id], Total);
		Log("%16.16s", g_AllocIdNames[Id]);
		Log("  %10u", g_Allocs[Id]);
		Log("  %10u", g_Frees[Id]);
		Log("  %5.1f%%", Pct);
		Log("  %12.12s", MemBytesToStr(Bytes[Id]));
		Log("\n");
		SumAllocs += g_Allocs[Id];
		SumFrees += g_Frees[Id];
		SumPct += Pct;
	}
	Log("%s", Rule);
	Log("           Total  %10u  %10u  %5.1f%%  %12.12s\n", SumAllocs, SumFrees, SumPct,
	  MemBytesToStr(Total));
}

void AdviseHugePages(void *p, size_t Bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
	const uintptr_t Huge = uintptr_t(2) << 20;
	// Only whole huge pages inside the block are advised: a block from 3 MiB to 8 MiB gives Lo = 4
	// MiB and Hi = 8 MiB.
	const uintptr_t Lo = (uintptr_t(p) + Huge - 1) & ~(Huge - 1);
	const uintptr_t Hi = (uintptr_t(p) + Bytes) & ~(Huge - 1);
	if (Hi > Lo)
		(void) madvise((void *) Lo, size_t(Hi - Lo), MADV_HUGEPAGE);
#else
	(void) p;
	(void) Bytes;
#endif
}
