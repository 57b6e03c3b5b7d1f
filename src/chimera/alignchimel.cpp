/*
 * Local chimera scoring: the whole three-way alignment is scored by AlignChimeGlobal3, then every
 * stretch from one diff column to a later one is scored the same way. Each stretch's score is
 * scaled by the share of query letters it covers, and Hit keeps the best chimeric result. The
 * number of global scorings grows with the square of the diff-column count, less the stretches
 * --queryfract rules out for covering too little of the query.
 */
#include <vector>

#include "chimera/alignchime.h"
#include "chimera/chimehit.h"
#include "runtime/myutils.h"

#define SIZE(s) ((s).size())

static inline bool IsGapChar(char c)
{
	return c == '-' || c == '.';
}

static inline char Upper(char c)
{
	return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

static bool ColHasGap(const std::string &Q3, const std::string &A3,
  const std::string &B3, size_t Col)
{
	return IsGapChar(Q3[Col]) || IsGapChar(A3[Col]) || IsGapChar(B3[Col]);
}

void AlignChimeLocal(const std::string &Q3, const std::string &A3,
  const std::string &B3, const std::string &QLabel, const std::string &ALabel,
  const std::string &BLabel, ChimeHit &Hit)
{
	if (ScoreCopiesIfAliased(AlignChimeLocal, Q3, A3, B3, QLabel, ALabel, BLabel, Hit))
		return;

	// IdQT survives the reset and goes to every segment, so that Div = IdQM - IdQT
	// measures the same thing for a segment as for the whole alignment.
	const double IdQT = Hit.IdQT;
	Hit.Reset();
	Hit.IdQT = IdQT;

	const size_t ColCount = SIZE(Q3);
	asserta(SIZE(A3) == ColCount && SIZE(B3) == ColCount);
	if (ColCount == 0)
		return;
	if (ColCount >= UINT_MAX)
		Die("Three-way alignment of >%s too long (%zu columns)", EchoText(QLabel).c_str(),
		  ColCount);

	// Diff columns: the three letters differ and neither they nor their neighbours
	// hold a gap; QPoss[k] is the 0-based query position of DiffCols[k].
	std::vector<unsigned> DiffCols;
	std::vector<unsigned> QPoss;
	unsigned QLetters = 0;
	for (size_t Col = 0; Col < ColCount; ++Col)
		{
		const char q = Q3[Col];
		if (!IsGapChar(q))
			++QLetters;
		// Letters are compared without regard to case here, while each segment is scored on the
		// rows as given.
		const char uq = Upper(q);
		if (uq == Upper(A3[Col]) && uq == Upper(B3[Col]))
			continue;
		if (ColHasGap(Q3, A3, B3, Col))
			continue;
		if (Col > 0 && ColHasGap(Q3, A3, B3, Col - 1))
			continue;
		if (Col + 1 < ColCount && ColHasGap(Q3, A3, B3, Col + 1))
			continue;
		DiffCols.push_back(unsigned(Col));
		// The query letter here is not a gap, so QLetters is at least one and QLetters - 1 is that
		// letter's position.
		QPoss.push_back(QLetters - 1);
		}
	if (DiffCols.empty())
		return;

	AlignChimeGlobal3(Q3, A3, B3, QLabel, ALabel, BLabel, Hit);
	// A segment must beat the whole alignment's score when that was chimeric; otherwise Hit keeps
	// the whole-alignment result unless a chimeric segment scoring above zero replaces it.
	double Best = (Hit.IsChimeric() ? Hit.Score : 0.0);

	const size_t DiffCount = DiffCols.size();
	ChimeHit SegHit;
	for (size_t i = 0; i < DiffCount; ++i)
		{
		const unsigned Coli = DiffCols[i];
		for (size_t j = i + 1; j < DiffCount; ++j)
			{
			const unsigned Colj = DiffCols[j];
			asserta(Colj > Coli);

			// For example, query positions 10 and 59 of 200 letters give f = 50/200 = 0.25, which
			// is skipped under --queryfract 0.3.
			const float f = float(QPoss[j] - QPoss[i] + 1)/float(QLetters);
			if (opt_queryfract > 0 && f < opt_queryfract)
				continue;

			const size_t n = size_t(Colj) - Coli + 1;
			SegHit.Reset();
			// This is set before the call because AlignChimeGlobal3 reads IdQT from the Hit it is
			// given and keeps it across its own reset.
			SegHit.IdQT = IdQT;
			AlignChimeGlobal3(Q3.substr(Coli, n), A3.substr(Coli, n), B3.substr(Coli, n),
			  QLabel, ALabel, BLabel, SegHit);
			SegHit.Score *= f;
			if (SegHit.Score > Best && SegHit.IsChimeric())
				{
				Hit = SegHit;
				Best = SegHit.Score;
				}
			}
		}
}
