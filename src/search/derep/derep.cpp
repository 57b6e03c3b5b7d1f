#include "search/derep/derep.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/cpufeatures.h"
#include "runtime/myutils.h"
#include "search/derep/derephash.h"
#include "search/out/px.h"
#include "seq/seqdata.h"
#include "seq/sfasta.h"

// The cluster-record writer of dereplication, apart from the search road's g_PXOut.
static PXFile g_DerepPX;

static const uint32_t DEFAULT_EXACT_SLOTS = 1000003;
static const uint32_t DEFAULT_BITHASH_SLOTS = 1000000007;

// Letters and labels are stored in blocks of this size; a record of a quarter of it
// or more gets a block of its own, so a block never wastes more than a quarter.
static const size_t SEED_BLOCK_BYTES = 8u << 20;

// A huge page of entries.
static const unsigned FIRST_INDEX_BITS = 17;
// Entries a prefetch looks at, from the home entry on: a cache line's worth.
static const unsigned PREFETCH_PROBES = 4;

static const size_t HUGE_PAGE_BYTES = size_t(2) << 20;

// Room for Bytes, zero, on whole huge pages where the kernel gives them (a page fault
// costs about as much as clearing a huge page here); given back with myfree.
template<class T> static T *AllocOnHugePages(size_t Count)
{
	return myallocHuge<T>(Count, ALLOC_derepfull);
}

[[noreturn]] static void DieTableFull()
{
	Die("Loop in linked list, probably --slots < nr unique sequences");
}

bool DerepHaveAvx2()
{
	return GetCpuFeatures().AVX2;
}

namespace
{

// Letter codes for packing: 0 to 3 for ACGT in either case, 4 for any other byte.
struct PackCodeTable
{
	byte Codes[256];
	PackCodeTable()
	{
		memset(Codes, 4, sizeof(Codes));
		for (unsigned i = 0; i < 4; ++i)
		{
			Codes[byte("ACGT"[i])] = byte(i);
			Codes[byte("acgt"[i])] = byte(i);
		}
	}
};

} // namespace

bool DerepPackPlain(const byte *Seq, unsigned L, byte *Out, bool &AnyUpper, bool &AnyLower)
{
	static const PackCodeTable Table;
	const byte *Codes = Table.Codes;
	AnyUpper = false;
	AnyLower = false;
	const size_t Bytes = (size_t(L) + 3)/4;
	if (Bytes > 0)
		memset(Out, 0, Bytes);
	for (unsigned k = 0; k < L; ++k)
	{
		const byte c = Seq[k];
		const byte Code = Codes[c];
		if (Code > 3)
			return false;
		if (c & 0x20)
			AnyLower = true;
		else
			AnyUpper = true;
		Out[k/4] |= byte(Code << (2*(k%4)));
	}
	return true;
}

bool DerepPack(const byte *Seq, unsigned L, byte *Out, bool &AnyUpper, bool &AnyLower)
{
	static const bool Avx2 = DerepHaveAvx2();
	if (Avx2)
		return DerepPackAvx2(Seq, L, Out, AnyUpper, AnyLower);
	return DerepPackPlain(Seq, L, Out, AnyUpper, AnyLower);
}

DerepRecord::~DerepRecord()
{
	myfree(m_Packed);
}

void DerepRecord::Set(const char *Label, const byte *Seq, unsigned L, uint64_t Hash)
{
	m_Label = Label;
	m_Seq = Seq;
	m_L = L;
	m_Hash = Hash;
	const size_t Bytes = (size_t(L) + 3)/4;
	// Never null, so comparing zero packed bytes is well defined.
	if (Bytes > m_PackedBytes || m_Packed == nullptr)
	{
		m_PackedBytes = std::max(std::max<size_t>(Bytes, 64), 2*m_PackedBytes);
		myfree(m_Packed);
		m_Packed = myalloc<byte>(m_PackedBytes, ALLOC_derepfull);
	}
	bool AnyUpper = false;
	bool AnyLower = false;
	m_Packable = DerepPack(Seq, L, m_Packed, AnyUpper, AnyLower);
	m_AllUpper = m_Packable && !AnyLower;
	m_AllLower = m_Packable && !AnyUpper;
}

uint64_t DerepExactHash(DerepHasher &Hasher, const DerepRecord &Rec)
{
	if (Rec.m_Packable)
		return DerepHashPacked(Rec.m_Packed, Rec.m_L);
	return Hasher.Hash(Rec.m_Seq, Rec.m_L);
}

bool DerepSameLetters(const byte *a, const byte *b, unsigned L)
{
	unsigned i = 0;
	// Eight bytes a step while the bytes are equal as they are; a word that differs
	// is settled letter by letter with the case folded.
	for (; i + 8 <= L; i += 8)
	{
		uint64_t x, y;
		memcpy(&x, a + i, 8);
		memcpy(&y, b + i, 8);
		if (x == y)
			continue;
		for (unsigned j = i; j < i + 8; ++j)
			if (DerepUpper(a[j]) != DerepUpper(b[j]))
				return false;
	}
	for (; i < L; ++i)
		if (DerepUpper(a[i]) != DerepUpper(b[i]))
			return false;
	return true;
}

// A huge page.
static const size_t FASTA_OUT_BYTES = size_t(2) << 20;
static const unsigned FASTA_LINE = 80;

DerepFastaOut::DerepFastaOut(FILE *f) : m_File(f)
{
	if (f != nullptr)
		m_Buffer = AllocOnHugePages<char>(FASTA_OUT_BYTES);
}

DerepFastaOut::~DerepFastaOut()
{
	myfree(m_Buffer);
}

void DerepFastaOut::Flush()
{
	if (m_Used > 0)
		WriteStdioFile(m_File, m_Buffer, unsigned(m_Used));
	m_Used = 0;
}

void DerepFastaOut::Put(const void *Data, size_t Bytes)
{
	const char *p = (const char *) Data;
	while (Bytes > 0)
	{
		if (m_Used == FASTA_OUT_BYTES)
			Flush();
		const size_t n = std::min(Bytes, FASTA_OUT_BYTES - m_Used);
		memcpy(m_Buffer + m_Used, p, n);
		m_Used += n;
		p += n;
		Bytes -= n;
	}
}

void DerepFastaOut::Write(const char *Label, const byte *Seq, unsigned L)
{
	if (m_File == nullptr)
		return;
	// A record that fits in what is left of the buffer goes straight in, line by line.
	const size_t LabelBytes = strlen(Label);
	const size_t Lines = (size_t(L) + FASTA_LINE - 1)/FASTA_LINE;
	if (LabelBytes + 2 + size_t(L) + Lines <= FASTA_OUT_BYTES - m_Used)
	{
		char *p = m_Buffer + m_Used;
		*p++ = '>';
		memcpy(p, Label, LabelBytes);
		p += LabelBytes;
		*p++ = '\n';
		for (unsigned Pos = 0; Pos < L; Pos += FASTA_LINE)
		{
			const unsigned n = std::min(L - Pos, FASTA_LINE);
			memcpy(p, Seq + Pos, n);
			p += n;
			*p++ = '\n';
		}
		m_Used = size_t(p - m_Buffer);
		return;
	}
	Put(">", 1);
	Put(Label, LabelBytes);
	Put("\n", 1);
	for (unsigned Pos = 0; Pos < L; Pos += FASTA_LINE)
	{
		const unsigned n = std::min(L - Pos, FASTA_LINE);
		Put(Seq + Pos, n);
		Put("\n", 1);
	}
}

// The decimal digits of x at p; returns the end.
static char *PutDecimal(char *p, uint64_t x)
{
	char Digits[20];
	unsigned n = 0;
	do
	{
		Digits[n++] = char('0' + x%10);
		x /= 10;
	} while (x != 0);
	while (n > 0)
		*p++ = Digits[--n];
	return p;
}

void DerepClusterLabel(char Label[DEREP_LABEL_BYTES], unsigned Index, uint64_t Size, bool WithSize)
{
	char *p = Label;
	memcpy(p, "Cluster", 7);
	p = PutDecimal(p + 7, Index);
	if (WithSize)
	{
		memcpy(p, ";size=", 6);
		p = PutDecimal(p + 6, Size);
	}
	*p = 0;
}

DerepSeeds::~DerepSeeds()
{
	for (unsigned i = 0; i < m_BlockCount; ++i)
		myfree(m_Blocks[i]);
	myfree(m_Blocks);
	myfree(m_Handles);
}

byte *DerepSeeds::Store(size_t Bytes)
{
	if (Bytes <= m_BlockLeft)
	{
		byte *p = m_BlockCur;
		m_BlockCur += Bytes;
		m_BlockLeft -= Bytes;
		return p;
	}
	if (m_BlockCount == m_MaxBlockCount)
	{
		const unsigned NewMax = (m_MaxBlockCount == 0) ? 64 : 2*m_MaxBlockCount;
		asserta(NewMax > m_MaxBlockCount);
		m_Blocks = (byte **) myrealloc(m_Blocks, size_t(NewMax)*sizeof(byte *), ALLOC_derepfull);
		m_MaxBlockCount = NewMax;
	}
	const bool OwnBlock = (Bytes >= SEED_BLOCK_BYTES/4);
	const size_t BlockBytes = OwnBlock ? Bytes : SEED_BLOCK_BYTES;
	byte *p = AllocOnHugePages<byte>(BlockBytes);
	m_Blocks[m_BlockCount++] = p;
	if (OwnBlock)
		return p;
	m_BlockCur = p + Bytes;
	m_BlockLeft = BlockBytes - Bytes;
	return p;
}

const byte *DerepSeeds::Add(const DerepRecord &Rec)
{
	// Seed indexes stay below UINT_MAX, the empty mark of the plain index.
	asserta(m_Count < UINT_MAX);
	asserta(Rec.m_L <= MAX_LENGTH);
	if (m_Count == m_MaxCount)
	{
		// A huge page at first.
		uint64_t NewMax = (m_MaxCount == 0) ? HUGE_PAGE_BYTES/sizeof(byte *) :
		  2*uint64_t(m_MaxCount);
		if (NewMax > UINT_MAX)
			NewMax = UINT_MAX;
		const byte **Handles = AllocOnHugePages<const byte *>(size_t(NewMax));
		if (m_Count > 0)
			memcpy((void *) Handles, (const void *) m_Handles, size_t(m_Count)*sizeof(byte *));
		myfree(m_Handles);
		m_Handles = Handles;
		m_MaxCount = unsigned(NewMax);
	}
	const unsigned L = Rec.m_L;
	uint32_t Form = FORM_RAW;
	if (Rec.m_Packable && Rec.m_AllUpper)
		Form = FORM_UPPER;
	else if (Rec.m_Packable && Rec.m_AllLower)
		Form = FORM_LOWER;
	const size_t Body = (Form == FORM_RAW) ? L : (size_t(L) + 3)/4;
	const size_t LabelBytes = m_KeepLabels ? strlen(Rec.m_Label) + 1 : 0;
	byte *p = Store(HEADER_BYTES + Body + LabelBytes);
	const uint64_t Size = 1;
	const uint32_t Index = m_Count;
	const uint32_t Info = uint32_t(L) | (Form << 30);
	memcpy(p, &Size, 8);
	memcpy(p + 8, &Index, 4);
	memcpy(p + 12, &Info, 4);
	byte *Handle = p + HEADER_BYTES;
	if (Body > 0)
		memcpy(Handle, Form == FORM_RAW ? Rec.m_Seq : Rec.m_Packed, Body);
	if (LabelBytes > 0)
		memcpy(Handle + Body, Rec.m_Label, LabelBytes);
	m_Handles[m_Count++] = Handle;
	return Handle;
}

namespace
{

// The four letters of each packed byte, in upper case and in lower case.
struct UnpackTable
{
	char Words[2][256][4];
	UnpackTable()
	{
		for (unsigned b = 0; b < 256; ++b)
			for (unsigned j = 0; j < 4; ++j)
			{
				Words[0][b][j] = "ACGT"[(b >> (2*j)) & 3];
				Words[1][b][j] = "acgt"[(b >> (2*j)) & 3];
			}
	}
};

} // namespace

void DerepSeeds::GetLetters(unsigned i, byte *Out) const
{
	const byte *Handle = m_Handles[i];
	const unsigned L = LengthOf(Handle);
	const unsigned Form = FormOf(Handle);
	if (Form == FORM_RAW)
	{
		if (L > 0)
			memcpy(Out, Handle, L);
		return;
	}
	// Four letters of each packed byte at once, from a table of the 256 bytes.
	static const UnpackTable Tables;
	const char (*Table)[4] = Tables.Words[Form == FORM_UPPER ? 0 : 1];
	unsigned k = 0;
	for (; k + 4 <= L; k += 4)
		memcpy(Out + k, Table[Handle[k/4]], 4);
	if (k < L)
		memcpy(Out + k, Table[Handle[k/4]], L - k);
}

// Grown when more than three quarters of the entries are in use; a table of 2^32
// entries is never grown (the key has 32 bits), and always has an empty entry, since
// seed indexes stay below UINT_MAX.
static uint64_t MaxUsed(unsigned Bits)
{
	return (Bits >= 32) ? UINT64_MAX : (uint64_t(3) << Bits)/4;
}

DerepIndex::DerepIndex(uint32_t Slots) : m_Slots(Slots)
{
	asserta(Slots > 0);
	m_Bits = FIRST_INDEX_BITS;
	m_Mask = uint32_t((uint64_t(1) << m_Bits) - 1);
	m_MaxUsed = MaxUsed(m_Bits);
	m_Table = AllocOnHugePages<Entry>(size_t(m_Mask) + 1);
}

DerepIndex::~DerepIndex()
{
	myfree(m_Table);
}

void DerepIndex::Resize(unsigned Bits)
{
	asserta(Bits <= 32);
	const uint64_t Size = uint64_t(1) << Bits;
	const uint32_t Mask = uint32_t(Size - 1);
	Entry *Table = AllocOnHugePages<Entry>(size_t(Size));
	for (uint64_t j = 0; j <= m_Mask; ++j)
	{
		const Entry &e = m_Table[j];
		if (e.Seed == 0)
			continue;
		uint32_t i = e.Key >> (32 - Bits);
		while (Table[i].Seed != 0)
			i = (i + 1) & Mask;
		Table[i] = e;
	}
	myfree(m_Table);
	m_Table = Table;
	m_Bits = Bits;
	m_Mask = Mask;
	m_MaxUsed = MaxUsed(Bits);
}

const DerepIndex::Entry *DerepIndex::FirstMatch(uint64_t Hash) const
{
	const uint32_t Key = KeyOf(Hash);
	uint32_t i = HomeOf(Key);
	for (unsigned n = 0; n < PREFETCH_PROBES; ++n)
	{
		const Entry &e = m_Table[i];
		if (e.Seed == 0)
			return nullptr;
		if (e.Key == Key)
			return &e;
		i = (i + 1) & m_Mask;
	}
	return nullptr;
}

void DerepIndex::PrefetchSeed(uint64_t Hash) const
{
	const Entry *e = FirstMatch(Hash);
	if (e == nullptr)
		return;
	// The header and the first 112 bytes: all of a packed seed of up to 448 letters.
	__builtin_prefetch(e->Handle - DerepSeeds::HEADER_BYTES);
	__builtin_prefetch(e->Handle - DerepSeeds::HEADER_BYTES + 64);
}

const byte *DerepIndex::FindOrAdd(DerepSeeds &Seeds, const DerepRecord &Rec, bool &IsNew)
{
	const uint32_t Key = KeyOf(Rec.m_Hash);
	uint32_t i = HomeOf(Key);
	for (;;)
	{
		const Entry e = m_Table[i];
		if (e.Seed == 0)
			break;
		if (e.Key == Key && DerepSeeds::IsSameAs(e.Handle, Rec))
		{
			DerepSeeds::AddToSize(e.Handle);
			IsNew = false;
			return e.Handle;
		}
		i = (i + 1) & m_Mask;
	}

	// The plain index holds at most m_Slots seeds, and so does this one.
	const unsigned Count = Seeds.GetCount();
	if (Count >= m_Slots)
		DieTableFull();
	const byte *Handle = Seeds.Add(Rec);
	m_Table[i].Key = Key;
	m_Table[i].Seed = Count + 1;
	m_Table[i].Handle = Handle;
	if (uint64_t(Count) + 1 > m_MaxUsed)
		Resize(m_Bits + 1);
	IsNew = true;
	return Handle;
}

DerepIndexPlain::DerepIndexPlain(uint32_t Slots) : m_Slots(Slots)
{
	asserta(Slots > 0);
	m_Table = myalloc<uint32_t>(size_t(Slots), ALLOC_derepfull);
	for (uint64_t i = 0; i < Slots; ++i)
		m_Table[i] = UINT_MAX;
}

DerepIndexPlain::~DerepIndexPlain()
{
	myfree(m_Table);
}

const byte *DerepIndexPlain::FindOrAdd(DerepSeeds &Seeds, const DerepRecord &Rec, bool &IsNew)
{
	uint64_t Slot = DerepSlotIndex(Rec.m_Hash, m_Slots);
	for (uint64_t n = 0; n < m_Slots; ++n)
	{
		const unsigned s = m_Table[Slot];
		if (s == UINT_MAX)
		{
			m_Table[Slot] = Seeds.GetCount();
			IsNew = true;
			return Seeds.Add(Rec);
		}
		asserta(s < Seeds.GetCount());
		const byte *Handle = Seeds.GetHandle(s);
		if (DerepSeeds::IsSameAs(Handle, Rec))
		{
			DerepSeeds::AddToSize(Handle);
			IsNew = false;
			return Handle;
		}
		Slot = (Slot + 1 == m_Slots) ? 0 : Slot + 1;
	}
	DieTableFull();
}

static void DerepProgress(unsigned PctX10, uint64_t RecordCount, uint64_t ClusterCount)
{
	const double AvgSize = (ClusterCount == 0) ? 1.0 : double(RecordCount)/double(ClusterCount);
	ProgressStep(PctX10, 1000, "%llu clusters, avg cluster size %.1f",
	  (unsigned long long) ClusterCount, AvgSize);
}

namespace
{

const unsigned RING_SIZE = 16;
const unsigned SEED_AHEAD = 6;

// A record read ahead: its letters, its hash and packed letters, and the reader's
// position after it.
struct Pending
{
	SeqData SD;
	DerepRecord Rec;
	unsigned PctX10 = 0;
};

} // namespace

// Bit-hash mode: a record whose bit is already set is taken as a duplicate unseen;
// every other record is a new cluster, written at once.
static void DerepBitHash(const std::string &FileName, uint32_t Slots)
{
	Progress("Making bithash table with %s slots...", IntToStr(Slots));
	// A gigabyte by default.
	byte *Bits = AllocOnHugePages<byte>(size_t(Slots));
	Progress("done\n");

	FILE *fSeeds = opt_seedsout.empty() ? nullptr : CreateStdioFile(opt_seedsout);
	DerepFastaOut SeedsOut(fSeeds);
	SFasta SF;
	SF.Open(FileName);

	DerepHasher Hasher;
	SeqData SD;
	uint64_t RecordCount = 0;
	// 8 x Slots bits can hold more clusters than 32 bits count.
	uint64_t ClusterCount = 0;
	char Label[32];
	ProgressStep(0, 1000, "Derepping (exact strings)");
	while (SF.GetNextSeqData(SD))
	{
		++RecordCount;
		const unsigned PctX10 = SF.GetPctDoneX10();
		const uint64_t b = DerepBitIndex(Hasher.Hash(SD.Seq, SD.L), Slots);
		const uint64_t ByteIndex = b/8;
		asserta(ByteIndex < Slots);
		const byte Mask = byte(1u << (b%8));
		if ((Bits[ByteIndex] & Mask) == 0)
		{
			Bits[ByteIndex] |= Mask;
			snprintf(Label, sizeof(Label), "Cluster%llu", (unsigned long long) ClusterCount);
			SeedsOut.Write(Label, SD.Seq, SD.L);
			++ClusterCount;
		}
		DerepProgress(PctX10, RecordCount, ClusterCount);
	}
	DerepProgress(999, RecordCount, ClusterCount);
	SF.Clear();
	SeedsOut.Flush();
	CloseStdioFile(fSeeds);
	myfree(Bits);
}

static void DerepExact(const std::string &FileName, uint32_t Slots)
{
	Progress("Making table with %u (%s) slots...", Slots, IntToStr(Slots));
	// Seed labels are needed only as the targets of H records.
	DerepSeeds Seeds(g_DerepPX.m_File != nullptr);
	DerepIndex Index(Slots);
	Progress("done\n");

	FILE *fSeeds = opt_seedsout.empty() ? nullptr : CreateStdioFile(opt_seedsout);
	DerepFastaOut SeedsOut(fSeeds);
	SFasta SF;
	SF.Open(FileName);

	// Records are read and hashed a few ahead of the one being clustered, in place in
	// the reader's chunk (the records in flight are done before the next chunk is
	// loaded over them), and the index entry and the seed each will touch are fetched
	// meanwhile; records are still clustered, written and counted one by one in file
	// order. No more records are in flight than the seeds the table can still take (one
	// at least), so a run that fills the table ends at the same record, with the reader
	// at the same place (its end-of-file warnings not yet given), as a run that reads
	// one at a time.
	DerepHasher Hasher;
	Pending Ring[RING_SIZE];
	unsigned Head = 0;
	unsigned InFlight = 0;
	bool MoreInput = true;
	uint64_t RecordCount = 0;
	unsigned ClusterCount = 0;
	ProgressStep(0, 1000, "Derepping (exact strings)");
	for (;;)
	{
		const uint64_t Room = uint64_t(Slots) - Seeds.GetCount();
		const unsigned MaxInFlight = unsigned(std::max<uint64_t>(1, std::min<uint64_t>(Room,
		  RING_SIZE)));
		while (MoreInput && InFlight < MaxInFlight)
		{
			Pending &P = Ring[(Head + InFlight)%RING_SIZE];
			bool ChunkEnd = false;
			if (!SF.GetNextSeqDataInChunk(P.SD, ChunkEnd))
			{
				// The next chunk overwrites the records in flight: they go first.
				if (ChunkEnd && InFlight > 0)
					break;
				if (!ChunkEnd || !SF.GetNextSeqData(P.SD))
				{
					MoreInput = false;
					break;
				}
			}
			P.PctX10 = SF.GetPctDoneX10();
			P.Rec.Set(P.SD.Label, P.SD.Seq, P.SD.L, 0);
			P.Rec.m_Hash = DerepExactHash(Hasher, P.Rec);
			Index.PrefetchEntry(P.Rec.m_Hash);
			++InFlight;
		}
		if (InFlight == 0)
			break;
		if (InFlight > SEED_AHEAD)
			Index.PrefetchSeed(Ring[(Head + SEED_AHEAD)%RING_SIZE].Rec.m_Hash);

		const Pending &P = Ring[Head];
		const SeqData &SD = P.SD;
		++RecordCount;
		bool IsNew = false;
		const byte *Seed = Index.FindOrAdd(Seeds, P.Rec, IsNew);
		if (IsNew)
		{
			asserta(DerepSeeds::IndexOf(Seed) == ClusterCount);
			g_DerepPX.WriteS(ClusterCount, SD.L, SD.Label);
			++ClusterCount;
		}
		else
			g_DerepPX.WriteH(DerepSeeds::IndexOf(Seed), SD.L, 100.0, "?", '.', 0, 0,
			  SD.Label, Seeds.LabelOf(Seed));
		DerepProgress(P.PctX10, RecordCount, ClusterCount);
		Head = (Head + 1)%RING_SIZE;
		--InFlight;
	}
	DerepProgress(999, RecordCount, ClusterCount);
	SF.Clear();
	// Closed here, so a write that failed late (a full disk) ends the run with status 1.
	g_DerepPX.Close();

	if (Seeds.GetCount() != ClusterCount)
		Die("SIZE(g_ClusterSizes)=%u, SeedCount=%u", Seeds.GetCount(), ClusterCount);
	unsigned WrittenCount = 0;
	unsigned DiscardedCount = 0;
	char Label[DEREP_LABEL_BYTES];
	byte *Letters = nullptr;
	size_t LettersBytes = 0;
	for (unsigned i = 0; i < ClusterCount; ++i)
	{
		ProgressStep(i, ClusterCount, "Writing unique sequences");
		const uint64_t Size = Seeds.GetSize(i);
		if (opt_minsize != 0 && Size < opt_minsize)
		{
			++DiscardedCount;
			continue;
		}
		++WrittenCount;
		DerepClusterLabel(Label, i, Size, opt_sizeout);
		if (fSeeds == nullptr)
			continue;
		const unsigned L = Seeds.GetLength(i);
		if (L > LettersBytes)
		{
			LettersBytes = std::max<size_t>(L, 2*LettersBytes);
			Letters = (byte *) myrealloc(Letters, LettersBytes, ALLOC_derepfull);
		}
		Seeds.GetLetters(i, Letters);
		SeedsOut.Write(Label, Letters, L);
	}
	myfree(Letters);
	if (DiscardedCount == 0)
		ProgressLog("%u clusters created\n", WrittenCount);
	else
		ProgressLog("%u clusters created, %u small clusters discarded\n", WrittenCount,
		  DiscardedCount);
	SeedsOut.Flush();
	CloseStdioFile(fSeeds);
}

void DerepFull(const std::string &FileName)
{
	// Every slot computation divides by the slot count.
	if (optset_slots && opt_slots == 0)
		Die("--slots 0 is not valid, at least one slot is needed");
	if (FileName.empty())
		Die("Missing filename");
	const bool BitHash = opt_bithash;
	if (BitHash)
	{
		if (opt_sizeout)
			Die("--sizeout not supported with --bithash");
		if (!opt_px.empty())
			Die("--px not supported with --bithash");
	}
	// Before any output exists, so a refused run leaves no file behind.
	if (opt_rev)
		Die("--rev not supported with --derep_fullseq");
	if (opt_seedsout.empty() && opt_px.empty())
		Warning("No output file specified, use --seedsout and/or --px");
	if (!opt_px.empty())
		g_DerepPX.Open(opt_px);

	const uint32_t Slots = optset_slots ? opt_slots :
	  (BitHash ? DEFAULT_BITHASH_SLOTS : DEFAULT_EXACT_SLOTS);
	if (BitHash)
		DerepBitHash(FileName, Slots);
	else
		DerepExact(FileName, Slots);
}
