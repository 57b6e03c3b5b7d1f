#pragma once

// Protein word neighbourhoods: for every amino-acid word of k letters, the words that
// score at least T against it, so that the HSP finder (--nb) seeds on similar words as
// well as identical ones.
//
// Word codes are those of the word index and the HSP finder: the base-20 number of the
// letter codes over "ACDEFGHIKLMNPQRSTVWY", first letter most significant. The score
// of word i against word j is the float sum, position by position from the first, of
// Sub[i_p][j_p], where Sub is the 20 x 20 sub-matrix of the matrix given (indexed by
// letter byte). A list holds the codes j in increasing order, word i itself included
// when its self score reaches T, and ends with UINT_MAX.
//
// All lists of a table sit one after another in one block, so a lookup is one index
// into the starts and a walk to UINT_MAX. Every block carries the allocation id seed.

#include <cstdint>
#include <vector>

const unsigned NB_ALPHA_SIZE = 20;

// x to the power y by repeated multiplication (1 for y = 0); ends the run when the
// result does not fit in 32 bits, since callers size allocations with it.
unsigned PowU(unsigned x, unsigned y);

// The longest word length whose 20^k word codes all lie below UINT_MAX (the list
// terminator): 7.
unsigned GetMaxNeighborhoodWordLength();

// One table of neighbour lists.
class WordNeighborhoods
{
public:
	unsigned m_WordLength = 0;
	double m_T = 0;
	// Sub[a][b]: score of the a-th against the b-th letter of the letter order.
	float m_Sub[NB_ALPHA_SIZE][NB_ALPHA_SIZE] = {};
	// 20^k, 1 for k = 0.
	unsigned m_WordCount = 0;
	// m_Starts[w]: the list of word w inside m_Block.
	unsigned **m_Starts = nullptr;
	// The lists, each followed by UINT_MAX: m_EntryCount + m_WordCount values.
	unsigned *m_Block = nullptr;
	uint64_t m_EntryCount = 0;

public:
	WordNeighborhoods() {}
	~WordNeighborhoods() { Free(); }
	WordNeighborhoods(const WordNeighborhoods &) = delete;
	WordNeighborhoods &operator=(const WordNeighborhoods &) = delete;

	// Builds the table from scratch (freeing any earlier one): a counting pass over
	// the pairs j >= i (1 for j = i, 2 otherwise, the score taken as symmetric, with
	// progress "Building word neighborhoods"), one allocation for the starts and one
	// for the block, and a filling pass over every j. When the two passes disagree (a
	// matrix that is not symmetric) the run ends with "Used %u, expected %u". Plain
	// scores every pair afresh and is the reference; otherwise each word's neighbours
	// are enumerated letter by letter from prefix sums, skipping the prefixes that
	// cannot reach T. Both give the same lists: the prefix sums are the same float
	// additions in the same order, and a skip is taken only when an upper bound,
	// computed by the same additions with each remaining position's best score, is
	// below T (float addition is monotone, so no completion can exceed the bound).
	// The skip needs finite scores; a sub-matrix with an infinite or NaN entry is
	// always scored plainly.
	void Build(float **Matrix, unsigned k, double T, bool Plain = false);
	void Free();

	// Whether a table is built from these parameters (the same k and T, and a 20 x 20
	// sub-matrix with the same bits).
	bool BuiltFrom(float **Matrix, unsigned k, double T) const;

	const unsigned *GetList(unsigned Word) const;
	std::vector<unsigned> GetListVec(unsigned Word) const;
};

// The process-wide table for the HSP finder: builds it (Build, fast form) and
// publishes it through g_NeighborhoodLists and g_NeighborhoodWordLength. A call with
// the same k, T and sub-matrix as the table in place only re-publishes it. A call
// with other parameters frees the table in place and builds a new one, so list
// pointers taken from the old table become invalid: no search may run across the
// call (the search commands call it once, on the main thread, before any alignment).
// Otherwise the table lives until the process exits. k above
// GetMaxNeighborhoodWordLength ends the run.
void BuildWordNeighborhoods(float **Matrix, unsigned k, double T);

// The process-wide table, or null before the first build.
const WordNeighborhoods *GetWordNeighborhoods();

// The list of one word of the process-wide table (which must be built).
std::vector<unsigned> GetWordNeighborhood(unsigned Word);

// For tests: frees the process-wide table and, when the hook points to it, clears
// g_NeighborhoodLists and g_NeighborhoodWordLength, so that the next build starts
// afresh and other finders see no table.
void ResetWordNeighborhoods();
