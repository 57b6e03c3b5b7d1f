#include "runtime/lewords.h"

#include <cstring>

#include "runtime/stdiofile.h"

namespace
{

// Words encoded per write call.
const size_t WRITE_CHUNK_VALUES = 4096;
const size_t WRITE_PIECE_BYTES = size_t(1) << 28;

} // namespace

void DecodeU32Array(uint32_t *v, size_t n)
{
	for (size_t i = 0; i < n; ++i)
	{
		unsigned char b[4];
		memcpy(b, &v[i], 4);
		v[i] = GetU32(b);
	}
}

void WriteU32sEncoded(FILE *f, const uint32_t *Values, size_t n)
{
	unsigned char Buffer[4*WRITE_CHUNK_VALUES];
	while (n > 0)
	{
		const size_t m = (n < WRITE_CHUNK_VALUES) ? n : WRITE_CHUNK_VALUES;
		for (size_t i = 0; i < m; ++i)
			PutU32(Buffer + 4*i, Values[i]);
		WriteStdioFile(f, Buffer, unsigned(4*m));
		Values += m;
		n -= m;
	}
}

void WriteU32s(FILE *f, const uint32_t *Values, size_t n)
{
	if (!HostIsLittleEndian())
	{
		WriteU32sEncoded(f, Values, n);
		return;
	}
	// The words are in the file's byte order already: they go out as they lie, in
	// calls of at most WRITE_PIECE_BYTES (one write call takes a 32-bit byte count).
	const unsigned char *Bytes = (const unsigned char *) Values;
	size_t Left = 4*n;
	while (Left > 0)
	{
		const size_t m = (Left < WRITE_PIECE_BYTES) ? Left : WRITE_PIECE_BYTES;
		WriteStdioFile(f, Bytes, unsigned(m));
		Bytes += m;
		Left -= m;
	}
}

void WriteU32(FILE *f, uint32_t Value)
{
	WriteU32s(f, &Value, 1);
}

void ReadU32s(FILE *f, uint32_t *v, size_t n, size_t PieceBytes)
{
	unsigned char *Bytes = (unsigned char *) v;
	size_t Left = 4*n;
	while (Left > 0)
	{
		const size_t m = (Left < PieceBytes) ? Left : PieceBytes;
		ReadStdioFile(f, Bytes, unsigned(m));
		Bytes += m;
		Left -= m;
	}
	DecodeU32Array(v, n);
}

uint32_t ReadU32(FILE *f)
{
	uint32_t v;
	ReadU32s(f, &v, 1);
	return v;
}
