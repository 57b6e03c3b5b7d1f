/*
 * Clears a hit record back to its unscored sentinel values, and tests a scored record against the
 * --minh, --mindiv and --mindiffs thresholds.
 */
#include "chimera/chimehit.h"

#include "runtime/myutils.h"

void ChimeHit::Reset()
{
	QLabel.clear();
	ALabel.clear();
	BLabel.clear();
	Q3.clear();
	A3.clear();
	B3.clear();

	IdQT = -1.0;
	IdQA = -1.0;
	IdQB = -1.0;
	IdQM = -1.0;
	IdAB = -1.0;

	ColXLo = UINT_MAX;
	ColXHi = UINT_MAX;

	Div = -1.0;
	Score = -1.0;

	LY = UINT_MAX;
	LN = UINT_MAX;
	LA = UINT_MAX;
	RY = UINT_MAX;
	RN = UINT_MAX;
	RA = UINT_MAX;
}

bool ChimeHit::IsChimeric() const
{
	// Only the yes-votes of each side, LY and RY, are tested; the no and abstain counts play no
	// part here.
	return Score >= opt_minh && Div >= opt_mindiv && LY >= opt_mindiffs &&
	  RY >= opt_mindiffs;
}
