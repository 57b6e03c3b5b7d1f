#pragma once

// Little-endian 32-bit words of the index files, whatever the machine's byte order:
// encoded and decoded byte by byte, written and read through the stdio layer (whose
// failures end the run there).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

inline void PutU32(unsigned char *p, uint32_t v)
{
	p[0] = (unsigned char) v;
	p[1] = (unsigned char) (v >> 8);
	p[2] = (unsigned char) (v >> 16);
	p[3] = (unsigned char) (v >> 24);
}

inline uint32_t GetU32(const unsigned char *p)
{
	return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
	  (uint32_t(p[3]) << 24);
}

// Whether the machine keeps words in the files' byte order, so that file bytes can be
// used as words where they lie.
inline bool HostIsLittleEndian()
{
	const uint32_t One = 1;
	unsigned char b[4];
	memcpy(b, &One, 4);
	return b[0] == 1;
}

inline unsigned long long ULL(uint64_t v) { return (unsigned long long) v; }

// Decodes in place n words that were read as raw file bytes.
void DecodeU32Array(uint32_t *v, size_t n);

// WriteU32s writes the words as they lie where the machine is little-endian;
// WriteU32sEncoded, the plain form, encodes every word byte by byte. The same bytes.
void WriteU32s(FILE *f, const uint32_t *Values, size_t n);
void WriteU32sEncoded(FILE *f, const uint32_t *Values, size_t n);
void WriteU32(FILE *f, uint32_t Value);

// Reads n words: the raw bytes in calls of at most PieceBytes (one read call takes a
// 32-bit byte count), then decoded in place.
const size_t LE_READ_PIECE_BYTES = size_t(1) << 28;
void ReadU32s(FILE *f, uint32_t *v, size_t n, size_t PieceBytes = LE_READ_PIECE_BYTES);
uint32_t ReadU32(FILE *f);
