#include "align/identity/identity.h"

#include "align/identity/idkernels.h"
#include "align/identity/idlcs.h"
#include "runtime/myutils.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

// Ambiguity codes and X are wildcards: a column holding one is neither an identity nor a
// difference (except for definition 3, which compares every letter).
static constexpr bool IsValidLetter(unsigned char c, bool Nucleo)
{
	switch (IdentityUpper(c))
	{
	case 'A': case 'C': case 'G': case 'T':
		return true;
	case 'U':
		return Nucleo;
	case 'D': case 'E': case 'F': case 'H': case 'I': case 'K': case 'L': case 'M':
	case 'N': case 'P': case 'Q': case 'R': case 'S': case 'V': case 'W': case 'Y':
	case '*':
		return !Nucleo;
	default:
		return false;
	}
}

namespace
{

// IsValidLetter of every byte: bit 0 for nucleotides, bit 1 for amino acids.
struct ValidLetterTable
{
	unsigned char Bits[256];
	constexpr ValidLetterTable() : Bits()
	{
		for (int c = 0; c < 256; ++c)
			Bits[c] = (unsigned char) ((IsValidLetter((unsigned char) c, true) ? 1 : 0) |
			  (IsValidLetter((unsigned char) c, false) ? 2 : 0));
	}
};

constexpr ValidLetterTable VALID_LETTERS;

} // namespace

bool IsIdentityLetter(unsigned char c, bool Nucleo)
{
	return (VALID_LETTERS.Bits[c] & (Nucleo ? 1 : 2)) != 0;
}

bool IsIdenticalPair(unsigned char a, unsigned char b, bool Nucleo)
{
	return IsIdentityLetter(a, Nucleo) && IsIdentityLetter(b, Nucleo) &&
	  IdentityUpper(a) == IdentityUpper(b);
}

static void SetExplanation(char *Explanation, const char *Format, ...)
  __attribute__((format(printf, 2, 3)));

static void SetExplanation(char *Explanation, const char *Format, ...)
{
	if (Explanation == nullptr)
		return;
	va_list ArgList;
	va_start(ArgList, Format);
	vsnprintf(Explanation, IDENTITY_EXPLANATION_BYTES, Format, ArgList);
	va_end(ArgList);
}

[[noreturn]] static void DieBadPathLetter(char c)
{
	Die("Invalid letter '%s' (0x%02x) in alignment path", EchoText(&c, 1).c_str(), (unsigned char) c);
}

// Counts over the columns Lo to Hi - 1; the letters before Lo are stepped over. The
// plain form: a column at a time.
PathColCounts CountPathColsPlain(const unsigned char *A, const unsigned char *B,
  const char *Path, bool Nucleo, size_t Lo, size_t Hi)
{
	PathColCounts C;
	const unsigned char ValidBit = Nucleo ? 1 : 2;
	for (size_t Col = 0; Col < Hi; ++Col)
	{
		const char c = Path[Col];
		const bool In = (Col >= Lo);
		if (c == 'M')
		{
			const unsigned char a = *A++;
			const unsigned char b = *B++;
			if (!In)
				continue;
			++C.MCols;
			if ((VALID_LETTERS.Bits[a] & VALID_LETTERS.Bits[b] & ValidBit) == 0)
				++C.Wilds;
			else if (IdentityUpper(a) == IdentityUpper(b))
				++C.Ids;
			else
				++C.Mismatches;
		}
		else if (c == 'D')
		{
			++A;
			if (In)
				++C.DCols;
		}
		else if (c == 'I')
		{
			++B;
			if (In)
				++C.ICols;
		}
		else
			DieBadPathLetter(c);
	}
	return C;
}

void CountMRunPlain(const unsigned char *A, const unsigned char *B, size_t n, bool Nucleo,
  PathColCounts &C)
{
	const unsigned char ValidBit = Nucleo ? 1 : 2;
	for (size_t i = 0; i < n; ++i)
	{
		const unsigned char a = A[i];
		const unsigned char b = B[i];
		const bool Wild = (VALID_LETTERS.Bits[a] & VALID_LETTERS.Bits[b] & ValidBit) == 0;
		C.Wilds += Wild;
		C.Ids += (!Wild && IdentityUpper(a) == IdentityUpper(b));
	}
}

size_t MRunEndPlain(const char *Path, size_t Col, size_t Hi)
{
	while (Col < Hi && Path[Col] == 'M')
		++Col;
	return Col;
}

namespace
{

// The M columns of a run: sixteen nucleotide pairs at a time where every x86-64
// processor has the vectors (SSE2).
void CountMRun(const unsigned char *A, const unsigned char *B, size_t n, bool Nucleo,
  PathColCounts &C)
{
	const size_t Ids0 = C.Ids;
	const size_t Wilds0 = C.Wilds;
	if (VEXOR_X86_KERNELS && Nucleo)
		CountMRunNucleo_sse2(A, B, n, C);
	else
		CountMRunPlain(A, B, n, Nucleo, C);
	C.MCols += unsigned(n);
	C.Mismatches += unsigned(n - (C.Ids - Ids0) - (C.Wilds - Wilds0));
}

size_t MRunEnd(const char *Path, size_t Col, size_t Hi)
{
	if (VEXOR_X86_KERNELS)
		return MRunEnd_sse2(Path, Col, Hi);
	return MRunEndPlain(Path, Col, Hi);
}

} // namespace

PathColCounts CountPathCols(const unsigned char *A, const unsigned char *B,
  const char *Path, bool Nucleo, size_t Lo, size_t Hi)
{
	PathColCounts C;
	size_t Col = 0;
	for (; Col < Lo && Col < Hi; ++Col)
	{
		const char c = Path[Col];
		if (c == 'M')
		{
			++A;
			++B;
		}
		else if (c == 'D')
			++A;
		else if (c == 'I')
			++B;
		else
			DieBadPathLetter(c);
	}
	while (Col < Hi)
	{
		const char c = Path[Col];
		if (c == 'M')
		{
			const size_t End = MRunEnd(Path, Col + 1, Hi);
			const size_t n = End - Col;
			CountMRun(A, B, n, Nucleo, C);
			A += n;
			B += n;
			Col = End;
			continue;
		}
		if (c == 'D')
		{
			++A;
			++C.DCols;
		}
		else if (c == 'I')
		{
			++B;
			++C.ICols;
		}
		else
			DieBadPathLetter(c);
		++Col;
	}
	return C;
}

static PathColCounts CountCols(const unsigned char *A, const unsigned char *B,
  const char *Path, bool Nucleo, size_t Lo, size_t Hi)
{
	return CountPathCols(A, B, Path, Nucleo, Lo, Hi);
}

// Identity over counted M columns and gap columns, with the columns' explanation.
static double IdOverCols(const PathColCounts &C, char *Explanation)
{
	const unsigned Cols = C.Counted() + C.Gaps();
	SetExplanation(Explanation, "(ids=%u/cols=%u)", C.Ids, Cols);
	if (Cols == 0)
		return 0.0;
	return 1.0 - double(C.Mismatches + C.Gaps())/double(Cols);
}

// Returns true with the explanation set when a shape filter rejects the path.
static bool ShapeFilterFails(const char *Path, size_t ColCount, char *Explanation)
{
	const char First = Path[0];
	const char Last = Path[ColCount - 1];
	if (opt_leftjust && (First != 'M' || Last == 'D'))
	{
		SetExplanation(Explanation, "(leftjust)");
		return true;
	}
	if (opt_rightjust && (First == 'D' || Last != 'M'))
	{
		SetExplanation(Explanation, "(rightjust)");
		return true;
	}
	if (opt_maxqgap == 0 && opt_maxtgap == 0)
		return false;

	// Runs are judged at the M that ends them, by their last column; the run ended by
	// the last M column and the gaps after it are not judged.
	const char *LastM = strrchr(Path, 'M');
	if (LastM == nullptr)
		return false;
	const size_t LastMCol = size_t(LastM - Path);
	unsigned RunLength = 0;
	for (size_t Col = 0; Col < LastMCol; ++Col)
	{
		const char c = Path[Col];
		if (c == 'M')
		{
			if (RunLength > 0)
			{
				const char RunEnd = Path[Col - 1];
				if (RunEnd == 'D' && RunLength > opt_maxtgap)
				{
					SetExplanation(Explanation, "(maxtgap)");
					return true;
				}
				if (RunEnd == 'I' && RunLength > opt_maxqgap)
				{
					SetExplanation(Explanation, "(maxqgap)");
					return true;
				}
			}
			RunLength = 0;
			continue;
		}
		asserta(c == 'D' || c == 'I');
		++RunLength;
	}
	return false;
}

static double IdDef0(const unsigned char *A, const unsigned char *B, const char *Path,
  size_t ColCount, bool Nucleo, char *Explanation)
{
	const PathColCounts C = CountCols(A, B, Path, Nucleo, 0, ColCount);
	const unsigned LA = C.MCols + C.DCols;
	const unsigned LB = C.MCols + C.ICols;
	const unsigned Shorter = (LA < LB ? LA : LB) - C.Wilds;
	SetExplanation(Explanation, "(ids=%u/shorter_length=%u)", C.Ids, Shorter);
	if (Shorter == 0)
		return 0.0;
	return double(C.Ids)/double(Shorter);
}

static double IdDef2(const unsigned char *A, const unsigned char *B, const char *Path,
  size_t ColCount, bool Nucleo, char *Explanation)
{
	const char *FirstM = strchr(Path, 'M');
	if (FirstM == nullptr)
	{
		SetExplanation(Explanation, "(no matches)");
		return 0.0;
	}
	const size_t Lo = size_t(FirstM - Path);
	const size_t Hi = size_t(strrchr(Path, 'M') - Path) + 1;
	return IdOverCols(CountCols(A, B, Path, Nucleo, Lo, Hi), Explanation);
}

// Every M column counts, compared without the validity test; a gap counts once, at the
// column that opens it.
static double IdDef3(const unsigned char *A, const unsigned char *B, const char *Path,
  size_t ColCount, char *Explanation)
{
	unsigned MCols = 0, Diffs = 0, Opens = 0;
	char Prev = 'M';
	for (size_t Col = 0; Col < ColCount; ++Col)
	{
		const char c = Path[Col];
		if (c == 'M')
		{
			++MCols;
			if (IdentityUpper(*A++) != IdentityUpper(*B++))
				++Diffs;
		}
		else if (c == 'D' || c == 'I')
		{
			if (c == 'D')
				++A;
			else
				++B;
			if (Prev == 'M')
				++Opens;
		}
		else
			DieBadPathLetter(c);
		Prev = c;
	}
	const unsigned EffCols = MCols + Opens;
	SetExplanation(Explanation, "Gap opens %u, Id=1 - [(diffs=%u)/(eff_cols=%u)]", Opens,
	  Diffs + Opens, EffCols);
	if (EffCols == 0)
		return 1.0;
	return 1.0 - double(Diffs + Opens)/double(EffCols);
}

static double IdDef4(const unsigned char *A, const unsigned char *B, const char *Path,
  size_t ColCount, bool Nucleo, char *Explanation)
{
	const PathColCounts C = CountCols(A, B, Path, Nucleo, 0, ColCount);
	const unsigned Cols = unsigned(ColCount);
	asserta(Cols >= C.Wilds);
	const unsigned Denom = Cols - C.Wilds;
	SetExplanation(Explanation, "(ids=%u/cols=%u)", C.Ids, Denom);
	if (Denom == 0)
		return 0.0;
	return double(float(C.Ids)/float(Denom));
}

static double IdDef5(const unsigned char *A, const unsigned char *B, const char *Path,
  size_t ColCount, bool Nucleo, char *Explanation)
{
	if (Path[0] == 'D')
	{
		SetExplanation(Explanation, "(term gap in Query)");
		return 0.0;
	}
	const char *LastM = strrchr(Path, 'M');
	const size_t Hi = (LastM == nullptr ? 0 : size_t(LastM - Path));
	return IdOverCols(CountCols(A, B, Path, Nucleo, 0, Hi), Explanation);
}

double GetFractIdPathEx(const unsigned char *A, const unsigned char *B, const char *Path,
  bool Nucleo, char *Explanation, unsigned IdDef)
{
	if (IdDef > 5)
		Die("--iddef %u invalid", IdDef);
	if (Path == nullptr)
	{
		SetExplanation(Explanation, "(NULL path)");
		return 0.0;
	}
	if (Explanation != nullptr)
		Explanation[0] = 0;
	const size_t ColCount = strlen(Path);
	if (ColCount == 0)
		return 0.0;
	if (ShapeFilterFails(Path, ColCount, Explanation))
		return 0.0;

	switch (IdDef)
	{
	case 0:
		return IdDef0(A, B, Path, ColCount, Nucleo, Explanation);
	case 1:
		return IdOverCols(CountCols(A, B, Path, Nucleo, 0, ColCount), Explanation);
	case 2:
		return IdDef2(A, B, Path, ColCount, Nucleo, Explanation);
	case 3:
		return IdDef3(A, B, Path, ColCount, Explanation);
	case 4:
		return IdDef4(A, B, Path, ColCount, Nucleo, Explanation);
	default:
		return IdDef5(A, B, Path, ColCount, Nucleo, Explanation);
	}
}

// Why the bound holds. A path over the whole of A and B has MCols + DCols = LA and
// MCols + ICols = LB. Its identical columns, read in order, are a common subsequence
// of A and B under the identity's equality, so Ids <= MaxIds; each wildcard M column
// uses up at least one wildcard letter, so its wildcard columns Wilds' <= Wilds; and
// Ids + Wilds' <= MCols <= S = min(LA, LB).
// - Definition 0 divides Ids by S - Wilds' (0 when that is 0). When MaxIds + Wilds < S,
//   S - Wilds' >= S - Wilds > 0 and the identity is at most MaxIds/(S - Wilds);
//   otherwise the bound 1 is all there is.
// - Definitions 1 and 4 divide Ids by Cols = MCols + DCols + ICols - Wilds' (0 when
//   that is 0), and Cols = Ids + mismatches + gaps >= Ids. The columns of the path are
//   at least X = max(LA, LB), so Cols >= X - Wilds, and the identity is at most
//   Ids/max(Ids, X - Wilds), which does not fall as Ids grows: at most
//   MaxIds/max(MaxIds, X - Wilds), and 0 when MaxIds is 0.
// The shape filters only turn an identity into 0, which stays under the bound.
bool HasGlobalFractIdBound(unsigned IdDef)
{
	return IdDef == 0 || IdDef == 1 || IdDef == 4;
}

double GetGlobalFractIdBound(unsigned IdDef, unsigned LA, unsigned LB, unsigned Wilds,
  unsigned MaxIds)
{
	const uint64_t S = (LA < LB ? LA : LB);
	const uint64_t X = (LA < LB ? LB : LA);
	const uint64_t Ids = MaxIds;
	if (IdDef == 0)
	{
		if (Ids + Wilds >= S)
			return 1.0;
		return double(Ids)/double(S - Wilds);
	}
	if (IdDef == 1 || IdDef == 4)
	{
		if (Ids == 0)
			return 0.0;
		const uint64_t Cols = (X > Wilds ? X - Wilds : 0);
		return double(Ids)/double(Cols > Ids ? Cols : Ids);
	}
	return 1.0;
}

// Why the bound holds. Let the whole path be Part and the rest R (columns of any kind,
// at most Rest of them identical). Definition 0 divides Ids = Ids(Part) + Ids(R) by
// min(LA, LB) - Wilds, LA and LB the letters of each sequence in the path. The minimum
// of sums is at least the sum of the minima, and each side of R holds at least its M
// columns, each an identical, a wildcard or a mismatched column: so min(LA, LB) -
// Wilds >= D + Ids(R) with D = min(LA(Part), LB(Part)) - Wilds(Part). Ids(Part) <= D,
// so (Ids(Part) + x)/(D + x) does not fall as x grows, and the identity is at most
// (Ids(Part) + Rest)/(D + Rest). The shape filters only turn an identity into 0.
double GetFractIdBoundOfPart(const unsigned char *A, const unsigned char *B,
  const char *Part, bool Nucleo, unsigned Rest)
{
	const PathColCounts C = CountPathCols(A, B, Part, Nucleo, 0, strlen(Part));
	const uint64_t LA = uint64_t(C.MCols) + C.DCols;
	const uint64_t LB = uint64_t(C.MCols) + C.ICols;
	const uint64_t D = (LA < LB ? LA : LB) - C.Wilds;
	const uint64_t Den = D + Rest;
	if (Den == 0 || C.Ids >= D)
		return 1.0;
	return double(uint64_t(C.Ids) + Rest)/double(Den);
}

// The accept test takes a hit whose identity, rounded to single precision, is not
// below the limit, so its exact identity is at least the limit less half a unit in the
// last place of a float below 1 (2^-24) and the rounding of the double division: the
// least identity judged here is the limit less a slack that covers both with room.
double LeastFractId(float Limit)
{
	const double Least = double(Limit) - 1e-6;
	return (Least < 1 ? Least : 1);
}

// A path with MCols M columns has LA - MCols D columns and LB - MCols I columns. A path
// of identity t > 0 has:
// - definition 0: MCols >= Ids + Wilds' >= t*(S - Wilds') + Wilds' >= t*S;
// - definitions 1 and 4: MCols - Wilds' >= Ids >= t*(LA + LB - MCols - Wilds'), so
//   (1 + t)*MCols >= t*(LA + LB) + (1 - t)*Wilds' >= t*(LA + LB).
// The value is taken one lower against the rounding of the product.
int64_t GetGlobalMinMCols(unsigned IdDef, unsigned LA, unsigned LB, float Limit)
{
	if (!HasGlobalFractIdBound(IdDef))
		return 0;
	const double Least = LeastFractId(Limit);
	if (Least <= 0)
		return 0;
	const double S = (LA < LB ? LA : LB);
	const double Need = (IdDef == 0 ? Least*S : Least*(double(LA) + double(LB))/(1 + Least));
	const int64_t MinM = int64_t(Need) - 1;
	return (MinM < 0 ? 0 : MinM);
}

// Before each column of a path with MCols M columns, the I columns so far number at
// most LB - MCols and the D columns at most LA - MCols, so the cell it is computed in,
// (i, j) after i letters of A and j of B, lies on a diagonal LA - i + j from MCols to
// LA + LB - MCols; the right-end D state is kept with cell (i, LB - 1), one lower.
// With MCols >= MinM this holds for every path that reaches the limit.
bool GetGlobalReachDiags(unsigned IdDef, unsigned LA, unsigned LB, float Limit,
  unsigned &DiagLo, unsigned &DiagHi)
{
	const int64_t MinM = GetGlobalMinMCols(IdDef, LA, LB, Limit);
	if (LA == 0 || LB == 0 || MinM <= 1 || MinM > int64_t(LA < LB ? LA : LB))
		return false;
	DiagLo = unsigned(MinM - 1);
	DiagHi = unsigned(int64_t(LA) + int64_t(LB) - MinM);
	return true;
}

bool IsNarrowBand(unsigned DiagLo, unsigned DiagHi, unsigned LA, unsigned LB)
{
	const uint64_t Longer = (LA > LB ? LA : LB);
	return 2*(uint64_t(DiagHi) - DiagLo + 1) <= Longer;
}

bool GlobalReachBandIsWide(unsigned IdDef, unsigned LA, unsigned LB, float Limit)
{
	unsigned DiagLo, DiagHi;
	return !(GetGlobalReachDiags(IdDef, LA, LB, Limit, DiagLo, DiagHi) &&
	  IsNarrowBand(DiagLo, DiagHi, LA, LB));
}

namespace
{

enum ReachCase { REACH_ANY, REACH_NONE, REACH_NEED };

// Only paths that could reach the limit need their identical columns bounded, and they
// keep near the main diagonal: j - i of each M column (i, j, from 0) of a path is the I
// columns before it less the D columns before it, between -(LA - MCols) and
// LB - MCols. So every path that reaches the limit lies in the band of diagonals
// BandLo = -(LA - MinM) to BandHi = LB - MinM (MinM from GetGlobalMinMCols) and has at
// most the band's common subsequence of identical columns; a MinM above min(LA, LB)
// leaves no path. Need is the least number of identical columns of a path that the
// accept test finds at least Limit (the bound does not fall as the columns grow, and
// reaches the limit at the counted letters of the shorter side, or no path does).
// REACH_ANY when the definition or the limit gives no bound.
ReachCase SetUpReach(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, unsigned IdDef, float Limit, unsigned &Need, int64_t &BandLo,
  int64_t &BandHi)
{
	if (!HasGlobalFractIdBound(IdDef))
		return REACH_ANY;
	const double Least = LeastFractId(Limit);
	if (Least <= 0)
		return REACH_ANY;
	// No more identical columns than counted letters on either side.
	const unsigned CountedA = CountIdentityLetters(A, LA, Nucleo);
	const unsigned CountedB = CountIdentityLetters(B, LB, Nucleo);
	const unsigned Wilds = (LA - CountedA) + (LB - CountedB);
	const unsigned MaxCounted = (CountedA < CountedB ? CountedA : CountedB);
	if (GetGlobalFractIdBound(IdDef, LA, LB, Wilds, MaxCounted) < Least)
		return REACH_NONE;
	const int64_t MinM = GetGlobalMinMCols(IdDef, LA, LB, Limit);
	if (MinM > int64_t(LA < LB ? LA : LB))
		return REACH_NONE;
	BandLo = -(int64_t(LA) - MinM);
	BandHi = int64_t(LB) - MinM;
	unsigned Lo = 0;
	unsigned Hi = MaxCounted;
	while (Lo < Hi)
	{
		const unsigned Mid = Lo + (Hi - Lo)/2;
		if (GetGlobalFractIdBound(IdDef, LA, LB, Wilds, Mid) < Least)
			Lo = Mid + 1;
		else
			Hi = Mid;
	}
	Need = Lo;
	return REACH_NEED;
}

} // namespace

bool GlobalFractIdCanReach(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, unsigned IdDef, float Limit)
{
	unsigned Need = 0;
	int64_t BandLo = 0, BandHi = 0;
	const ReachCase Case = SetUpReach(A, LA, B, LB, Nucleo, IdDef, Limit, Need, BandLo, BandHi);
	if (Case != REACH_NEED)
		return Case == REACH_ANY;
	// A read against a gene many times its length is nearly always a subsequence of it,
	// which a greedy walk shows at a fraction of the cost of the bit rows. Where the
	// lengths are alike the walk rarely succeeds, so it is not tried.
	const uint64_t Shorter = (LA < LB ? LA : LB);
	const uint64_t Longer = (LA < LB ? LB : LA);
	if (Longer >= 2*Shorter &&
	  IdGreedySubseqReaches(A, LA, B, LB, Nucleo, BandLo, BandHi, Need))
		return true;
	// The search may stop as soon as the subsequence is sure to stay below Need.
	return IdLCS(A, LA, B, LB, Nucleo, BandLo, BandHi, Need) >= Need;
}

// The points of a path that reaches the limit are points of a common subsequence of
// at least Need pairs on the diagonals of its M columns, so IdLCSReachOffsets bounds
// their offsets j - i; a cell's diagonal is LA + j - i, one lower for the right-end D.
bool NarrowGlobalReachDiags(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, unsigned IdDef, float Limit, unsigned &DiagLo, unsigned &DiagHi)
{
	if (LA == 0 || LB == 0)
		return true;
	unsigned Need = 0;
	int64_t BandLo = 0, BandHi = 0;
	const ReachCase Case = SetUpReach(A, LA, B, LB, Nucleo, IdDef, Limit, Need, BandLo, BandHi);
	if (Case != REACH_NEED)
		return Case == REACH_ANY;
	int64_t OffLo, OffHi;
	if (!IdLCSReachOffsets(A, LA, B, LB, Nucleo, BandLo, BandHi, Need, OffLo, OffHi))
		return false;
	const int64_t S = (LA < LB ? LA : LB);
	// Never narrower than the corners' diagonals, which every path holds.
	int64_t Lo = int64_t(LA) + OffLo - 1;
	int64_t Hi = int64_t(LA) + OffHi;
	if (Lo > S)
		Lo = S;
	if (Hi < int64_t(LA < LB ? LB : LA))
		Hi = int64_t(LA < LB ? LB : LA);
	if (Lo > int64_t(DiagLo))
		DiagLo = unsigned(Lo);
	if (Hi < int64_t(DiagHi))
		DiagHi = unsigned(Hi);
	return true;
}

double GetFractIdPath(const unsigned char *A, const unsigned char *B, const char *Path,
  bool Nucleo, char *Explanation)
{
	return GetFractIdPathEx(A, B, Path, Nucleo, Explanation, opt_iddef);
}

double GetFractIdNoText(const unsigned char *A, const unsigned char *B, const char *Path,
  bool Nucleo, unsigned IdDef)
{
	return GetFractIdPathEx(A, B, Path, Nucleo, nullptr, IdDef);
}

double GetFractId(const unsigned char *A, const unsigned char *B, const char *Path,
  bool Nucleo)
{
	return GetFractIdPathEx(A, B, Path, Nucleo, nullptr, opt_iddef);
}

double GetFractIdNucleo(const unsigned char *A, const unsigned char *B, const char *Path)
{
	return GetFractIdPathEx(A, B, Path, true, nullptr, opt_iddef);
}

double GetFractIdNucleoStr(const unsigned char *A, const unsigned char *B,
  const std::string &Path)
{
	return GetFractIdPathEx(A, B, Path.c_str(), true, nullptr, opt_iddef);
}

double GetFractIdRowsDef(const unsigned char *A, const unsigned char *B, const char *Path,
  bool Nucleo)
{
	return GetFractIdPathEx(A, B, Path, Nucleo, nullptr, opt_iddef);
}

double GetFractIdRowsDefFlag(const unsigned char *A, const unsigned char *B,
  const char *Path)
{
	return GetFractIdRowsDef(A, B, Path, true);
}
