#pragma once

// Dereplication of full-length sequences (--derep_fullseq): identical sequences (same
// length, same letters once upper-cased) become one cluster whose seed is the first
// occurrence; clusters are numbered from 0 in the order of their seeds.
//
// Exact mode keeps every distinct sequence (DerepSeeds) and finds the seed of each
// record through an index. The index is free in its layout: the one rule it shows is
// that it holds at most Slots seeds, so a new distinct sequence that arrives while
// Slots seeds exist ends the run. DerepIndex is the fast index; DerepIndexPlain is the
// plain one (Slots entries, home slot h mod Slots, linear probing over at most Slots
// entries), kept beside it as the reference of its tests.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "seq/alpha.h"

// The whole --derep_fullseq command on one FASTA file.
void DerepFull(const std::string &FileName);

// Whether two runs of L letters are equal once both are upper-cased.
bool DerepSameLetters(const byte *a, const byte *b, unsigned L);

// The label of the seed of cluster Index: "Cluster<Index>", then ";size=<Size>" when
// asked for (the bytes of printf's "Cluster%u;size=%llu"), zero-terminated.
const unsigned DEREP_LABEL_BYTES = 64;
void DerepClusterLabel(char Label[DEREP_LABEL_BYTES], unsigned Index, uint64_t Size, bool WithSize);

// Seeds as FASTA records, 80 letters a line: the bytes of SeqToFasta, gathered into
// large writes. Nothing is written while the stream is null. Flush before closing.
class DerepFastaOut
{
public:
	FILE *m_File = nullptr;
	char *m_Buffer = nullptr;
	size_t m_Used = 0;

public:
	explicit DerepFastaOut(FILE *f);
	~DerepFastaOut();
	DerepFastaOut(const DerepFastaOut &) = delete;
	DerepFastaOut &operator=(const DerepFastaOut &) = delete;

	void Write(const char *Label, const byte *Seq, unsigned L);
	void Flush();

private:
	void Put(const void *Data, size_t Bytes);
};

// One input record as the seed store and the indexes see it: its letters as read,
// its hash, and, when every letter is one of ACGT in either case, the letters packed
// four to a byte (letter 4i+j in bits 2j and 2j+1 of byte i, A C G T as 0 1 2 3, unused
// bits zero) with whether they were all upper or all lower case.
class DerepRecord
{
public:
	const char *m_Label = "";
	const byte *m_Seq = nullptr;
	unsigned m_L = 0;
	uint64_t m_Hash = 0;
	bool m_Packable = false;
	bool m_AllUpper = false;
	bool m_AllLower = false;
	// (m_L + 3)/4 bytes when packable; owned.
	byte *m_Packed = nullptr;
	size_t m_PackedBytes = 0;

public:
	DerepRecord() = default;
	~DerepRecord();
	DerepRecord(const DerepRecord &) = delete;
	DerepRecord &operator=(const DerepRecord &) = delete;

	// Takes the letters (not copied: they must outlive the record's use) and packs
	// them when it can.
	void Set(const char *Label, const byte *Seq, unsigned L, uint64_t Hash);
};

class DerepHasher;

// The hash of exact mode, for a record already Set: DerepHashPacked of its packed
// letters when it has them, else the letter hash of Hasher. Equal letters (case aside)
// give equal hashes.
uint64_t DerepExactHash(DerepHasher &Hasher, const DerepRecord &Rec);

// Packs L letters as DerepRecord describes, into (L + 3)/4 bytes at Out. Returns
// whether every letter is one of ACGTacgt (Out is then complete), and which cases
// occur. The fast form takes 32 letters a step and is tested against the plain one.
bool DerepPackPlain(const byte *Seq, unsigned L, byte *Out, bool &AnyUpper, bool &AnyLower);
// Only where DerepHaveAvx2().
bool DerepPackAvx2(const byte *Seq, unsigned L, byte *Out, bool &AnyUpper, bool &AnyLower);
bool DerepPack(const byte *Seq, unsigned L, byte *Out, bool &AnyUpper, bool &AnyLower);

// The distinct sequences of exact mode in the order of their first occurrence, each
// with its letters as read, its label (when labels are kept) and its size (the records
// found equal to it, itself included). Each seed is stored as one record in large
// blocks, never one allocation per sequence, and never moves: its size (64 bits), its
// index (32 bits), its length (30 bits) and form (2 bits), all in host order; then its
// letters (as read, or packed when all ACGT in one case: the case is in the form); then
// its label and a zero byte. A seed's handle is the address just past its header, from
// which the whole record is reached in the same few cache lines.
class DerepSeeds
{
public:
	static const unsigned HEADER_BYTES = 16;
	static const uint32_t MAX_LENGTH = (1u << 30) - 1;
	enum Form { FORM_RAW = 0, FORM_UPPER = 1, FORM_LOWER = 2 };

	bool m_KeepLabels = false;
	const byte **m_Handles = nullptr;
	unsigned m_Count = 0;
	unsigned m_MaxCount = 0;

	// Blocks of seed records; the current block is the last.
	byte **m_Blocks = nullptr;
	unsigned m_BlockCount = 0;
	unsigned m_MaxBlockCount = 0;
	byte *m_BlockCur = nullptr;
	size_t m_BlockLeft = 0;

public:
	explicit DerepSeeds(bool KeepLabels) : m_KeepLabels(KeepLabels) {}
	~DerepSeeds();
	DerepSeeds(const DerepSeeds &) = delete;
	DerepSeeds &operator=(const DerepSeeds &) = delete;

	// Stores the record (its label when labels are kept) with size 1, and returns the
	// new seed's handle.
	const byte *Add(const DerepRecord &Rec);

	unsigned GetCount() const { return m_Count; }
	const byte *GetHandle(unsigned i) const { return m_Handles[i]; }
	unsigned GetLength(unsigned i) const { return LengthOf(m_Handles[i]); }
	uint64_t GetSize(unsigned i) const { return SizeOf(m_Handles[i]); }
	// The letters as read, into Out (GetLength bytes).
	void GetLetters(unsigned i, byte *Out) const;
	// "" when labels are not kept.
	const char *GetLabel(unsigned i) const { return LabelOf(m_Handles[i]); }
	const char *LabelOf(const byte *Handle) const
	{
		return m_KeepLabels ? (const char *) (Handle + BodyBytes(Handle)) : "";
	}

	// The fields of the seed with this handle.
	static uint64_t SizeOf(const byte *Handle)
	{
		uint64_t Size;
		memcpy(&Size, Handle - 16, 8);
		return Size;
	}
	static void AddToSize(const byte *Handle)
	{
		const uint64_t Size = SizeOf(Handle) + 1;
		memcpy(const_cast<byte *>(Handle) - 16, &Size, 8);
	}
	static unsigned IndexOf(const byte *Handle)
	{
		uint32_t i;
		memcpy(&i, Handle - 8, 4);
		return i;
	}
	static uint32_t InfoOf(const byte *Handle)
	{
		uint32_t Info;
		memcpy(&Info, Handle - 4, 4);
		return Info;
	}
	static unsigned LengthOf(const byte *Handle) { return InfoOf(Handle) & MAX_LENGTH; }
	static unsigned FormOf(const byte *Handle) { return InfoOf(Handle) >> 30; }
	static size_t BodyBytes(const byte *Handle)
	{
		const uint32_t L = LengthOf(Handle);
		return FormOf(Handle) == FORM_RAW ? L : (size_t(L) + 3)/4;
	}
	// Same length and the same letters once upper-cased. A packed seed holds ACGT
	// only, so it can equal only a packable record, and then exactly when the packed
	// bytes are equal.
	static bool IsSameAs(const byte *Handle, const DerepRecord &Rec)
	{
		const uint32_t Info = InfoOf(Handle);
		if ((Info & MAX_LENGTH) != Rec.m_L)
			return false;
		if ((Info >> 30) == FORM_RAW)
			return DerepSameLetters(Handle, Rec.m_Seq, Rec.m_L);
		return Rec.m_Packable && memcmp(Handle, Rec.m_Packed, (size_t(Rec.m_L) + 3)/4) == 0;
	}

private:
	byte *Store(size_t Bytes);
};

// The fast index: open addressing over a power-of-two table, linear probing, grown
// (doubling) before it is three quarters full. An entry is sixteen bytes, four to a
// cache line: the top 32 bits of the seed's hash times an odd constant (its key: the
// home position is the key's top bits, and a probe reaches a seed only when the whole
// key matches), the seed's index plus one (0 in an empty entry), and the seed's
// handle, so that a probe goes from the entry straight to the seed's record.
class DerepIndex
{
public:
	struct Entry
	{
		uint32_t Key;
		uint32_t Seed;
		const byte *Handle;
	};

	uint32_t m_Slots = 0;
	Entry *m_Table = nullptr;
	uint32_t m_Mask = 0;
	unsigned m_Bits = 0;
	// Entries in use before the table grows.
	uint64_t m_MaxUsed = 0;

public:
	explicit DerepIndex(uint32_t Slots);
	~DerepIndex();
	DerepIndex(const DerepIndex &) = delete;
	DerepIndex &operator=(const DerepIndex &) = delete;

	// The handle of the seed equal to the record, whose size grows by one; or of a new
	// seed added to Seeds (IsNew set).
	const byte *FindOrAdd(DerepSeeds &Seeds, const DerepRecord &Rec, bool &IsNew);

	// Hints only, in two steps a few records apart: start fetching the home entry of
	// a hash; the record of the first seed with a matching key among the entries from
	// there on.
	void PrefetchEntry(uint64_t Hash) const
	{
		__builtin_prefetch(&m_Table[HomeOf(KeyOf(Hash))]);
	}
	void PrefetchSeed(uint64_t Hash) const;

	static uint32_t KeyOf(uint64_t Hash)
	{
		return uint32_t((Hash*0x9E3779B97F4A7C15ull) >> 32);
	}

private:
	uint32_t HomeOf(uint32_t Key) const { return Key >> (32 - m_Bits); }
	// The first of a few entries from the home of a hash's key on that holds that key,
	// if any.
	const Entry *FirstMatch(uint64_t Hash) const;
	void Resize(unsigned Bits);
};

// The plain index: Slots entries, each a seed index or UINT_MAX.
class DerepIndexPlain
{
public:
	uint32_t m_Slots = 0;
	uint32_t *m_Table = nullptr;

public:
	explicit DerepIndexPlain(uint32_t Slots);
	~DerepIndexPlain();
	DerepIndexPlain(const DerepIndexPlain &) = delete;
	DerepIndexPlain &operator=(const DerepIndexPlain &) = delete;

	const byte *FindOrAdd(DerepSeeds &Seeds, const DerepRecord &Rec, bool &IsNew);
};
