#pragma once

// Distances between some pairs of N labelled items, most pairs having none. Each pair
// is held once, smaller index first; once the pairs are in, BuildRows makes one row per
// item listing (other item, distance) in increasing order of the other item. Content
// comes from a "#SparseDist" (.sd) text file.

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct SparsePair
{
	uint32_t m_i;
	uint32_t m_j;
	float m_Dist;
};

class SparseDistMx
{
public:
	std::vector<std::string> m_Labels;
	std::unordered_map<std::string, unsigned> m_LabelToIndex;
	unsigned m_Size = 0;

	// The pair map in two parts that never share a pair: a sorted array (i, then j,
	// each pair once, i <= j), and the pairs first set after that array was made.
	// BuildRows folds the second into the first.
	SparsePair *m_Pairs = nullptr;
	uint64_t m_PairCount = 0;
	std::map<std::pair<unsigned, unsigned>, float> m_NewPairs;

	// Rows: m_RowLens[r] entries at m_RowCols[r] and m_RowDists[r], which point into
	// two blocks holding every row in index order.
	unsigned *m_RowLens = nullptr;
	unsigned **m_RowCols = nullptr;
	float **m_RowDists = nullptr;
	unsigned *m_ColBlock = nullptr;
	float *m_DistBlock = nullptr;

	FILE *m_File = nullptr;
	std::string m_FileName;

public:
	SparseDistMx() { Clear(true); }
	~SparseDistMx() { Clear(false); }
	SparseDistMx(const SparseDistMx &) = delete;
	SparseDistMx &operator=(const SparseDistMx &) = delete;

	void Clear(bool CtorOnly = false);
	void FromFile(const std::string &FileName);

	unsigned GetSize() const { return m_Size; }
	unsigned GetIndex(const std::string &Label) const;
	uint64_t GetPairCount() const { return m_PairCount + m_NewPairs.size(); }

	void SetDist(unsigned i, unsigned j, float d);
	void SetDist(const std::string &Label1, const std::string &Label2, float d);
	float GetDist(unsigned i, unsigned j, float Default) const;
	float GetDist(const std::string &Label1, const std::string &Label2, float Default) const;
	float GetRowDist(unsigned i, unsigned j, float Default) const;

	void BuildRows();
	void AssertSymmetric() const;
	void LogMe() const;

private:
	void FreeRows();
	void MergeNewPairs();
	const SparsePair *FindPair(unsigned i, unsigned j) const;
};
