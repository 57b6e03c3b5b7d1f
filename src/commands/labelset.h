#pragma once

// Hashed sets of labels and of 64-bit keys, for the commands that look up millions of
// labels or label pairs (the benchmarks and --getseqs). Labels are byte strings with
// their length (they may hold any byte); each distinct label gets the next id, from 0.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

uint64_t HashBytes(const char *s, size_t n);

class LabelSet
{
public:
	// Label i is m_Pool[m_Offsets[i] .. m_Offsets[i+1]), followed by a zero byte.
	std::vector<char> m_Pool;
	std::vector<uint64_t> m_Offsets;
	// Open addressing, a power of two in size: per slot the id + 1 (0 for an empty
	// slot) in the low half and the high half of the label's hash in the high half, so
	// that a probe reads one word and most mismatches end there.
	std::vector<uint64_t> m_Slots;
	// One bit per hash (four bits a slot, so an eighth of the table's bytes): a label
	// whose bit is clear is not in the set. Most misses end here, in a block small
	// enough to stay in cache when the table does not.
	std::vector<uint64_t> m_Filter;

	LabelSet();

	uint32_t GetCount() const { return uint32_t(m_Offsets.size() - 1); }
	// The id of the label, or UINT32_MAX when it is not in the set.
	uint32_t Find(const char *s, size_t n) const;
	// The id of the label, added when new; IsNew tells which.
	uint32_t Add(const char *s, size_t n, bool &IsNew);
	uint32_t Add(const std::string &s) { bool IsNew; return Add(s.data(), s.size(), IsNew); }
	const char *GetLabel(uint32_t Id) const { return m_Pool.data() + m_Offsets[Id]; }
	size_t GetLength(uint32_t Id) const { return size_t(m_Offsets[Id + 1] - m_Offsets[Id] - 1); }

private:
	void Grow();
};

// A set of 64-bit keys (a pair of 32-bit ids, say); the key UINT64_MAX is reserved.
class KeySet
{
public:
	std::vector<uint64_t> m_Slots;
	uint64_t m_Count = 0;

	KeySet();
	// Adds the key; false when it was there already.
	bool Insert(uint64_t Key);
	bool Contains(uint64_t Key) const;

private:
	void Grow();
};

inline uint64_t PairKey(uint32_t a, uint32_t b) { return (uint64_t(a) << 32) | b; }
