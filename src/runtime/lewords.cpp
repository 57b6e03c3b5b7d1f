#include "runtime/lewords.h"

#include <cstring>

#include "runtime/stdiofile.h"

namespace
{

// Words encoded per write call.
const size_t WRITE_CHUNK_VALUES = 4096;
const size_t WRITE_PIECE_BYTES = size_t(1) << 28;

// Fn(Offset, m) over Bytes bytes in pieces of at most Piece bytes: one stdio call
// takes a 32-bit byte count.
template<class F> void ForEachPiece(size_t Bytes, size_t Piece, F Fn)
{
	for (size_t Done = 0; Done < Bytes; )
	{
		const size_t m = (Bytes - Done < Piece) ? Bytes - Done : Piece;
		Fn(Done, m);
		Done += m;
	}
}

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
	// The words are in the file's byte order already: they go out as they lie.
	const unsigned char *Bytes = (const unsigned char *) Values;
	ForEachPiece(4*n, WRITE_PIECE_BYTES, [f, Bytes](size_t Offset, size_t m)
	  {
		WriteStdioFile(f, Bytes + Offset, unsigned(m));
	  });
}

void WriteU32(FILE *f, uint32_t Value)
{
	WriteU32s(f, &Value, 1);
}

void ReadU32s(FILE *f, uint32_t *v, size_t n, size_t PieceBytes)
{
	unsigned char *Bytes = (unsigned char *) v;
	ForEachPiece(4*n, PieceBytes, [f, Bytes](size_t Offset, size_t m)
	  {
		ReadStdioFile(f, Bytes + Offset, unsigned(m));
	  });
	DecodeU32Array(v, n);
}

uint32_t ReadU32(FILE *f)
{
	uint32_t v;
	ReadU32s(f, &v, 1);
	return v;
}
