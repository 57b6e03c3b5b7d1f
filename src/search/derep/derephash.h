#pragma once

// The sequence hash of dereplication, in forms that give the same 64 bits.
//
// The plain form is the definition: h starts at 0 and a (32 bits) at 63689; for each
// letter c, h = h*a + toupper(c) modulo 2^64, then a = a*378551 modulo 2^32. Every
// multiplier a_k is odd, so the product of the first n, Q(n) = a_0...a_(n-1), is
// invertible modulo 2^64, and
//     h = sum over k of c_k * a_(k+1)...a_(L-1) = Q(L) * sum over k of c_k * Q(k+1)^-1.
// The fast form computes that dot product against a table of W_k = Q(k+1)^-1, so the
// multiplies no longer wait for each other. Each W_k is kept as four signed 16-bit
// digits, W_k = d0 + d1*2^16 + d2*2^32 + d3*2^48 modulo 2^64 with every digit in
// [-2^15, 2^15), so that the sum splits into four sums of letter x digit, the products
// of 16-bit multiply-adds. It is tested against the plain form.

#include <cstdint>
#include <cstring>

#include "runtime/myutils.h"
#include "seq/alpha.h"

const uint64_t DEREP_HASH_A0 = 63689;
const uint32_t DEREP_HASH_B = 378551;

// toupper of the C locale, without a call or a locale.
inline unsigned DerepUpper(byte c)
{
	return unsigned(c) - (byte(c - 'a') < 26 ? 32u : 0u);
}

inline uint64_t DerepHashPlain(const byte *Seq, unsigned L)
{
	uint64_t h = 0;
	uint32_t a = uint32_t(DEREP_HASH_A0);
	for (unsigned k = 0; k < L; ++k)
	{
		h = h*uint64_t(a) + DerepUpper(Seq[k]);
		a *= DEREP_HASH_B;
	}
	return h;
}

// The hash of exact mode for a record of L letters, all ACGT, from its packed letters
// ((L + 3)/4 bytes, unused bits zero, as DerepPack gives them): a multiply-xorshift
// over eight bytes at a time, the length mixed in first. Exact mode only needs equal
// letters (case aside) to give equal hashes: a record that is all ACGT can equal only
// another one, and then their packed bytes are equal; other records take the
// letter-by-letter hash. A quarter of the bytes to read, and no letters to fold.
inline uint64_t DerepHashPacked(const byte *Packed, unsigned L)
{
	const uint64_t M = 0xff51afd7ed558ccdull;
	uint64_t h = (uint64_t(L) + 1)*0x9E3779B97F4A7C15ull;
	const size_t Bytes = (size_t(L) + 3)/4;
	size_t i = 0;
	for (; i + 8 <= Bytes; i += 8)
	{
		uint64_t w;
		memcpy(&w, Packed + i, 8);
		h = (h ^ w)*M;
		h ^= h >> 32;
	}
	if (i < Bytes)
	{
		uint64_t w = 0;
		memcpy(&w, Packed + i, Bytes - i);
		h = (h ^ w)*M;
		h ^= h >> 32;
	}
	h ^= h >> 33;
	h *= 0xc4ceb9fe1a85ec53ull;
	h ^= h >> 33;
	return h;
}

// The bit of a bit-hash table of Slots bytes (8 x Slots bits) that hash h sets.
// Computed in 64 bits for every Slots.
inline uint64_t DerepBitIndex(uint64_t h, uint32_t Slots)
{
	return h % (8*uint64_t(Slots));
}

// The home slot of h in a table of Slots entries probed linearly.
inline uint64_t DerepSlotIndex(uint64_t h, uint32_t Slots)
{
	return h % uint64_t(Slots);
}

// Inverse of an odd x modulo 2^64 by Newton's iteration: x*x = 1 modulo 8 for odd x,
// and each step doubles the number of correct low bits (3, 6, 12, 24, 48, 96).
inline uint64_t DerepInverse64(uint64_t x)
{
	uint64_t y = x;
	for (int i = 0; i < 5; ++i)
		y *= 2 - x*y;
	return y;
}

// Sum over k < L of toupper(Seq[k]) * W_k modulo 2^64 from the digit tables (each
// readable, and zero, up to 16 entries past L), with 256-bit vectors; only where
// DerepHaveAvx2() says so. Without them the plain loop is as fast as a scalar dot
// product (one multiply a letter either way), so there is no other form.
uint64_t DerepDotAvx2(const byte *Seq, unsigned L, const int16_t *const Digits[4]);
bool DerepHaveAvx2();

// The balanced base-2^16 digits of x: d[j] in [-2^15, 2^15) and x = sum of d[j]*2^(16j)
// modulo 2^64 (the carry out of the top digit is dropped).
inline void DerepDigits16(uint64_t x, int16_t d[4])
{
	for (unsigned j = 0; j < 4; ++j)
	{
		const int16_t Digit = int16_t(uint16_t(x));
		d[j] = Digit;
		x = (x - uint64_t(int64_t(Digit))) >> 16;
	}
}

class DerepHasher
{
public:
	// Tables cover sequences up to m_MaxTableLength letters; longer ones take the
	// plain loop, so the tables stay small whatever the input holds.
	unsigned m_MaxTableLength = 0;
	// Letters covered by the tables so far.
	unsigned m_TableLength = 0;
	// The digits of Q(k+1)^-1 (16 zero entries after the last), and m_Prefix[n] =
	// Q(n), all modulo 2^64.
	int16_t *m_Digits[4] = { nullptr, nullptr, nullptr, nullptr };
	uint64_t *m_Prefix = nullptr;
	// a_(m_TableLength), the next multiplier when the tables grow.
	uint32_t m_NextA = uint32_t(DEREP_HASH_A0);
	bool m_UseAvx2 = false;

public:
	// Without AVX2 (or when not allowed) every hash is the plain loop.
	explicit DerepHasher(unsigned MaxTableLength = 65536, bool AllowAvx2 = true) :
	  m_MaxTableLength(MaxTableLength), m_UseAvx2(AllowAvx2 && DerepHaveAvx2()) {}
	~DerepHasher()
	{
		for (int16_t *d : m_Digits)
			myfree(d);
		myfree(m_Prefix);
	}
	DerepHasher(const DerepHasher &) = delete;
	DerepHasher &operator=(const DerepHasher &) = delete;

	uint64_t Hash(const byte *Seq, unsigned L)
	{
		if (!m_UseAvx2)
			return DerepHashPlain(Seq, L);
		if (L == 0)
			return 0;
		if (L > m_TableLength)
		{
			if (L > m_MaxTableLength)
				return DerepHashPlain(Seq, L);
			Grow(L);
		}
		return m_Prefix[L]*DerepDotAvx2(Seq, L, m_Digits);
	}

private:
	// Extends the tables to cover at least L letters (doubling, up to the maximum).
	void Grow(unsigned L)
	{
		uint64_t NewLength = 2*uint64_t(m_TableLength);
		if (NewLength < 256)
			NewLength = 256;
		if (NewLength < L)
			NewLength = L;
		if (NewLength > m_MaxTableLength)
			NewLength = m_MaxTableLength;
		const unsigned n = unsigned(NewLength);
		for (int16_t *&d : m_Digits)
			d = (int16_t *) myrealloc(d, (size_t(n) + 16)*sizeof(int16_t), ALLOC_derepfull);
		m_Prefix = (uint64_t *) myrealloc(m_Prefix, (size_t(n) + 1)*sizeof(uint64_t),
		  ALLOC_derepfull);
		if (m_TableLength == 0)
			m_Prefix[0] = 1;
		uint32_t a = m_NextA;
		for (unsigned k = m_TableLength; k < n; ++k)
		{
			m_Prefix[k + 1] = m_Prefix[k]*uint64_t(a);
			int16_t d[4];
			DerepDigits16(DerepInverse64(m_Prefix[k + 1]), d);
			for (unsigned j = 0; j < 4; ++j)
				m_Digits[j][k] = d[j];
			a *= DEREP_HASH_B;
		}
		for (unsigned j = 0; j < 4; ++j)
			for (unsigned k = n; k < n + 16; ++k)
				m_Digits[j][k] = 0;
		m_NextA = a;
		m_TableLength = n;
	}
};
