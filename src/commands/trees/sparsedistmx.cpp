/*
 * Reads a sparse distance file into a symmetric store of item pairs. The file holds a #SparseDist
 * line, N=, N numbered labels, then distance lines between #StartDists and #EndDists. Lines are
 * buffered in PendingPairs, sorted by pair with the last line of a repeated pair kept, and stored
 * in m_Pairs sorted by (i, j), smaller index first; FindPair searches that array by bisection.
 * SetDist changes a stored pair in place and keeps new pairs in m_NewPairs. BuildRows merges those
 * in and lays out each item's partners and distances for GetRowDist, so GetDist sees a new pair at
 * once, but GetRowDist sees it only after BuildRows.
 */
#include "commands/trees/sparsedistmx.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/myutils.h"

namespace
{

// A distance line as read: the pair key (smaller index in the high word), the
// line's place among the distance lines, and the distance. Sorting by key, then place,
// puts the line that wins (the last) at the end of each run of equal keys.
struct PendingPair
{
	uint64_t m_Key;
	uint32_t m_Place;
	float m_Dist;
};

// Distance lines in fixed blocks, so that a growing file never holds two copies of
// what it has read (a doubling array would, at every move).
class PendingPairs
{
public:
	std::vector<PendingPair *> m_Blocks;
	std::vector<uint32_t> m_BlockLens;
	uint64_t m_Count = 0;

	~PendingPairs()
	{
		for (PendingPair *b : m_Blocks)
			myfree(b);
	}

	void Add(uint64_t Key, uint32_t Place, float d)
	{
		// A block is opened when the last one is full. Block k holds GetBlockSize(k) entries:
		// 1024, 2048 and so on up to 524288 for blocks 0 to 9, then 1048576 each.
		if (m_Blocks.empty() || m_BlockLens.back() == GetBlockSize(m_Blocks.size() - 1))
		{
			m_Blocks.push_back(myalloc<PendingPair>(GetBlockSize(m_Blocks.size()), ALLOC_sdmx));
			m_BlockLens.push_back(0);
		}
		PendingPair &p = m_Blocks.back()[m_BlockLens.back()++];
		p.m_Key = Key;
		p.m_Place = Place;
		p.m_Dist = d;
		++m_Count;
	}

	// Small files take small blocks; big ones 16 MB blocks.
	static uint32_t GetBlockSize(size_t BlockIndex)
	{
		return BlockIndex >= 10 ? (1u << 20) : (1024u << BlockIndex);
	}

	// Sorted pairs, the last line of each pair kept; the blocks are released as they
	// are moved, so at most one block is held twice.
	SparsePair *Finish(uint64_t &PairCount)
	{
		PendingPair *All = myalloc<PendingPair>(m_Count, ALLOC_sdmx);
		uint64_t n = 0;
		for (size_t b = 0; b < m_Blocks.size(); ++b)
		{
			memcpy(All + n, m_Blocks[b], m_BlockLens[b]*sizeof(PendingPair));
			n += m_BlockLens[b];
			myfree(m_Blocks[b]);
			m_Blocks[b] = nullptr;
		}
		m_Blocks.clear();
		m_BlockLens.clear();
		asserta(n == m_Count);
		// Places are all distinct, so the sort needs no stability: m_Place decides every tie
		// between equal keys.
		std::sort(All, All + n, [](const PendingPair &a, const PendingPair &b)
		  { return a.m_Key < b.m_Key || (a.m_Key == b.m_Key && a.m_Place < b.m_Place); });

		// The first pass counts distinct keys so the output can be sized exactly; the second
		// copies the last entry of each run. Example: keys 5, 5, 7 with places 0, 3, 1 sort to
		// 5@0, 5@3, 7@1, and 5@3 and 7@1 are kept.
		uint64_t Unique = 0;
		for (uint64_t k = 0; k < n; ++k)
			if (k + 1 == n || All[k + 1].m_Key != All[k].m_Key)
				++Unique;
		SparsePair *Pairs = myalloc<SparsePair>(Unique, ALLOC_sdmx);
		uint64_t u = 0;
		for (uint64_t k = 0; k < n; ++k)
			if (k + 1 == n || All[k + 1].m_Key != All[k].m_Key)
			{
				// The high word is the smaller index, so Pairs come out sorted by (m_i, m_j).
				Pairs[u].m_i = uint32_t(All[k].m_Key >> 32);
				Pairs[u].m_j = uint32_t(All[k].m_Key);
				Pairs[u].m_Dist = All[k].m_Dist;
				++u;
			}
		myfree(All);
		m_Count = 0;
		PairCount = Unique;
		return Pairs;
	}
};

// True for a non-empty run of ASCII digits only.
bool IsDigits(const char *s, size_t n)
{
	if (n == 0)
		return false;
	for (size_t k = 0; k < n; ++k)
		if (s[k] < '0' || s[k] > '9')
			return false;
	return true;
}

// Decimal digits only; false when the value is not below Limit.
bool ParseIndex(const char *s, size_t n, uint64_t Limit, unsigned &Value)
{
	uint64_t v = 0;
	for (size_t k = 0; k < n; ++k)
	{
		v = v*10 + unsigned(s[k] - '0');
		if (v >= Limit)
			return false;
	}
	Value = unsigned(v);
	return true;
}

// A decimal number filling the whole field, finite and within float range.
bool ParseDist(const char *s, size_t n, float &d)
{
	if (n == 0)
		return false;
	for (size_t k = 0; k < n; ++k)
		if (!(isdigit((unsigned char) s[k]) || s[k] == '.' || s[k] == '-' || s[k] == '+' ||
		  s[k] == 'e' || s[k] == 'E'))
			return false;
	std::string Field(s, n);
	char *End = nullptr;
	const double v = strtod(Field.c_str(), &End);
	if (End != Field.c_str() + n)
		return false;
	if (!(std::fabs(v) <= FLT_MAX))
		return false;
	d = float(v);
	return true;
}

struct FieldSpan
{
	const char *m_Start;
	size_t m_Len;
};

// Fields separated by white space, as Split with separator 0 makes them; at most
// MaxFields are kept, the return value counts them all.
unsigned SplitSpans(const std::string &Line, FieldSpan *Spans, unsigned MaxFields)
{
	unsigned n = 0;
	const char *p = Line.c_str();
	const char *End = p + Line.size();
	while (p < End)
	{
		while (p < End && isspace((unsigned char) *p))
			++p;
		if (p == End)
			break;
		const char *Start = p;
		while (p < End && !isspace((unsigned char) *p))
			++p;
		if (n < MaxFields)
		{
			Spans[n].m_Start = Start;
			Spans[n].m_Len = size_t(p - Start);
		}
		++n;
	}
	return n;
}

} // namespace

// Nulls each row pointer after freeing it, so the assert in GetRowDist catches any use before the
// next BuildRows.
void SparseDistMx::FreeRows()
{
	myfree(m_ColBlock);
	myfree(m_DistBlock);
	myfree(m_RowCols);
	myfree(m_RowDists);
	myfree(m_RowLens);
	m_ColBlock = nullptr;
	m_DistBlock = nullptr;
	m_RowCols = nullptr;
	m_RowDists = nullptr;
	m_RowLens = nullptr;
}

// With CtorOnly the members are only reset, before any have been set. Otherwise the open file and
// all buffers are released first.
void SparseDistMx::Clear(bool CtorOnly)
{
	if (!CtorOnly)
	{
		CloseStdioFile(m_File);
		FreeRows();
		myfree(m_Pairs);
	}
	m_File = nullptr;
	m_FileName.clear();
	m_Labels.clear();
	m_LabelToIndex.clear();
	m_Pairs = nullptr;
	m_PairCount = 0;
	m_NewPairs.clear();
	m_Size = 0;
	m_RowLens = nullptr;
	m_RowCols = nullptr;
	m_RowDists = nullptr;
	m_ColBlock = nullptr;
	m_DistBlock = nullptr;
}

// An unknown label stops the run.
unsigned SparseDistMx::GetIndex(const std::string &Label) const
{
	auto p = m_LabelToIndex.find(Label);
	if (p == m_LabelToIndex.end())
		Die("GetIndex(%s), not found", EchoText(Label).c_str());
	return p->second;
}

// Searches m_Pairs for exactly (i, j) in the order given, so callers pass the smaller index first.
// Pairs held only in m_NewPairs are not found here.
const SparsePair *SparseDistMx::FindPair(unsigned i, unsigned j) const
{
	const SparsePair *End = m_Pairs + m_PairCount;
	const SparsePair *p = std::lower_bound((const SparsePair *) m_Pairs, End, std::make_pair(i, j),
	  [](const SparsePair &a, const std::pair<unsigned, unsigned> &k)
	  { return a.m_i < k.first || (a.m_i == k.first && a.m_j < k.second); });
	if (p != End && p->m_i == i && p->m_j == j)
		return p;
	return nullptr;
}

void SparseDistMx::SetDist(unsigned i, unsigned j, float d)
{
	asserta(i < m_Size);
	asserta(j < m_Size);
	const unsigned a = std::min(i, j);
	const unsigned b = std::max(i, j);
	// A stored pair is changed in place, and m_Pairs stays sorted because its key does not change.
	// A new pair goes to m_NewPairs, where a later SetDist of the same pair overwrites it.
	SparsePair *p = const_cast<SparsePair *>(FindPair(a, b));
	if (p != nullptr)
		p->m_Dist = d;
	else
		m_NewPairs[std::make_pair(a, b)] = d;
}

void SparseDistMx::SetDist(const std::string &Label1, const std::string &Label2, float d)
{
	SetDist(GetIndex(Label1), GetIndex(Label2), d);
}

// The order of i and j does not matter. m_NewPairs is checked after m_Pairs, and Default is
// returned for a pair found in neither.
float SparseDistMx::GetDist(unsigned i, unsigned j, float Default) const
{
	const unsigned a = std::min(i, j);
	const unsigned b = std::max(i, j);
	const SparsePair *p = FindPair(a, b);
	if (p != nullptr)
		return p->m_Dist;
	auto q = m_NewPairs.find(std::make_pair(a, b));
	if (q != m_NewPairs.end())
		return q->second;
	return Default;
}

float SparseDistMx::GetDist(const std::string &Label1, const std::string &Label2,
  float Default) const
{
	return GetDist(GetIndex(Label1), GetIndex(Label2), Default);
}

// Uses the row layout, so it needs a BuildRows after the last SetDist to see new pairs.
float SparseDistMx::GetRowDist(unsigned i, unsigned j, float Default) const
{
	asserta(i < m_Size);
	asserta(j < m_Size);
	asserta(m_RowLens != nullptr);
	// Rows are increasing in the other item, so a search finds what a scan would.
	const unsigned *Cols = m_RowCols[i];
	const unsigned *End = Cols + m_RowLens[i];
	const unsigned *p = std::lower_bound(Cols, End, j);
	if (p != End && *p == j)
		return m_RowDists[i][p - Cols];
	return Default;
}

// Merges in one pass, placing each new pair after every stored pair that sorts before it. SetDist
// adds a pair only when FindPair did not find it, so no new pair repeats a stored one, and the
// result has exactly m_PairCount plus the new count.
void SparseDistMx::MergeNewPairs()
{
	if (m_NewPairs.empty())
		return;
	const uint64_t n = m_PairCount + m_NewPairs.size();
	SparsePair *Merged = myalloc<SparsePair>(n, ALLOC_sdmx);
	uint64_t k = 0;
	uint64_t Old = 0;
	for (const auto &q : m_NewPairs)
	{
		const unsigned i = q.first.first;
		const unsigned j = q.first.second;
		while (Old < m_PairCount && (m_Pairs[Old].m_i < i ||
		  (m_Pairs[Old].m_i == i && m_Pairs[Old].m_j < j)))
			Merged[k++] = m_Pairs[Old++];
		Merged[k].m_i = i;
		Merged[k].m_j = j;
		Merged[k].m_Dist = q.second;
		++k;
	}
	while (Old < m_PairCount)
		Merged[k++] = m_Pairs[Old++];
	asserta(k == n);
	myfree(m_Pairs);
	m_Pairs = Merged;
	m_PairCount = n;
	m_NewPairs.clear();
}

// Runs in three passes. It counts each item's pairs, with a pair adding one to both its items,
// then splits m_ColBlock and m_DistBlock into rows at running offsets, then fills the rows.
// Example: pairs (0,1) and (1,2) give lengths 1, 2, 1 and offsets 0, 1, 3, and row 1 holds partner
// 0 then partner 2.
void SparseDistMx::BuildRows()
{
	FreeRows();
	MergeNewPairs();

	const unsigned N = m_Size;
	m_RowLens = myalloc<unsigned>(N, ALLOC_sdmx);
	m_RowCols = myalloc<unsigned *>(N, ALLOC_sdmx);
	m_RowDists = myalloc<float *>(N, ALLOC_sdmx);
	if (N > 0)
		memset(m_RowLens, 0, N*sizeof(unsigned));

	// A row holds at most N - 1 other items plus a counted self pair, so its length
	// fits 32 bits; the total is taken in 64.
	for (uint64_t k = 0; k < m_PairCount; ++k)
	{
		const SparsePair &p = m_Pairs[k];
		asserta(p.m_i < N && p.m_j < N);
		++m_RowLens[p.m_i];
		++m_RowLens[p.m_j];
	}
	uint64_t Total = 0;
	for (unsigned r = 0; r < N; ++r)
		Total += m_RowLens[r];
	m_ColBlock = myalloc<unsigned>(Total, ALLOC_sdmx);
	m_DistBlock = myalloc<float>(Total, ALLOC_sdmx);
	uint64_t Offset = 0;
	for (unsigned r = 0; r < N; ++r)
	{
		m_RowCols[r] = m_ColBlock + Offset;
		m_RowDists[r] = m_DistBlock + Offset;
		Offset += m_RowLens[r];
	}

	// RowPos[r] is the next free place in row r.
	unsigned *RowPos = myalloc<unsigned>(N, ALLOC_sdmx);
	if (N > 0)
		memset(RowPos, 0, N*sizeof(unsigned));
	for (uint64_t k = 0; k < m_PairCount; ++k)
	{
		const unsigned i = m_Pairs[k].m_i;
		const unsigned j = m_Pairs[k].m_j;
		const float d = m_Pairs[k].m_Dist;
		asserta(i < N);
		asserta(j < N);
		// Both positions are taken before either counter moves: a pair of an item
		// with itself fills one place and is caught below.
		const unsigned Posi = RowPos[i];
		const unsigned Posj = RowPos[j];
		asserta(Posi < m_RowLens[i]);
		asserta(Posj < m_RowLens[j]);
		m_RowCols[i][Posi] = j;
		m_RowDists[i][Posi] = d;
		m_RowCols[j][Posj] = i;
		m_RowDists[j][Posj] = d;
		RowPos[i] = Posi + 1;
		RowPos[j] = Posj + 1;
	}
	for (unsigned i = 0; i < N; ++i)
		asserta(RowPos[i] == m_RowLens[i]);
	myfree(RowPos);
}

// Needs BuildRows. Each row entry must be matched by the same distance in the partner's row; a
// missing entry reads as FLT_MAX.
void SparseDistMx::AssertSymmetric() const
{
	const unsigned N = m_Size;
	asserta(m_RowLens != nullptr);
	for (unsigned i = 0; i < N; ++i)
	{
		ProgressStep(i, N, "AssertSymmetric()");
		for (unsigned k = 0; k < m_RowLens[i]; ++k)
		{
			const unsigned j = m_RowCols[i][k];
			const float d = m_RowDists[i][k];
			const float d2 = GetRowDist(j, i, FLT_MAX);
			if (d != d2)
			{
				Log("\n");
				Log("i=%u >%s\n", i, m_Labels[i].c_str());
				Log("j=%u >%s\n", j, m_Labels[j].c_str());
				Log("d=%.1f d2=%.1f\n", d, d2);
				Die("AssertSymmetric");
			}
		}
	}
}

// An item's size is its row length, the number of distances that name it.
void SparseDistMx::LogMe() const
{
	asserta(m_RowLens != nullptr);
	Log("\n");
	Log("%u labels\n", m_Size);
	Log("Index   Size  Label\n");
	Log("-----  -----  -----\n");
	for (unsigned i = 0; i < m_Size; ++i)
		Log("%5u  %5u  %s\n", i, m_RowLens[i], m_Labels[i].c_str());
}

// Reads, in order, the #SparseDist line, N=, N label lines, #StartDists, the distance lines and
// #EndDists. Any other shape stops the run with the line number, and so does end of file before
// #EndDists. Labels must be unique, and each label line's index must equal its position.
void SparseDistMx::FromFile(const std::string &FileName)
{
	Clear(false);
	m_FileName = FileName;
	m_File = OpenStdioFile(FileName);
	const char *FN = m_FileName.c_str();

	std::string Line;
	unsigned LineNr = 0;
	// NextLine never returns at end of file, so every read in this function has a line.
	auto NextLine = [&]()
	{
		if (LineNr == UINT_MAX)
			Die("%s: too many lines", FN);
		++LineNr;
		if (!ReadLineStdioFile(m_File, Line))
			Die("%s: unexpected end-of-file (line %u)", FN, LineNr);
	};

	NextLine();
	if (Line != "#SparseDist")
		Die("%s: not .sd file (line %u)", FN, LineNr);

	NextLine();
	std::vector<std::string> Fields;
	Split(Line, Fields, '=');
	unsigned N = 0;
	// The UINT_MAX limit of ParseIndex keeps N at or below UINT_MAX - 1.
	if (Fields.size() != 2 || Fields[0] != "N" ||
	  !IsDigits(Fields[1].c_str(), Fields[1].size()) ||
	  !ParseIndex(Fields[1].c_str(), Fields[1].size(), UINT_MAX, N))
		Die("%s: expected N=, got: %s (line %u)", FN, EchoText(Line).c_str(), LineNr);

	// Labels grow as their lines come: a large N in a short file costs nothing.
	for (unsigned k = 0; k < N; ++k)
	{
		ProgressStep(k, N, "Reading labels");
		NextLine();
		// A label line is split at any white space and must give exactly two fields, so a label
		// cannot hold a blank.
		Split(Line, Fields, 0);
		unsigned Index = UINT_MAX;
		if (Fields.size() != 2 || !IsDigits(Fields[0].c_str(), Fields[0].size()) ||
		  !ParseIndex(Fields[0].c_str(), Fields[0].size(), uint64_t(k) + 1, Index) ||
		  Index != k)
			Die("%s: expected %u<TAB>Label, got: %s (line %u)", FN, k, EchoText(Line).c_str(), LineNr);
		const std::string &Label = Fields[1];
		if (m_LabelToIndex.find(Label) != m_LabelToIndex.end())
			Die("%s: duplicate label %s (line %u)", FN, EchoText(Label).c_str(), LineNr);
		m_LabelToIndex[Label] = k;
		m_Labels.push_back(Label);
	}
	m_Size = N;

	NextLine();
	if (Line != "#StartDists")
		Die("%s: expected #StartDists, got: %s (line %u)", FN, EchoText(Line).c_str(), LineNr);

	PendingPairs Pending;
	unsigned Counter = 1;
	for (;;)
	{
		NextLine();
		if (Line == "#EndDists")
			break;
		FieldSpan Spans[3];
		// SplitSpans counts every field, so a line with more than three fields fails here too.
		if (SplitSpans(Line, Spans, 3) != 3)
			Die("%s: expected Dist<TAB>Label1<TAB>Label2, got: %s (line %u)", FN, EchoText(Line).c_str(),
			  LineNr);
		unsigned Idx[2];
		for (unsigned f = 0; f < 2; ++f)
		{
			const std::string Field(Spans[f].m_Start, Spans[f].m_Len);
			if (!IsDigits(Spans[f].m_Start, Spans[f].m_Len))
				Die("%s: index %s is not a decimal number, got: %s (line %u)", FN,
				  EchoText(Field).c_str(), EchoText(Line).c_str(), LineNr);
			if (!ParseIndex(Spans[f].m_Start, Spans[f].m_Len, N, Idx[f]))
				Die("%s: index %s not below N=%u, got: %s (line %u)", FN, EchoText(Field).c_str(), N,
				  EchoText(Line).c_str(), LineNr);
		}
		// Self distances are refused, so every pair read from the file has a < b.
		if (Idx[0] == Idx[1])
			Die("%s: self distance, got: %s (line %u)", FN, EchoText(Line).c_str(), LineNr);
		float d = 0;
		if (!ParseDist(Spans[2].m_Start, Spans[2].m_Len, d))
			Die("%s: distance %s is not a finite decimal number within float range, got: %s (line %u)",
			  FN, EchoText(Spans[2].m_Start, Spans[2].m_Len).c_str(), EchoText(Line).c_str(), LineNr);

		const unsigned a = std::min(Idx[0], Idx[1]);
		const unsigned b = std::max(Idx[0], Idx[1]);
		// Counter - 1 lines before this one: the place that orders repeated pairs.
		Pending.Add((uint64_t(a) << 32) | b, Counter - 1, d);
		// Counter runs one ahead of the lines added, so the final progress line shows the count
		// plus one.
		if (Counter == UINT_MAX)
			Die("%s: too many distance lines (line %u)", FN, LineNr);
		++Counter;
		if (Counter%1000 == 0)
			Progress("Reading dists %u\r", Counter);
	}
	Progress("Reading dists %u\n", Counter);
	CloseStdioFile(m_File);
	m_File = nullptr;

	// Repeated pairs collapse here to their last line.
	m_Pairs = Pending.Finish(m_PairCount);
	Progress("Build rows\n");
	BuildRows();
	Progress("Done\n");
}
