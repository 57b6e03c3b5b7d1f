/*
 * Builds the scoring parameters from the command line and parses the gap-penalty strings.
 * InitFromCmdLine sets the substitution matrix first: nucleotide match and mismatch scores, a
 * matrix file read once per run, or BLOSUM62. It then sets the default local and global penalties.
 * Last, it lets the gap-open and gap-extension option strings overwrite whichever of the twelve
 * global penalties their terms name. InitHole derives the parameters of a sub-rectangle from a
 * full set, and AlnHeuristics takes its seed and HSP thresholds from the same options, needing the
 * matrix already set on the AlnParams it is given.
 */
#include "align/alnparams.h"

#include "align/highscorepair.h"
#include "align/substmx.h"
#include "runtime/myutils.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// A penalty this large would swamp any alignment score and is not distinguishable from
// the forbidden gap; "*" is the way to forbid a gap.
static const double MAX_GAP_PENALTY = 1e9;
// Stored negated as -9e9, the header's FORBIDDEN_GAP, whenever a term holds "*".
static const double FORBIDDEN_PENALTY = 9e9;

// Targets of one penalty string, in the order interior, left end, right end of A, then
// the same of B.
enum
{
	PEN_A, PEN_AL, PEN_AR, PEN_B, PEN_BL, PEN_BR
};

static void ApplyPenaltyTerm(const std::string &Str, const std::string &Term,
  float *const Targets[6])
{
	bool Q = false, T = false, I = false, E = false, L = false, R = false;
	bool Star = false, Digits = false, Point = false;
	std::string Num;
	for (char c : Term)
	{
		switch (c)
		{
		case 'Q': Q = true; break;
		case 'T': T = true; break;
		case 'I': I = true; break;
		case 'E': E = true; break;
		case 'L': L = true; break;
		case 'R': R = true; break;
		// A "*" forbids the gap and cannot be combined with digits, a point or a second "*", in
		// either order.
		case '*':
			if (Star || Digits || Point)
				Die("Invalid gap penalty (* in floating point number) '%s'", Str.c_str());
			Star = true;
			break;
		case '.':
			if (Star)
				Die("Invalid gap penalty (* in floating point number) '%s'", Str.c_str());
			if (Point)
				Die("Invalid gap penalty (two decimal points) '%s'", Str.c_str());
			Point = true;
			Num.push_back(c);
			break;
		default:
			if (c >= '0' && c <= '9')
			{
				if (Star)
					Die("Invalid gap penalty (* in floating point number) '%s'", Str.c_str());
				Digits = true;
				Num.push_back(c);
				break;
			}
			Die("Invalid char '%c' in gap penalty string '%s'", c, Str.c_str());
		}
	}

	// A lone "." carries no value.
	if (!Star && !Digits)
		Die("Invalid gap penalty string, missing penalty '%s'", Str.c_str());
	// E already names both ends, so it may not be mixed with L or R.
	if (E && (L || R))
		Die("Invalid gap penalty string (E and L or R) '%s'", Str.c_str());

	double Penalty = FORBIDDEN_PENALTY;
	if (!Star)
	{
		// Num holds only digits and at most one point, so strtod reads all of it; "5." and ".5"
		// are both accepted.
		Penalty = strtod(Num.c_str(), nullptr);
		if (Penalty >= MAX_GAP_PENALTY)
			Die("Invalid gap penalty %s in '%s', must be less than 1e9 (use * to forbid a gap)",
			  Num.c_str(), Str.c_str());
	}
	// A zero penalty is stored as +0, so that logs never show "-0.0".
	const float Value = (Penalty == 0 ? 0.0f : -float(Penalty));

	// A term naming neither side applies to both, and one naming no position applies to the
	// interior and both ends. Example: "2QE" sets the A left and right targets to -2 and leaves
	// the other four; "3" sets all six to -3.
	const bool DoA = (Q || !T);
	const bool DoB = (T || !Q);
	const bool AnyEnd = (I || E || L || R);
	const bool DoInt = (I || !AnyEnd);
	const bool DoLeft = (L || E || !AnyEnd);
	const bool DoRight = (R || E || !AnyEnd);
	if (DoA)
	{
		if (DoInt) *Targets[PEN_A] = Value;
		if (DoLeft) *Targets[PEN_AL] = Value;
		if (DoRight) *Targets[PEN_AR] = Value;
	}
	if (DoB)
	{
		if (DoInt) *Targets[PEN_B] = Value;
		if (DoLeft) *Targets[PEN_BL] = Value;
		if (DoRight) *Targets[PEN_BR] = Value;
	}
}

// Terms apply left to right so that a later term overrides an earlier one on the
// targets they share. Every term, including one after a final "/", needs a value.
static void ParsePenaltyStr(const std::string &Str, float *const Targets[6])
{
	// An empty string leaves every target as it was; any other string, even "/", passes each term,
	// empty ones included, to ApplyPenaltyTerm, which stops on an empty term.
	if (Str.empty())
		return;
	std::string Term;
	// Running to i == size treats the end of the string like a final "/", so the last term is
	// applied too. Example: "10/2E" sets all six targets to -10, then the four end targets to -2.
	for (size_t i = 0; i <= Str.size(); ++i)
	{
		if (i == Str.size() || Str[i] == '/')
		{
			ApplyPenaltyTerm(Str, Term, Targets);
			Term.clear();
		}
		else
			Term.push_back(Str[i]);
	}
}

void AlnParams::SetPenalties(const std::string &OpenStr, const std::string &ExtStr)
{
	// Both arrays must follow the order PEN_A to PEN_BR; the open and extension strings are parsed
	// independently, so each may name different targets.
	float *const Opens[6] = { &OpenA, &OpenAL, &OpenAR, &OpenB, &OpenBL, &OpenBR };
	float *const Exts[6] = { &ExtA, &ExtAL, &ExtAR, &ExtB, &ExtBL, &ExtBR };
	ParsePenaltyStr(OpenStr, Opens);
	ParsePenaltyStr(ExtStr, Exts);
}

// The matrix file is read once per run: threads that set up their own parameters later
// must not rewrite the matrix that other threads are scoring with.
static bool g_MatrixFileRead;

// Fills the program-wide g_SubstMx and points AP.SubstMx at it. The nucleotide matrix is rebuilt
// from the match and mismatch scores on each call; a matrix file is read once, under mutex 4;
// otherwise BLOSUM62 is used. The nucleotide branch leaves Name as the caller set it.
static void InitSubstMx(AlnParams &AP, bool Nucleo)
{
	if (Nucleo)
		SetNucSubstMx(opt_match, opt_mismatch);
	else if (!opt_matrix.empty())
	{
		LockMutex(4);
		if (!g_MatrixFileRead)
		{
			ReadSubstMx(opt_matrix, g_SubstMxf);
			g_SubstMx = g_SubstMxf.m_Data;
			g_SubstMxf.LogMe(true);
			g_MatrixFileRead = true;
		}
		UnlockMutex(4);
		// Name points into opt_matrix's buffer, so it stays valid only while that string is
		// unchanged.
		AP.Name = opt_matrix.c_str();
	}
	else
	{
		AP.Name = "BLOSUM62";
		InitBLOSUM62();
	}
	AP.SubstMx = g_SubstMx;
	// Stops the run if no branch produced a matrix.
	asserta(AP.SubstMx != 0);
}

void AlnParams::InitFromCmdLine(bool IsNucleo)
{
	Name = nullptr;
	Nucleo = IsNucleo;
	LocalOpen = LocalExt = UNSET_PENALTY;
	OpenA = OpenB = ExtA = ExtB = UNSET_PENALTY;
	OpenAL = OpenBL = OpenAR = OpenBR = UNSET_PENALTY;
	ExtAL = ExtBL = ExtAR = ExtBR = UNSET_PENALTY;
	NucleoSet = true;

	InitSubstMx(*this, Nucleo);

	// The local pair is given both or neither; a given value must be non-negative because it is
	// stored negated (10 becomes -10).
	if (optset_lopen != optset_lext)
		Die("Must set both --lopen and --lext");
	if (optset_lopen)
	{
		if (opt_lopen < 0 || opt_lext < 0)
			Die("Invalid --lopen/--lext, gap penalties must be >= 0");
		LocalOpen = -float(opt_lopen);
		LocalExt = -float(opt_lext);
	}
	else
	{
		LocalOpen = -10.0f;
		LocalExt = -1.0f;
	}

	// Global defaults: interior open 10 for nucleotides and 17 for amino acids, extension 1, and
	// 0.5 for opening and extending at either end. They must come before SetPenalties so that the
	// option strings override them.
	OpenA = OpenB = (Nucleo ? -10.0f : -17.0f);
	ExtA = ExtB = -1.0f;
	OpenAL = OpenBL = OpenAR = OpenBR = -0.5f;
	ExtAL = ExtBL = ExtAR = ExtBR = -0.5f;

	SetPenalties(opt_gapopen, opt_gapext);
}

bool AlnParams::GetNucleo() const
{
	asserta(NucleoSet);
	return Nucleo;
}

// Scores a path with the local gap pair only; Last starts as M so a gap in the first column pays
// the open. Example: "MDDM" scores SubstMx[A[0]][B[0]] + LocalOpen + LocalExt +
// SubstMx[A[3]][B[1]].
float AlnParams::ScorePath(const unsigned char *A, const unsigned char *B,
  const char *Path) const
{
	float Score = 0;
	char Last = 'M';
	for (const char *p = Path; *p; ++p)
	{
		const char c = *p;
		if (c == 'M')
			Score += SubstMx[*A++][*B++];
		else if (c == 'D')
		{
			Score += (Last == 'M' ? LocalOpen : LocalExt);
			++A;
		}
		else if (c == 'I')
		{
			Score += (Last == 'M' ? LocalOpen : LocalExt);
			++B;
		}
		Last = c;
	}
	return Score;
}

// Copies the matrix and interior penalties from AP, and for each end of the hole keeps AP's end
// penalty only where that end is an end of the whole sequence; elsewhere the interior pair
// applies. Name, Nucleo and the local pair are not copied. Example: LA = 100, Loi = 0, Leni = 40
// keeps OpenAL/ExtAL, but OpenAR/ExtAR take OpenA/ExtA.
void AlnParams::InitHole(const AlnParams &AP, const HSP &Hole, unsigned LA, unsigned LB)
{
	SubstMx = AP.SubstMx;
	OpenA = AP.OpenA;
	OpenB = AP.OpenB;
	ExtA = AP.ExtA;
	ExtB = AP.ExtB;

	// An end of the rectangle that is not an end of the whole sequence is interior.
	const bool LeftA = (Hole.Loi == 0);
	const bool LeftB = (Hole.Loj == 0);
	// Summed in 64 bits so that Loi + Leni cannot wrap and equal LA by accident.
	const bool RightA = (uint64_t(Hole.Loi) + Hole.Leni == LA);
	const bool RightB = (uint64_t(Hole.Loj) + Hole.Lenj == LB);

	OpenAL = (LeftA ? AP.OpenAL : AP.OpenA);
	ExtAL = (LeftA ? AP.ExtAL : AP.ExtA);
	OpenBL = (LeftB ? AP.OpenBL : AP.OpenB);
	ExtBL = (LeftB ? AP.ExtBL : AP.ExtB);
	OpenAR = (RightA ? AP.OpenAR : AP.OpenA);
	ExtAR = (RightA ? AP.ExtAR : AP.ExtA);
	OpenBR = (RightB ? AP.OpenBR : AP.OpenB);
	ExtBR = (RightB ? AP.ExtBR : AP.ExtB);
}

// One open and one extension value at all six positions; whenever this holds, IsSymmetric holds
// too.
bool AlnParams::IsUniform() const
{
	return OpenA == OpenB && OpenA == OpenAL && OpenA == OpenBL && OpenA == OpenAR &&
	  OpenA == OpenBR && ExtA == ExtB && ExtA == ExtAL && ExtA == ExtBL && ExtA == ExtAR &&
	  ExtA == ExtBR;
}

// Interior penalties are equal on both sides, the four end opens are equal, and so are the four
// end extensions; interior and end values may differ.
bool AlnParams::IsSymmetric() const
{
	return OpenA == OpenB && ExtA == ExtB && OpenAL == OpenBL && OpenAL == OpenAR &&
	  OpenAL == OpenBR && ExtAL == ExtBL && ExtAL == ExtAR && ExtAL == ExtBR;
}

void AlnParams::Init(float **Mx, float Open, float Ext)
{
	SubstMx = Mx;
	OpenA = OpenB = OpenAL = OpenBL = OpenAR = OpenBR = Open;
	ExtA = ExtB = ExtAL = ExtBL = ExtAR = ExtBR = Ext;
}

void AlnParams::InitEnds(float **Mx, float Open, float Ext, float EndOpen, float EndExt)
{
	SubstMx = Mx;
	OpenA = OpenB = Open;
	ExtA = ExtB = Ext;
	OpenAL = OpenBL = OpenAR = OpenBR = EndOpen;
	ExtAL = ExtBL = ExtAR = ExtBR = EndExt;
}

void AlnParams::SetLocal(float Open, float Ext)
{
	LocalOpen = Open;
	LocalExt = Ext;
}

// How many distinct penalties the log line shows.
const char *AlnParams::GetPenaltyCountStr() const
{
	if (IsUniform())
		return "2";
	if (IsSymmetric())
		return "4";
	return "12";
}

void AlnParams::LogMe() const
{
	Log("AlnParams(%s)", GetPenaltyCountStr());
	// The uniform and symmetric forms print penalties as positive numbers by negating them; the
	// twelve-value form prints the stored negative values.
	if (IsUniform())
		Log(" g=%.1f e=%.1f", -OpenA, -ExtA);
	else if (IsSymmetric())
		Log(" g=%.1f tg=%.1f e=%.1f te=%.1f", -OpenA, -OpenAL, -ExtA, -ExtAL);
	else
		Log(" gA=%.1f gB=%.1f gAL=%.1f gBL=%.1f gAR=%.1f gBR=%.1f"
		  " eA=%.1f eB=%.1f eAL=%.1f eBL=%.1f eAR=%.1f eBR=%.1f",
		  OpenA, OpenB, OpenAL, OpenBL, OpenAR, OpenBR, ExtA, ExtB, ExtAL, ExtBL, ExtAR, ExtBR);
	Log("\n");
}

// AP must already hold its matrix and nucleotide flag (GetNucleo asserts the flag was set).
void AlnHeuristics::InitFromCmdLine(const AlnParams &AP)
{
	XDropU = float(opt_xdrop_u);
	XDropG = float(opt_xdrop_g);
	XDropUG = float(opt_xdrop_ug);
	XDropNW = float(opt_xdrop_nw);
	Band = opt_band;
	MinHSPLength = opt_minhsp;
	AcceptFractId = (optset_id ? float(opt_id) : -1.0f);
	AcceptIdDef = opt_iddef;

	if (AP.GetNucleo())
	{
		HSPWordLength = 5;
		SeedT = 5.0f;
		// The least HSP identity is --id raised to at least 0.75. The least HSP score is that
		// identity times the minimum HSP length times the match score. Example: --id 0.9, length
		// 16, match 2 gives 0.9*16*2 = 28.8.
		MinHSPFractId = float(opt_id > 0.75 ? opt_id : 0.75);
		MinHSPScore = float(MinHSPFractId*MinHSPLength*opt_match);
	}
	else
	{
		HSPWordLength = 3;
		SeedT = float(opt_twohit ? opt_seedt2 : opt_seedt1);
		MinHSPFractId = float(opt_id > 0.5 ? opt_id : 0.5);
		// For amino acids the per-letter reward is the smallest diagonal entry over these 20
		// letters. Example: smallest diagonal 4, identity 0.5 and length 16 give 4*0.5*16 = 32.
		static const char Aminos[] = "ACDEFGHIKLMNPQRSTVWY";
		float MinDiag = AP.SubstMx[(unsigned char) Aminos[0]][(unsigned char) Aminos[0]];
		for (const char *p = Aminos + 1; *p; ++p)
		{
			const float d = AP.SubstMx[(unsigned char) *p][(unsigned char) *p];
			if (d < MinDiag)
				MinDiag = d;
		}
		MinHSPScore = MinDiag*MinHSPFractId*MinHSPLength;
	}

	// An explicit k replaces the word length for either alphabet, but Reset below clears it again
	// unless fast alignment is on.
	if (optset_k)
		HSPWordLength = opt_k;

	// Without fast alignment the band, word length and minimum HSP length are zeroed; SeedT,
	// MinHSPFractId and MinHSPScore keep the values computed above.
	if (!opt_fastalign)
		Reset();
}

void AlnHeuristics::Reset()
{
	Band = 0;
	HSPWordLength = 0;
	MinHSPLength = 0;
}

unsigned GetWordLength(bool Nucleo)
{
	if (optset_w)
		return opt_w;
	return Nucleo ? 8 : 5;
}
