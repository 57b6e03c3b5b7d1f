/*
 * Holds two linear-probing hash sets, each with a power-of-two table that doubles once it is more
 * than half full. LabelSet interns byte strings: each one is appended with a zero byte to m_Pool,
 * m_Offsets records where the next starts, and ids are dense in insertion order. A slot keeps the
 * high 32 hash bits as a tag, with Id+1 in the low 32 bits. A filter of four bits per slot lets
 * Find reject most absent labels without probing. KeySet stores 64-bit keys directly, with
 * UINT64_MAX marking an empty slot.
 */
#include "commands/labelset.h"

#include "runtime/myutils.h"

namespace
{

// KeySet takes its slot index from the low bits of Mix(Key), so keys that differ only in high bits
// still land apart.
inline uint64_t Mix(uint64_t h)
{
	h ^= h >> 33;
	h *= 0xff51afd7ed558ccdULL;
	h ^= h >> 33;
	h *= 0xc4ceb9fe1a85ec53ULL;
	h ^= h >> 33;
	return h;
}

// The filter bit comes from bit 24 upward, not from the low bits that pick the slot.
inline size_t FilterBit(uint64_t h, size_t FilterMask)
{
	return size_t(h >> 24) & FilterMask;
}

} // namespace

uint64_t HashBytes(const char *s, size_t n)
{
	// The length is folded into the seed because the tail is zero-padded: "ab" and "ab" followed
	// by a zero byte pack the same tail word and differ only by n.
	uint64_t h = 0x9e3779b97f4a7c15ULL ^ n;
	size_t i = 0;
	// Whole words are read in host byte order and the tail is packed little-endian. The tail word
	// is mixed in even when it is empty, for example when n is 0 or 16.
	for (; i + 8 <= n; i += 8)
	{
		uint64_t w;
		memcpy(&w, s + i, 8);
		h = (h ^ w)*0x100000001b3ULL;
		h ^= h >> 29;
	}
	uint64_t w = 0;
	for (size_t k = 0; i + k < n; ++k)
		w |= uint64_t((unsigned char) s[i + k]) << (8*k);
	h = (h ^ w)*0x100000001b3ULL;
	return Mix(h);
}

LabelSet::LabelSet()
{
	// m_Offsets holds one entry more than there are labels; the first label starts at 0.
	m_Offsets.push_back(0);
	m_Slots.assign(1024, 0);
	// 1024 slots with 4 filter bits each need 4096 bits, which is 64 words.
	m_Filter.assign(1024*4/64, 0);
}

uint32_t LabelSet::Find(const char *s, size_t n) const
{
	const uint64_t h = HashBytes(s, n);
	const size_t Bit = FilterBit(h, m_Filter.size()*64 - 1);
	// Add sets the bit for every stored label and nothing clears it, so a clear bit proves
	// absence. A set bit may belong to another label, so probing follows.
	if ((m_Filter[Bit/64] & (uint64_t(1) << (Bit%64))) == 0)
		return UINT32_MAX;
	const uint64_t Tag = h & 0xffffffff00000000ULL;
	const size_t Mask = m_Slots.size() - 1;
	// The probe ends at an empty slot, and one always exists because the load never exceeds one
	// half.
	for (size_t k = size_t(h) & Mask; ; k = (k + 1) & Mask)
	{
		const uint64_t v = m_Slots[k];
		if (v == 0)
			return UINT32_MAX;
		// Comparing the tag first skips the string compare for most other labels sharing the probe
		// run.
		if ((v & 0xffffffff00000000ULL) == Tag)
		{
			// A slot's low 32 bits hold Id+1, which keeps a used slot nonzero even for Id 0.
			const uint32_t Id = uint32_t(v) - 1;
			if (GetLength(Id) == n && memcmp(GetLabel(Id), s, n) == 0)
				return Id;
		}
	}
}

uint32_t LabelSet::Add(const char *s, size_t n, bool &IsNew)
{
	const uint64_t h = HashBytes(s, n);
	const uint64_t Tag = h & 0xffffffff00000000ULL;
	const size_t Mask = m_Slots.size() - 1;
	size_t k = size_t(h) & Mask;
	for (;; k = (k + 1) & Mask)
	{
		const uint64_t v = m_Slots[k];
		if (v == 0)
			break;
		if ((v & 0xffffffff00000000ULL) == Tag)
		{
			const uint32_t Id = uint32_t(v) - 1;
			if (GetLength(Id) == n && memcmp(GetLabel(Id), s, n) == 0)
			{
				IsNew = false;
				return Id;
			}
		}
	}
	// On leaving the loop, k is the first empty slot of the run, where the new label goes.
	const uint32_t Id = GetCount();
	// Ids are stored plus one in 32 bits.
	if (Id >= UINT32_MAX - 1)
		Die("Too many distinct labels (%u)", Id);
	m_Pool.insert(m_Pool.end(), s, s + n);
	m_Pool.push_back(0);
	m_Offsets.push_back(m_Pool.size());
	m_Slots[k] = Tag | (uint64_t(Id) + 1);
	const size_t Bit = FilterBit(h, m_Filter.size()*64 - 1);
	m_Filter[Bit/64] |= uint64_t(1) << (Bit%64);
	IsNew = true;
	// Load at most one half keeps probe runs short.
	if (uint64_t(GetCount())*2 > m_Slots.size())
		Grow();
	return Id;
}

void LabelSet::Grow()
{
	// Slots keep only the high hash bits, so each label is hashed again from the pool. The filter
	// is rebuilt because its bit positions depend on its size. Ids do not change.
	const size_t NewSize = m_Slots.size()*2;
	std::vector<uint64_t> Slots(NewSize, 0);
	std::vector<uint64_t> Filter(NewSize*4/64, 0);
	const size_t FilterMask = Filter.size()*64 - 1;
	const size_t Mask = NewSize - 1;
	for (uint32_t Id = 0; Id < GetCount(); ++Id)
	{
		const uint64_t h = HashBytes(GetLabel(Id), GetLength(Id));
		size_t k = size_t(h) & Mask;
		while (Slots[k] != 0)
			k = (k + 1) & Mask;
		Slots[k] = (h & 0xffffffff00000000ULL) | (uint64_t(Id) + 1);
		const size_t Bit = FilterBit(h, FilterMask);
		Filter[Bit/64] |= uint64_t(1) << (Bit%64);
	}
	m_Slots.swap(Slots);
	m_Filter.swap(Filter);
}

KeySet::KeySet()
{
	// UINT64_MAX marks an empty slot, so it cannot be stored as a key.
	m_Slots.assign(1024, UINT64_MAX);
}

bool KeySet::Insert(uint64_t Key)
{
	asserta(Key != UINT64_MAX);
	const size_t Mask = m_Slots.size() - 1;
	for (size_t k = size_t(Mix(Key)) & Mask; ; k = (k + 1) & Mask)
	{
		// A duplicate key leaves the set unchanged and returns false.
		if (m_Slots[k] == Key)
			return false;
		if (m_Slots[k] == UINT64_MAX)
		{
			m_Slots[k] = Key;
			++m_Count;
			if (m_Count*2 > m_Slots.size())
				Grow();
			return true;
		}
	}
}

bool KeySet::Contains(uint64_t Key) const
{
	const size_t Mask = m_Slots.size() - 1;
	for (size_t k = size_t(Mix(Key)) & Mask; ; k = (k + 1) & Mask)
	{
		if (m_Slots[k] == Key)
			return true;
		if (m_Slots[k] == UINT64_MAX)
			return false;
	}
}

void KeySet::Grow()
{
	std::vector<uint64_t> Old;
	Old.swap(m_Slots);
	m_Slots.assign(Old.size()*2, UINT64_MAX);
	const size_t Mask = m_Slots.size() - 1;
	// Every stored key is re-placed by its Mix value under the doubled mask; empty markers are
	// skipped.
	for (uint64_t Key : Old)
	{
		if (Key == UINT64_MAX)
			continue;
		size_t k = size_t(Mix(Key)) & Mask;
		while (m_Slots[k] != UINT64_MAX)
			k = (k + 1) & Mask;
		m_Slots[k] = Key;
	}
}
