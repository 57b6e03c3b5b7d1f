/*
 * Turns a scored ChimeHit into text on the run-wide report streams. WriteChimeraLine writes one
 * tab-separated line whose form depends on the sign of Score. WriteChimeraAln trims the columns
 * where the query row has terminal gaps and prints the rest in 80-column pieces. Each piece has
 * parent A, query and parent B rows, then Diffs, Votes and Model rows derived from the crossover
 * columns ColXLo..ColXHi. The letter counters carry from piece to piece, and a summary of
 * identities and left/right counts ends the block.
 */
#include "chimera/writechhit.h"

#include <string>

#include "chimera/chimehit.h"
#include "runtime/myutils.h"

#define SIZE(s) ((s).size())

FILE *g_fTandraOut = nullptr;
FILE *g_fTandraAlns = nullptr;

// Columns shown per piece of an alignment block.
static const unsigned ALN_PIECE_COLS = 80;

// Only upper-case A, C, G and T count here, so a column holding a lower-case or ambiguous letter
// in any row gets a blank Diffs and Votes mark.
static inline bool IsACGT(char c)
{
	return c == 'A' || c == 'C' || c == 'G' || c == 'T';
}

// Both '-' and '.' are treated as gaps by the letter counts, the position numbering and the
// neighbour test.
static inline bool IsGapChar(char c)
{
	return c == '-' || c == '.';
}

static inline char Lower(char c)
{
	return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

void WriteChimeraHeader(FILE *f)
{
	if (f == nullptr)
		return;
	fputs("\tQuery\tA\tB\tIdQM\tIdQA\tIdQB\tIdAB\tIdQT\tLY\tLN\tLA\tRY\tRN\tRA\tDiv\tY\n", f);
}

// The writers leave write errors in the stream's error state; the command that
// owns the stream checks it when it closes it.
void WriteChimeraLine(FILE *f, const ChimeHit &Hit)
{
	if (f == nullptr)
		return;

	// A negative score means there is no parent to report: every field after the label is '*' and
	// the verdict is N.
	if (Hit.Score < 0)
		{
		fprintf(f, "0.0000\t%s", Hit.QLabel.c_str());
		fprintf(f, "\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\tN\n");
		return;
		}
	// A zero score reports only parent A and IdQA; a negative IdQA is printed as 0.0.
	if (Hit.Score == 0)
		{
		fprintf(f, "0.0000\t%s", Hit.QLabel.c_str());
		const double IdQA = (Hit.IdQA > 0.0 ? Hit.IdQA : 0.0);
		fprintf(f, "\t%s\t*\t*\t%.1f\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\tN\n",
		  Hit.ALabel.c_str(), IdQA);
		return;
		}

	// A positive score fills all 17 fields, but the Y/N verdict comes from IsChimeric, not from
	// the score alone.
	fprintf(f, "%.4f", Hit.Score);
	fprintf(f, "\t%s", Hit.QLabel.c_str());
	fprintf(f, "\t%s", Hit.ALabel.c_str());
	fprintf(f, "\t%s", Hit.BLabel.c_str());
	fprintf(f, "\t%.1f", Hit.IdQM);
	fprintf(f, "\t%.1f", Hit.IdQA);
	fprintf(f, "\t%.1f", Hit.IdQB);
	fprintf(f, "\t%.1f", Hit.IdAB);
	fprintf(f, "\t%.1f", Hit.IdQT);
	fprintf(f, "\t%u", Hit.LY);
	fprintf(f, "\t%u", Hit.LN);
	fprintf(f, "\t%u", Hit.LA);
	fprintf(f, "\t%u", Hit.RY);
	fprintf(f, "\t%u", Hit.RN);
	fprintf(f, "\t%u", Hit.RA);
	fprintf(f, "\t%.2f", Hit.Div);
	fprintf(f, "\t%c\n", Hit.IsChimeric() ? 'Y' : 'N');
}

// Counts the non-gap characters in the half-open column range [Lo, Hi).
static unsigned CountLetters(const std::string &Row, size_t Lo, size_t Hi)
{
	unsigned n = 0;
	for (size_t Col = Lo; Col < Hi; ++Col)
		if (!IsGapChar(Row[Col]))
			++n;
	return n;
}

// Upper case names the parent that the model follows on this side, lower case the other parent.
// For example, q=G, a=G, b=T gives 'A' left of the crossover and 'a' right of it. 'N' means the
// parents agree and the query differs from both; '?' means all three differ.
static char GetDiffChar(const ChimeHit &Hit, size_t Col)
{
	const char q = Hit.Q3[Col];
	const char a = Hit.A3[Col];
	const char b = Hit.B3[Col];
	if (!IsACGT(q) || !IsACGT(a) || !IsACGT(b))
		return ' ';
	if (Col >= Hit.ColXLo && Col <= Hit.ColXHi)
		return ' ';
	const bool Left = (Col < Hit.ColXLo);
	if (q == a && q == b)
		return ' ';
	if (q == a)
		return Left ? 'A' : 'a';
	if (q == b)
		return Left ? 'b' : 'B';
	if (a == b)
		return 'N';
	return '?';
}

static bool ColHasGap(const ChimeHit &Hit, size_t Col)
{
	return IsGapChar(Hit.Q3[Col]) || IsGapChar(Hit.A3[Col]) || IsGapChar(Hit.B3[Col]);
}

// The neighbour test spans the whole alignment, not the piece being written.
static char GetVoteChar(const ChimeHit &Hit, size_t Col, size_t ColCount)
{
	// Like the Diffs mark, but the column is also left blank when a column next to it has a gap.
	// '+' means the query matches the side's model parent, '!' that it matches the other parent,
	// and '0' that it matches neither.
	const char q = Hit.Q3[Col];
	const char a = Hit.A3[Col];
	const char b = Hit.B3[Col];
	if (!IsACGT(q) || !IsACGT(a) || !IsACGT(b))
		return ' ';
	if (Col > 0 && ColHasGap(Hit, Col - 1))
		return ' ';
	if (Col + 1 < ColCount && ColHasGap(Hit, Col + 1))
		return ' ';
	if (Col >= Hit.ColXLo && Col <= Hit.ColXHi)
		return ' ';
	if (q == a && q == b)
		return ' ';
	const bool Left = (Col < Hit.ColXLo);
	const char Model = (Left ? a : b);
	const char Other = (Left ? b : a);
	if (q == Model)
		return '+';
	if (q == Other)
		return '!';
	return '0';
}

// Columns ColXLo to ColXHi, both inclusive, are the crossover 'x'.
static char GetModelChar(const ChimeHit &Hit, size_t Col)
{
	if (Col < Hit.ColXLo)
		return 'A';
	if (Col <= Hit.ColXHi)
		return 'x';
	return 'B';
}

// Pos comes in as the number of letters already shown, so the printed start is 1-based. It goes
// out updated, so the next piece continues the count. A parent letter that differs from the query
// letter in its column is printed in lower case.
static void WriteParentRow(FILE *f, char Name, const std::string &Row,
  const std::string &Q3, size_t c0, size_t c1, unsigned &Pos)
{
	fprintf(f, "%c %5u ", Name, Pos + 1);
	for (size_t Col = c0; Col <= c1; ++Col)
		{
		const char c = Row[Col];
		fputc(c == Q3[Col] ? c : Lower(c), f);
		if (!IsGapChar(c))
			++Pos;
		}
	fprintf(f, " %u\n", Pos);
}

void WriteChimeraAln(FILE *f, const ChimeHit &Hit)
{
	// The test !(Div > 0) also skips a NaN divergence.
	if (f == nullptr || !(Hit.Div > 0))
		return;

	const size_t ColCount = SIZE(Hit.Q3);
	const std::string &A3 = Hit.A3;
	const std::string &B3 = Hit.B3;
	asserta(SIZE(A3) == ColCount && SIZE(B3) == ColCount);

	fprintf(f, "\n");
	fprintf(f, "%s\n", std::string(72, '-').c_str());
	fprintf(f, "Query   (%5u nt) %s\n", CountLetters(Hit.Q3, 0, ColCount),
	  Hit.QLabel.c_str());
	fprintf(f, "ParentA (%5u nt) %s\n", CountLetters(Hit.A3, 0, ColCount),
	  Hit.ALabel.c_str());
	fprintf(f, "ParentB (%5u nt) %s\n", CountLetters(Hit.B3, 0, ColCount),
	  Hit.BLabel.c_str());

	// Columns where the query row has a terminal gap are not shown.
	size_t First = ColCount;
	size_t Last = 0;
	// When the query row is all gaps, First stays ColCount: no pieces are written, only the
	// summary lines.
	for (size_t Col = 0; Col < ColCount; ++Col)
		{
		if (!IsGapChar(Hit.Q3[Col]))
			{
			if (First == ColCount)
				First = Col;
			Last = Col;
			}
		}

	if (First < ColCount)
		{
		unsigned QPos = 0;
		// The parents may have letters in the trimmed leading columns; counting them keeps the
		// parent numbering that of the whole parent.
		unsigned APos = CountLetters(Hit.A3, 0, First);
		unsigned BPos = CountLetters(Hit.B3, 0, First);
		for (size_t c0 = First; c0 <= Last; c0 += ALN_PIECE_COLS)
			{
			// c1 is inclusive. For example, with First 0 and Last 199 the pieces are 0-79, 80-159
			// and 160-199.
			const size_t c1 = (c0 + ALN_PIECE_COLS - 1 < Last ?
			  c0 + ALN_PIECE_COLS - 1 : Last);
			fprintf(f, "\n");
			WriteParentRow(f, 'A', Hit.A3, Hit.Q3, c0, c1, APos);

			fprintf(f, "Q %5u ", QPos + 1);
			for (size_t Col = c0; Col <= c1; ++Col)
				{
				const char c = Hit.Q3[Col];
				fputc(c, f);
				if (!IsGapChar(c))
					++QPos;
				}
			fprintf(f, " %u\n", QPos);

			WriteParentRow(f, 'B', Hit.B3, Hit.Q3, c0, c1, BPos);

			fprintf(f, "Diffs   ");
			for (size_t Col = c0; Col <= c1; ++Col)
				fputc(GetDiffChar(Hit, Col), f);
			fprintf(f, "\n");

			fprintf(f, "Votes   ");
			for (size_t Col = c0; Col <= c1; ++Col)
				fputc(GetVoteChar(Hit, Col, ColCount), f);
			fprintf(f, "\n");

			fprintf(f, "Model   ");
			for (size_t Col = c0; Col <= c1; ++Col)
				fputc(GetModelChar(Hit, Col), f);
			fprintf(f, "\n");
			}
		}

	// A zero best parent identity gives a relative divergence of 0.0, not a NaN.
	const double M = (Hit.IdQA > Hit.IdQB ? Hit.IdQA : Hit.IdQB);
	// For example, IdQM 98, IdQA 95 and IdQB 90 give M 95 and a divergence of +3.2%.
	const double RelDiv = (M == 0.0 ? 0.0 : (Hit.IdQM - M)*100.0/M);
	fprintf(f, "\n");
	fprintf(f, "Ids.  QA %.1f%%, QB %.1f%%, AB %.1f%%, QModel %.1f%%, Div. %+.1f%%\n",
	  Hit.IdQA, Hit.IdQB, Hit.IdAB, Hit.IdQM, RelDiv);

	// Each side's total is Y+N+A, and the percentage printed is the Y share of it, 0.0 when the
	// side has no counted columns.
	const unsigned L = Hit.LY + Hit.LN + Hit.LA;
	const unsigned R = Hit.RY + Hit.RN + Hit.RA;
	const double PctL = (L == 0 ? 0.0 : double(Hit.LY)*100.0/double(L));
	const double PctR = (R == 0 ? 0.0 : double(Hit.RY)*100.0/double(R));
	fprintf(f, "Diffs Left %u: N %u, A %u, Y %u (%.1f%%); Right %u: N %u, A %u, Y %u "
	  "(%.1f%%), Score %.4f\n", L, Hit.LN, Hit.LA, Hit.LY, PctL, R, Hit.RN, Hit.RA,
	  Hit.RY, PctR, Hit.Score);
}
