#pragma once

// The chimera-hit record of one query: the query and its two parents, the three-way
// alignment rows, the identities, the crossover segment, the divergence, the score
// and the votes. A plain value that owns its strings, so a caller keeping the best of
// several pairs copies the winner.

#include <climits>
#include <string>

struct ChimeHit
{
	std::string QLabel;
	// ALabel matches the left part of the query, BLabel the right part.
	std::string ALabel;
	std::string BLabel;
	// The three gapped rows, all of one length.
	std::string Q3;
	std::string A3;
	std::string B3;

	// Identities in percent.
	double IdQT = -1.0;
	double IdQA = -1.0;
	double IdQB = -1.0;
	double IdQM = -1.0;
	double IdAB = -1.0;

	unsigned ColXLo = UINT_MAX;
	unsigned ColXHi = UINT_MAX;

	double Div = -1.0;
	// -1.0: no pair scored; 0.0: a single parent.
	double Score = -1.0;

	unsigned LY = UINT_MAX;
	unsigned LN = UINT_MAX;
	unsigned LA = UINT_MAX;
	unsigned RY = UINT_MAX;
	unsigned RN = UINT_MAX;
	unsigned RA = UINT_MAX;

	// Empty strings, every double -1.0, every count and column UINT_MAX.
	void Reset();

	// Score >= --minh, Div >= --mindiv, LY >= --mindiffs and RY >= --mindiffs.
	bool IsChimeric() const;
};
