#pragma once

// A high-scoring pair: an ungapped stretch of equal length in A and B, or after gapped
// extension the rectangle of a gapped local alignment.

struct HSP
{
	unsigned Loi = 0;
	unsigned Loj = 0;
	unsigned Leni = 0;
	unsigned Lenj = 0;
	float Score = 0;
	unsigned User = 0;

	unsigned GetHii() const { return Loi + Leni - 1; }
	unsigned GetHij() const { return Loj + Lenj - 1; }
	// Ends the run when Leni and Lenj differ.
	unsigned GetLength() const;
};
