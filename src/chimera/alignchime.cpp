/*
 * Scores a query as a chimera of two candidate parents over three aligned rows of one length. The
 * entry points build the rows from the query's paths (Make3Way), clean ready gapped rows, or strip
 * and realign them, and all reach AlignChime3, which picks local or global scoring. The global
 * scoring takes prefix counts of per-column votes to find the best crossover column, narrows that
 * crossover to a run of identical columns, and then counts the votes on either side into Hit. Hit
 * is reset before it is filled, keeping only the caller's IdQT.
 */
#include "chimera/alignchime.h"

#include <cctype>

#include "align/global/globalalign.h"
#include "chimera/chimehit.h"
#include "chimera/make3way.h"
#include "chimera/writechhit.h"
#include "runtime/myutils.h"
#include "seq/seqdata.h"

#define SIZE(s) ((s).size())

// Upper case only: a lowercase letter is not ACGT here.
static inline bool IsACGT(char c)
{
	return c == 'A' || c == 'C' || c == 'G' || c == 'T';
}

static inline bool IsGapChar(char c)
{
	return c == '-' || c == '.';
}

static inline bool IsAlphaChar(char c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

static std::string LabelOf(const SeqData &SD)
{
	return SD.Label == nullptr ? std::string() : std::string(SD.Label);
}

// Votes for a parent (y) set against votes for the other parent (n) and abstentions (a), so more
// of either lowers the half; two halves are multiplied into a score.
double GetHalfScore(double y, double n, double a)
{
	return y/((n + opt_dn)*opt_xn + a*opt_xa);
}

void AlignChime(const SeqData &Query, const SeqData &A, const SeqData &B,
  const std::string &PathQA, const std::string &PathQB, ChimeHit &Hit)
{
	std::string Q3;
	std::string A3;
	std::string B3;
	Make3Way(Query, A, B, PathQA, PathQB, Q3, A3, B3);

	AlignChime3(Q3, A3, B3, LabelOf(Query), LabelOf(A), LabelOf(B), Hit);
}

void AlignChime3(const std::string &Q3, const std::string &A3, const std::string &B3,
  const std::string &QLabel, const std::string &ALabel, const std::string &BLabel,
  ChimeHit &Hit)
{
	if (opt_pxl)
		AlignChimeLocal(Q3, A3, B3, QLabel, ALabel, BLabel, Hit);
	else
		AlignChimeGlobal3(Q3, A3, B3, QLabel, ALabel, BLabel, Hit);
}

void AlignChimeRows(const SeqData &QSD3, const SeqData &ASD3, const SeqData &BSD3,
  ChimeHit &Hit)
{
	const unsigned ColCount = QSD3.L;
	asserta(ASD3.L == ColCount && BSD3.L == ColCount);
	if (opt_realign)
	{
		AlignChimeRealign(QSD3, ASD3, BSD3, Hit);
		return;
	}

	std::string Q3;
	std::string A3;
	std::string B3;
	for (unsigned Col = 0; Col < ColCount; ++Col)
	{
		const char q = char(QSD3.Seq[Col]);
		const char a = char(ASD3.Seq[Col]);
		const char b = char(BSD3.Seq[Col]);
		// A column with a gap in all three rows holds no letter of any sequence, so it is dropped;
		// '-' and '.' mixed still count as all gaps.
		if (IsGapChar(q) && IsGapChar(a) && IsGapChar(b))
			continue;
		// Upper-casing lets lowercase letters count as ACGT in the scoring, which compares upper
		// case only.
		Q3 += char(toupper((unsigned char) q));
		A3 += char(toupper((unsigned char) a));
		B3 += char(toupper((unsigned char) b));
	}
	AlignChime3(Q3, A3, B3, LabelOf(QSD3), LabelOf(ASD3), LabelOf(BSD3), Hit);
}

void AlignChimeRealign(const SeqData &QSD3, const SeqData &ASD3, const SeqData &BSD3,
  ChimeHit &Hit)
{
	std::string Letters[3];
	const SeqData *Rows[3] = { &QSD3, &ASD3, &BSD3 };
	// Index UINT_MAX (the default) tells the program-wide aligner that these views
	// are new, so it never takes them for sequences it has seen.
	SeqData Views[3];
	for (unsigned k = 0; k < 3; ++k)
	{
		for (unsigned Col = 0; Col < Rows[k]->L; ++Col)
			if (!IsGapChar(char(Rows[k]->Seq[Col])))
				Letters[k] += char(Rows[k]->Seq[Col]);
		Views[k].Label = Rows[k]->Label;
		Views[k].Seq = (const byte *) Letters[k].data();
		Views[k].L = unsigned(Letters[k].size());
		Views[k].Nucleo = true;
	}

	std::string PathQA;
	std::string PathQB;
	// Short-circuit: an empty row skips the aligners, and the second alignment runs only when the
	// first succeeded.
	const bool Aligned = Views[0].L > 0 && Views[1].L > 0 && Views[2].L > 0 &&
	  GlobalAlignStr(Views[0], Views[1], PathQA, true) &&
	  GlobalAlignStr(Views[0], Views[2], PathQB, true);
	if (Aligned)
		AlignChime(Views[0], Views[1], Views[2], PathQA, PathQB, Hit);
	else
	{
		const double IdQT = Hit.IdQT;
		Hit.Reset();
		Hit.IdQT = IdQT;
		Hit.QLabel = LabelOf(QSD3);
	}
	// The views show the strings above, which they do not own.
	for (SeqData &v : Views)
		v.Clear(true);
}

bool ScoreCopiesIfAliased(ChimeScoreFn Score, const std::string &Q3, const std::string &A3,
  const std::string &B3, const std::string &QLabel, const std::string &ALabel,
  const std::string &BLabel, ChimeHit &Hit)
{
	const std::string *Args[6] = { &Q3, &A3, &B3, &QLabel, &ALabel, &BLabel };
	const std::string *Fields[6] = { &Hit.Q3, &Hit.A3, &Hit.B3, &Hit.QLabel, &Hit.ALabel,
	  &Hit.BLabel };
	// Every row and label address is compared with every field of Hit, 36 pairs in all.
	bool Aliased = false;
	for (const std::string *a : Args)
		for (const std::string *f : Fields)
			Aliased = Aliased || (a == f);
	if (!Aliased)
		return false;
	// The copies are taken before Score runs, since Score resets Hit and would clear the very
	// strings passed in; on the copies Score finds no alias and does the work.
	const std::string q3 = Q3, a3 = A3, b3 = B3;
	const std::string ql = QLabel, al = ALabel, bl = BLabel;
	Score(q3, a3, b3, ql, al, bl, Hit);
	return true;
}

void AlignChimeGlobal3(const std::string &Q3, const std::string &A3,
  const std::string &B3, const std::string &QLabel, const std::string &ALabel,
  const std::string &BLabel, ChimeHit &Hit)
{
	if (ScoreCopiesIfAliased(AlignChimeGlobal3, Q3, A3, B3, QLabel, ALabel, BLabel, Hit))
		return;

	const double IdQT = Hit.IdQT;
	Hit.Reset();
	Hit.IdQT = IdQT;
	Hit.QLabel = QLabel;

	const size_t ColCount = SIZE(Q3);
	asserta(SIZE(A3) == ColCount && SIZE(B3) == ColCount);
	// Fewer than five columns leave nothing between the two columns skipped at each end; with
	// exactly five, only column 2 can count.
	if (ColCount < 5)
		return;
	// Columns and counts are unsigned in the record.
	if (ColCount >= UINT_MAX)
		Die("Three-way alignment of >%s too long (%zu columns)", EchoText(QLabel).c_str(),
		  ColCount);

	// Columns 0, 1, ColCount-2 and ColCount-1 never count.
	unsigned ColLo = UINT_MAX;
	unsigned ColHi = UINT_MAX;
	// An informative column holds an upper-case A, C, G or T in all three rows; ColLo and ColHi
	// become the first and last of them.
	for (unsigned Col = 2; Col + 2 < ColCount; ++Col)
		{
		if (IsACGT(Q3[Col]) && IsACGT(A3[Col]) && IsACGT(B3[Col]))
			{
			if (ColLo == UINT_MAX)
				ColLo = Col;
			ColHi = Col;
			}
		}
	if (ColLo == UINT_MAX)
		return;

	// Entry c counts the informative columns ColLo..c; entries below ColLo are unused.
	const size_t AccumCount = size_t(ColHi) + 1;
	unsigned *AccumSameA = myalloc<unsigned>(AccumCount, ALLOC_alignchime);
	unsigned *AccumSameB = myalloc<unsigned>(AccumCount, ALLOC_alignchime);
	unsigned *AccumForA = myalloc<unsigned>(AccumCount, ALLOC_alignchime);
	unsigned *AccumForB = myalloc<unsigned>(AccumCount, ALLOC_alignchime);
	unsigned *AccumAbstain = myalloc<unsigned>(AccumCount, ALLOC_alignchime);

	unsigned SameA = 0;
	unsigned SameB = 0;
	unsigned ForA = 0;
	unsigned ForB = 0;
	unsigned Abstain = 0;
	unsigned Count = 0;
	unsigned AB = 0;
	// Columns between ColLo and ColHi that are not informative still get an entry that repeats the
	// running totals, so any c indexes the counts directly.
	for (unsigned Col = ColLo; Col <= ColHi; ++Col)
		{
		const char q = Q3[Col];
		const char a = A3[Col];
		const char b = B3[Col];
		if (IsACGT(q) && IsACGT(a) && IsACGT(b))
			{
			// Each informative column votes for A (q matches A only) or for B (q matches B only),
			// abstains (q matches neither), or, matching both, votes for neither; SameA and SameB
			// count plain matches.
			++Count;
			if (q == a)
				++SameA;
			if (q == b)
				++SameB;
			if (q == a && q != b)
				++ForA;
			if (q == b && q != a)
				++ForB;
			if (q != a && q != b)
				++Abstain;
			if (a == b)
				++AB;
			}
		AccumSameA[Col] = SameA;
		AccumSameB[Col] = SameB;
		AccumForA[Col] = ForA;
		AccumForB[Col] = ForB;
		AccumAbstain[Col] = Abstain;
		}

	// Count is at least one, since ColLo was found.
	const double IdA = double(SameA)/double(Count);
	const double IdB = double(SameB)/double(Count);

	double BestScore = 0.0;
	bool Found = false;
	bool LeftIsA = false;
	double ModelId = 0.0;
	unsigned ColXLo = UINT_MAX;
	unsigned ColXHi = UINT_MAX;
	// ColLo < ColHi here, so c + 1 stays inside the counts.
	for (unsigned c = ColLo; ColLo < ColHi && c < ColHi; ++c)
		{
		// The left half counts columns ColLo..c; the right half subtracts the counts through c+1,
		// so it covers c+2..ColHi.
		const double ForA_L = AccumForA[c];
		const double ForB_L = AccumForB[c];
		const double Abst_L = AccumAbstain[c];

		const double ForA_R = ForA - AccumForA[c+1];
		const double ForB_R = ForB - AccumForB[c+1];
		const double Abst_R = Abstain - AccumAbstain[c+1];

		// The model takes A's matches through c and B's after c for AB, and the reverse for BA:
		// with Count 100, 40 matches of A through c and 45 of B after c give 0.85.
		const double IdModelAB = double(AccumSameA[c] + SameB - AccumSameB[c])/double(Count);
		const double IdModelBA = double(AccumSameB[c] + SameA - AccumSameA[c])/double(Count);

		const double ScoreAB = GetHalfScore(ForA_L, ForB_L, Abst_L)*
		  GetHalfScore(ForB_R, ForA_R, Abst_R);
		const double ScoreBA = GetHalfScore(ForB_L, ForA_L, Abst_L)*
		  GetHalfScore(ForA_R, ForB_R, Abst_R);
		// On a tie LeftIsA below is false, so the BA model and its identity are taken.
		const double S = (ScoreBA > ScoreAB ? ScoreBA : ScoreAB);

		// Only a positive score can win, as BestScore starts at 0. Later columns with an equal
		// score move ColXHi, so ColXLo..ColXHi spans the first and last best crossovers.
		if (S > BestScore)
			{
			BestScore = S;
			Found = true;
			ColXLo = c;
			ColXHi = c;
			LeftIsA = (ScoreAB > ScoreBA);
			ModelId = (LeftIsA ? IdModelAB : IdModelBA);
			}
		else if (S == BestScore && Found)
			ColXHi = c;
		}

	myfree(AccumSameA);
	myfree(AccumSameB);
	myfree(AccumForA);
	myfree(AccumForB);
	myfree(AccumAbstain);

	// No crossover scored above zero, so Hit stays reset.
	if (!Found)
		return;

	// The segment becomes the first strictly longest run of identical columns, or
	// the middle column alone when no run of two or more exists.
	const unsigned Mid = ColXLo + (ColXHi - ColXLo)/2;
	unsigned BestRunLo = Mid;
	unsigned BestRunLength = 1;
	unsigned RunLo = UINT_MAX;
	// A column counts as the same when all three characters are equal, gaps included; any other
	// column ends the current run.
	for (unsigned Col = ColXLo; Col <= ColXHi; ++Col)
		{
		const bool Same = (Q3[Col] == A3[Col] && Q3[Col] == B3[Col]);
		if (!Same)
			{
			RunLo = UINT_MAX;
			continue;
			}
		if (RunLo == UINT_MAX)
			RunLo = Col;
		const unsigned RunLength = Col - RunLo + 1;
		if (RunLength > BestRunLength)
			{
			BestRunLo = RunLo;
			BestRunLength = RunLength;
			}
		}
	ColXLo = BestRunLo;
	ColXHi = BestRunLo + BestRunLength - 1;

	Hit.IdAB = 100.0*double(AB)/double(Count);
	Hit.IdQM = 100.0*ModelId;
	Hit.Q3 = Q3;
	// Hit.A3 always holds the left parent: when B scored as the left parent, the rows, labels and
	// identities swap.
	if (LeftIsA)
		{
		Hit.A3 = A3;
		Hit.B3 = B3;
		Hit.ALabel = ALabel;
		Hit.BLabel = BLabel;
		Hit.IdQA = 100.0*IdA;
		Hit.IdQB = 100.0*IdB;
		}
	else
		{
		Hit.A3 = B3;
		Hit.B3 = A3;
		Hit.ALabel = BLabel;
		Hit.BLabel = ALabel;
		Hit.IdQA = 100.0*IdB;
		Hit.IdQB = 100.0*IdA;
		}
	Hit.ColXLo = ColXLo;
	Hit.ColXHi = ColXHi;
	// Div compares the model's identity, in percent, with the caller's IdQT.
	Hit.Div = Hit.IdQM - Hit.IdQT;

	unsigned LY = 0, LN = 0, LA = 0;
	unsigned RY = 0, RN = 0, RA = 0;
	for (unsigned Col = ColLo; Col <= ColHi; ++Col)
		{
		const char q = Q3[Col];
		const char a = A3[Col];
		const char b = B3[Col];
		// Columns where all three agree give no vote.
		if (q == a && q == b)
			continue;

		const unsigned g = unsigned(IsGapChar(q)) + unsigned(IsGapChar(a)) +
		  unsigned(IsGapChar(b));
		// With --skipgaps only columns with three gap characters are skipped (possible when '-'
		// and '.' mix); otherwise columns with exactly two gaps are skipped.
		if (opt_skipgaps ? g == 3 : g == 2)
			continue;

		// --skipgaps2 also drops any column whose neighbour on either side holds a gap in any row.
		if (opt_skipgaps2)
			{
			if (Col > 0 && (IsGapChar(Q3[Col-1]) || IsGapChar(A3[Col-1]) ||
			  IsGapChar(B3[Col-1])))
				continue;
			if (Col + 1 < ColCount && (IsGapChar(Q3[Col+1]) ||
			  IsGapChar(A3[Col+1]) || IsGapChar(B3[Col+1])))
				continue;
			}

		const char L = (LeftIsA ? a : b);
		const char R = (LeftIsA ? b : a);
		// A letter other than upper-case ACGT (lowercase included) in any of the three rows skips
		// the column entirely.
		if ((IsAlphaChar(q) && !IsACGT(q)) || (IsAlphaChar(L) && !IsACGT(L)) ||
		  (IsAlphaChar(R) && !IsACGT(R)))
			continue;

		// Columns inside ColXLo..ColXHi vote for neither side. Left of them, a match with the left
		// parent is a yes, a match with the right parent a no, and anything else (a gap, say) an
		// abstention; on the right the roles swap.
		if (Col < ColXLo)
			{
			if (q == L)
				++LY;
			else if (q == R)
				++LN;
			else
				++LA;
			}
		else if (Col > ColXHi)
			{
			if (q == R)
				++RY;
			else if (q == L)
				++RN;
			else
				++RA;
			}
		}
	Hit.LY = LY;
	Hit.LN = LN;
	Hit.LA = LA;
	Hit.RY = RY;
	Hit.RN = RN;
	Hit.RA = RA;

	Hit.Score = GetHalfScore(LY, LN, LA)*GetHalfScore(RY, RN, RA);

	if (g_fTandraAlns != nullptr && Hit.Div > 0)
		WriteChimeraAln(g_fTandraAlns, Hit);
}
