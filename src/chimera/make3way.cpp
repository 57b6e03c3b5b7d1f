#include "chimera/make3way.h"

#include <cstdint>

#include "runtime/myutils.h"
#include "seq/seqdata.h"

#define SIZE(s) ((s).size())

static inline char Upper(byte c)
{
	return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : char(c);
}

// Adds the insert lengths of one path to Counts (LQ + 1 entries, zeroed by the caller).
// QPos < LQ is checked on every query column so that no later pass indexes past
// the query or past Counts.
static void AddInsertCounts(const std::string &Path, unsigned LQ, unsigned *Counts)
{
	unsigned QPos = 0;
	for (char c : Path)
		{
		if (c == 'M' || c == 'D')
			{
			asserta(QPos < LQ);
			++QPos;
			continue;
			}
		asserta(c == 'I');
		asserta(QPos <= LQ);
		++Counts[QPos];
		}
}

// One parent row. The letters of an insert block start at the left end of the block,
// so inserts of both parents before the same query letter share columns. IsA only
// chooses the wording of the invariants, so a failure names the row it broke in.
static void MakeParentRow(bool IsA, const std::string &Path, unsigned LQ, const byte *P,
  unsigned LP, const unsigned *InsertCounts, std::string &Row)
{
	unsigned QPos = 0;
	unsigned PPos = 0;
	unsigned is = 0;
	const unsigned &APos = PPos;
	const unsigned &BPos = PPos;
	const unsigned LA = LP;
	const unsigned LB = LP;
	for (char c : Path)
		{
		if (c == 'M' || c == 'D')
			{
			asserta(QPos < LQ);
			const unsigned isq = InsertCounts[QPos];
			if (IsA)
				asserta(is <= isq);
			else
				asserta(is <= InsertCounts[QPos]);
			Row.append(isq - is, '-');
			++QPos;
			if (c == 'M')
				{
				if (IsA)
					asserta(APos < LA);
				else
					asserta(BPos < LB);
				Row.push_back(Upper(P[PPos++]));
				}
			else
				Row.push_back('-');
			is = 0;
			continue;
			}
		asserta(c == 'I');
		if (IsA)
			asserta(APos < LA);
		else
			asserta(BPos < LB);
		Row.push_back(Upper(P[PPos++]));
		++is;
		}
	asserta(is <= InsertCounts[LQ]);
	Row.append(InsertCounts[LQ] - is, '-');
	asserta(QPos == LQ);
	if (IsA)
		asserta(APos == LA);
	else
		asserta(BPos == LB);
}

void Make3Way(const SeqData &Query, const SeqData &A, const SeqData &B,
  const std::string &PathQA, const std::string &PathQB,
  std::string &Q3, std::string &A3, std::string &B3)
{
	Q3.clear();
	A3.clear();
	B3.clear();

	const unsigned LQ = Query.L;
	const size_t CountBytes = size_t(uint64_t(LQ) + 1);
	unsigned *InsertCountsA = myalloc<unsigned>(CountBytes, ALLOC_alignchime);
	unsigned *InsertCounts = myalloc<unsigned>(CountBytes, ALLOC_alignchime);
	for (size_t i = 0; i < CountBytes; ++i)
		{
		InsertCountsA[i] = 0;
		InsertCounts[i] = 0;
		}
	AddInsertCounts(PathQA, LQ, InsertCountsA);
	AddInsertCounts(PathQB, LQ, InsertCounts);
	uint64_t ColCount = LQ;
	for (size_t i = 0; i < CountBytes; ++i)
		{
		if (InsertCountsA[i] > InsertCounts[i])
			InsertCounts[i] = InsertCountsA[i];
		ColCount += InsertCounts[i];
		}
	myfree(InsertCountsA);

	// Columns are indexed by unsigned in the scoring and the records.
	if (ColCount >= UINT_MAX)
		Die("Three-way alignment of >%s too long (%llu columns)",
		  EchoText(Query.Label == nullptr ? "" : Query.Label).c_str(), (unsigned long long) ColCount);
	Q3.reserve(size_t(ColCount));
	A3.reserve(size_t(ColCount));
	B3.reserve(size_t(ColCount));

	for (unsigned i = 0; i < LQ; ++i)
		{
		Q3.append(InsertCounts[i], '-');
		Q3.push_back(Upper(Query.Seq[i]));
		}
	Q3.append(InsertCounts[LQ], '-');

	const unsigned LA = A.L;
	const unsigned LB = B.L;
	MakeParentRow(true, PathQA, LQ, A.Seq, LA, InsertCounts, A3);
	MakeParentRow(false, PathQB, LQ, B.Seq, LB, InsertCounts, B3);
	myfree(InsertCounts);

	asserta(SIZE(Q3) == SIZE(A3));
	asserta(SIZE(Q3) == SIZE(B3));
}
