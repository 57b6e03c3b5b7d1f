/*
 * Prints alignments to the log for diagnosis and finds a maximum-scoring segment of a score array.
 * Both printers walk the path column by column: the A index advances on M and D (LogAlnRowsN also
 * on S) and the B index on M and I. Each aligned pair is marked with MatchChar. LogAln breaks the
 * rows into position-labelled blocks, while LogAlnRows prints them whole.
 */
#include "align/alnprint.h"

#include "align/substmx.h"
#include "runtime/myutils.h"

#include <cstring>
#include <string>

static const unsigned LOG_ALN_BLOCK_COLS = 80;

static unsigned char UpperByte(unsigned char c)
{
	// ASCII only, so a lowercase letter matches its uppercase form in MatchChar; other bytes pass
	// unchanged.
	return (c >= 'a' && c <= 'z') ? (unsigned char) (c - 'a' + 'A') : c;
}

static char MatchChar(unsigned char a, unsigned char b)
{
	if (UpperByte(a) == UpperByte(b))
		return '|';
	// The printers are diagnostics: with no matrix set they still print.
	if (g_SubstMx != nullptr && g_SubstMx[a][b] > 0)
		return '+';
	return ' ';
}

void LogAln(const unsigned char *A, const unsigned char *B, const char *Path, bool MOnly)
{
	const unsigned ColCount = unsigned(strlen(Path));
	unsigned ColLo = 0;
	unsigned ColHi = (ColCount == 0 ? 0 : ColCount - 1);
	// With MOnly, a path without any M, an empty one included, stops at the assertion, since ColLo
	// is then UINT_MAX and ColHi 0.
	if (MOnly)
	{
		const char *FirstM = strchr(Path, 'M');
		const char *LastM = strrchr(Path, 'M');
		ColLo = (FirstM == nullptr ? UINT_MAX : unsigned(FirstM - Path));
		ColHi = (LastM == nullptr ? 0 : unsigned(LastM - Path));
		asserta(ColHi >= ColLo);
	}
	if (ColCount == 0)
		return;

	// Positions in A and B (0-based) at the first printed column.
	unsigned i = 0, j = 0;
	// Columns before ColLo are not printed but still advance i and j, so the first block's
	// positions are right.
	for (unsigned Col = 0; Col < ColLo; ++Col)
	{
		const char c = Path[Col];
		if (c == 'M' || c == 'D')
			++i;
		if (c == 'M' || c == 'I')
			++j;
	}

	std::string RowA, RowM, RowB;
	for (unsigned BlockLo = ColLo; BlockLo <= ColHi; BlockLo += LOG_ALN_BLOCK_COLS)
	{
		unsigned BlockHi = BlockLo + LOG_ALN_BLOCK_COLS - 1;
		if (BlockHi > ColHi)
			BlockHi = ColHi;
		// Each row is labelled with the 1-based position of its first letter and, after it, i or
		// j, which after the block equals the 1-based position of its last letter. Example: A
		// letters 81 to 160 print as 81 ... 160; a block with no A letter shows a start one above
		// its end.
		const unsigned StartA = i + 1, StartB = j + 1;
		RowA.clear();
		RowM.clear();
		RowB.clear();
		for (unsigned Col = BlockLo; Col <= BlockHi; ++Col)
		{
			const char c = Path[Col];
			if (c == 'M')
			{
				RowA.push_back(char(A[i]));
				RowB.push_back(char(B[j]));
				RowM.push_back(MatchChar(A[i], B[j]));
				++i;
				++j;
			}
			else if (c == 'D')
			{
				RowA.push_back(char(A[i++]));
				RowB.push_back('-');
				RowM.push_back(' ');
			}
			else
			{
				RowA.push_back('-');
				if (c == 'I')
					RowB.push_back(char(B[j++]));
				else
					RowB.push_back('-');
				RowM.push_back(' ');
			}
		}
		Log("%5u %s %u\n", StartA, RowA.c_str(), i);
		Log("%5.5s %s\n", "", RowM.c_str());
		Log("%5u %s %u\n", StartB, RowB.c_str(), j);
		// Leaving on the block that reaches ColHi ends the loop without relying on BlockLo += 80,
		// which could wrap when ColHi is near UINT_MAX.
		if (BlockHi == ColHi)
			break;
	}
}

void LogAlnRowsN(const unsigned char *A, const unsigned char *B, const char *Path,
  unsigned ColCount)
{
	std::string RowA, RowM, RowB;
	unsigned i = 0, j = 0;
	for (unsigned Col = 0; Col < ColCount; ++Col)
	{
		const char c = Path[Col];
		const bool HasA = (c == 'S' || c == 'D' || c == 'M');
		const bool HasB = (c == 'S' || c == 'I' || c == 'M');
		RowA.push_back(HasA ? char(A[i]) : '-');
		RowB.push_back(HasB ? char(B[j]) : '-');
		RowM.push_back(HasA && HasB ? MatchChar(A[i], B[j]) : ' ');
		if (HasA)
			++i;
		if (HasB)
			++j;
	}
	Log("%s\n", RowA.c_str());
	Log("%s\n", RowM.c_str());
	Log("%s\n", RowB.c_str());
}

void LogAlnRows(const unsigned char *A, const unsigned char *B, const char *Path)
{
	LogAlnRowsN(A, B, Path, unsigned(strlen(Path)));
}

// Example: {-1, 3, -1, 2, -5, 4} returns 4 with Lo = 1 and Hi = 3; the later {4} ties but does not
// replace it, since only a strictly greater sum does.
float MaxSegment(const float *Scores, unsigned N, unsigned &Lo, unsigned &Hi)
{
	asserta(N > 0);
	// Running sum of the best segment ending at i, and where that segment starts.
	float Sum = (Scores[0] > 0 ? Scores[0] : 0);
	unsigned Start = 0;
	float Best = (Scores[0] > 0 ? Scores[0] : -1.0f);
	unsigned BestLo = 0, BestHi = 0;
	for (unsigned i = 1; i < N; ++i)
	{
		const float v = Sum + Scores[i];
		// A running sum that is not positive, NaN included, is dropped, and the next positive one
		// starts fresh at its own index.
		if (!(v > 0))
		{
			Sum = 0;
			continue;
		}
		if (Sum == 0)
			Start = i;
		Sum = v;
		if (Sum > Best)
		{
			Best = Sum;
			BestLo = Start;
			BestHi = i;
		}
	}
	if (Best > 0)
	{
		Lo = BestLo;
		Hi = BestHi;
	}
	return Best;
}
