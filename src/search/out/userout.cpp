/*
 * Formats one TAB-separated line of user-chosen fields per alignment. ParseUserFields turns a
 * '+'-separated name list into indexes in g_UserFieldIndexes, which WriteUserFieldsHeader and
 * WriteUserFields both walk in order, so it must run before either. WriteUserFields derives the
 * path statistics once with GetUserPathCounts, using substitution scores only when a requested
 * field needs them. It then appends each field's text and writes the whole line with one call.
 * CheckUserFieldNames checks the opt_userfields list and, on a bad name, dies listing the valid
 * ones.
 */
#include "search/out/userout.h"

#include <cfloat>
#include <cstdarg>
#include <cstdint>
#include <climits>
#include <cstring>
#include <vector>

#include "align/alndata.h"
#include "align/identity/identity.h"
#include "align/path.h"
#include "align/substmx.h"
#include "runtime/myutils.h"
#include "seq/orf.h"

// Set by ParseUserFields; zero and null until it runs, so nothing is written before then.
unsigned g_UserFieldCount;
unsigned *g_UserFieldIndexes;

// Each value is the position of its name in g_UserFieldNames; the static_assert checks the count,
// not the order.
enum UserField
{
	UF_query, UF_target, UF_evalue, UF_id, UF_id0, UF_id1, UF_id2, UF_id3, UF_id4,
	UF_pctpv, UF_pctpvz, UF_pctgaps, UF_pairs, UF_gaps, UF_ins, UF_del, UF_intgaps,
	UF_tgaps, UF_ltgaps, UF_rtgaps, UF_qlo, UF_qhi, UF_tlo, UF_thi, UF_qloz, UF_qhiz,
	UF_tloz, UF_thiz, UF_pv, UF_pvz, UF_ql, UF_tl, UF_qs, UF_ts, UF_cols, UF_intcols,
	UF_opens, UF_exts, UF_qi, UF_ti, UF_raw, UF_bits, UF_aln, UF_caln, UF_strand,
	UF_qrow, UF_trow, UF_frame,
};

// In index order: a name's position is its field index.
static const char *const g_UserFieldNames[USER_FIELD_COUNT] =
{
	"query", "target", "evalue", "id", "id0", "id1", "id2", "id3", "id4",
	"pctpv", "pctpvz", "pctgaps", "pairs", "gaps", "ins", "del", "intgaps",
	"tgaps", "ltgaps", "rtgaps", "qlo", "qhi", "tlo", "thi", "qloz", "qhiz",
	"tloz", "thiz", "pv", "pvz", "ql", "tl", "qs", "ts", "cols", "intcols",
	"opens", "exts", "qi", "ti", "raw", "bits", "aln", "caln", "strand",
	"qrow", "trow", "frame",
};

static_assert(UF_frame + 1 == USER_FIELD_COUNT, "one enum value per name");

// Linear search; an unknown name ends the run, so an invalid index is never returned.
unsigned UserFieldNameToIndex(const char *Name)
{
	for (unsigned i = 0; i < USER_FIELD_COUNT; ++i)
		if (strcmp(Name, g_UserFieldNames[i]) == 0)
			return i;
	Die("Invalid user field name '%s'", Name);
}

const char *UserFieldIndexToName(unsigned Index)
{
	if (Index >= USER_FIELD_COUNT)
		Die("Invalid user field index %u", Index);
	return g_UserFieldNames[Index];
}

// The new array replaces the old one only after every name has been looked up, since any unknown
// name ends the run first. A repeated name gives a repeated column. Example: "query+target+id"
// gives 0, 1, 3.
void ParseUserFields(const std::string &Value)
{
	std::vector<std::string> Names;
	Split(Value, Names, '+');
	if (Names.empty())
		Die("Invalid user fields '%s'", Value.c_str());
	unsigned *Indexes = myalloc<unsigned>(Names.size(), ALLOC_userout);
	for (size_t i = 0; i < Names.size(); ++i)
		Indexes[i] = UserFieldNameToIndex(Names[i].c_str());
	myfree(g_UserFieldIndexes);
	g_UserFieldIndexes = Indexes;
	g_UserFieldCount = unsigned(Names.size());
}

void WriteUserFieldsHeader(FILE *f)
{
	if (f == nullptr)
		return;
	std::string Line;
	for (unsigned i = 0; i < g_UserFieldCount; ++i)
	{
		if (i > 0)
			Line += '\t';
		Line += UserFieldIndexToName(g_UserFieldIndexes[i]);
	}
	Line += '\n';
	// WriteStdioFile takes an unsigned length, which is why the line size is checked first.
	if (Line.size() > UINT_MAX)
		Die("User fields, line of %zu bytes", Line.size());
	WriteStdioFile(f, Line.data(), unsigned(Line.size()));
}

static inline unsigned char UpperLetter(unsigned char c)
{
	return (c >= 'a' && c <= 'z') ? (unsigned char) (c - 'a' + 'A') : c;
}

static const char *PathOf(const AlnData &AD)
{
	return AD.Path.Start == nullptr ? "" : AD.Path.Start;
}

void GetUserPathCounts(const AlnData &AD, bool WithScores, UserPathCounts &C)
{
	C = UserPathCounts();
	const char *Path = PathOf(AD);
	const unsigned char *Q = AD.SA.Seq;
	const unsigned char *T = AD.SB.Seq;
	unsigned QPos = AD.HSP.Loi;
	unsigned TPos = AD.HSP.Loj;
	unsigned DCols = 0;
	unsigned ICols = 0;
	unsigned FirstMCol = UINT_MAX;
	unsigned LastMCol = UINT_MAX;
	// The column before the first counts as M, so a leading gap is an open.
	char Prev = 'M';
	unsigned Col = 0;
	for (; Path[Col] != 0; ++Col)
	{
		// Col is unsigned, and this check stops it from wrapping to zero.
		if (Col == UINT_MAX)
			Die("User fields, path longer than %u columns", UINT_MAX - 1);
		const char c = Path[Col];
		if (c == 'M')
		{
			++C.Pairs;
			if (FirstMCol == UINT_MAX)
				FirstMCol = Col;
			LastMCol = Col;
			if (WithScores)
			{
				// The letters must lie inside the two sequences.
				asserta(QPos < AD.SA.L && TPos < AD.SB.L);
				// Letters are upper-cased for the matrix lookup. Positives counts scores above 0,
				// and PositivesZ counts scores of 0 or more.
				const float Score = g_SubstMx[UpperLetter(Q[QPos])][UpperLetter(T[TPos])];
				if (Score >= 0)
					++C.PositivesZ;
				if (Score > 0)
					++C.Positives;
			}
			++QPos;
			++TPos;
		}
		else if (c == 'D' || c == 'I')
		{
			++C.Gaps;
			// A gap right after any other gap, D or I, is an extension, so "MDI" gives one open
			// and one extension.
			if (Prev == 'M')
				++C.Opens;
			else
				++C.Exts;
			if (c == 'D')
			{
				++QPos;
				++DCols;
			}
			else
			{
				++TPos;
				++ICols;
			}
		}
		else
			Die("Invalid letter '%s' (0x%02x) in alignment path", EchoText(&c, 1).c_str(),
			  (unsigned char) c);
		Prev = c;
	}
	const unsigned ColCount = Col;
	C.Cols = ColCount;
	C.QSeg = C.Pairs + DCols;
	C.TSeg = C.Pairs + ICols;
	// The rows are read from the segments, which must lie inside the sequences.
	asserta(uint64_t(AD.HSP.Loi) + C.QSeg <= AD.SA.L && uint64_t(AD.HSP.Loj) + C.TSeg <= AD.SB.L);
	if (LastMCol == UINT_MAX)
	{
		// No M column (global alignment of unrelated short sequences can give
		// one): every column is a terminal gap, all of them counted on the left.
		C.LeftTermGaps = ColCount;
		C.RightTermGaps = 0;
	}
	else
	{
		asserta(ColCount > LastMCol);
		// Terminal gaps are counted in columns, so a leading "DDI" counts 3.
		C.LeftTermGaps = FirstMCol;
		C.RightTermGaps = ColCount - 1 - LastMCol;
	}
	const unsigned GapCount = C.Gaps;
	const unsigned TermGaps = C.LeftTermGaps + C.RightTermGaps;
	// Terminal columns are all gaps, so their count cannot exceed Gaps.
	asserta(GapCount >= TermGaps);
	C.TermGaps = TermGaps;
	C.IntGaps = GapCount - TermGaps;
	C.IntCols = ColCount - C.IntGaps;
}

static bool NeedsScores(unsigned Field)
{
	return Field == UF_pctpv || Field == UF_pctpvz || Field == UF_pv || Field == UF_pvz;
}

// An ORF's frame sign decides the strand first; otherwise amino-acid pairs give '.' and nucleotide
// pairs compare the RevComp flags.
static char UserStrand(const AlnData &AD)
{
	const ORF *Parent = AD.SA.ORFParent;
	if (Parent != nullptr)
		return Parent->Frame < 0 ? '-' : '+';
	if (!AD.SA.Nucleo)
		return '.';
	return AD.SA.RevComp == AD.SB.RevComp ? '+' : '-';
}

static void AppendF(std::string &s, const char *Format, ...) __attribute__((format(printf, 2, 3)));

// Meant for single numbers: output of 64 characters or more fails the assert.
static void AppendF(std::string &s, const char *Format, ...)
{
	char Tmp[64];
	va_list ArgList;
	va_start(ArgList, Format);
	const int n = vsnprintf(Tmp, sizeof(Tmp), Format, ArgList);
	va_end(ArgList);
	asserta(n >= 0 && size_t(n) < sizeof(Tmp));
	s.append(Tmp, size_t(n));
}

// Letters are written as stored, not upper-cased. Example: path "MDIM" with query segment ACG and
// target segment TTC gives query row "AC-G" and target row "T-TC".
static void AppendRow(std::string &s, const AlnData &AD, bool Query)
{
	const char *Path = PathOf(AD);
	const unsigned char *Seq = Query ? AD.SA.Seq + AD.HSP.Loi : AD.SB.Seq + AD.HSP.Loj;
	// The letter-consuming column of the other sequence is the gap.
	const char Gap = Query ? 'I' : 'D';
	for (const char *p = Path; *p != 0; ++p)
	{
		if (*p == Gap)
			s += '-';
		else
			s += char(*Seq++);
	}
}

void WriteUserFields(FILE *f, const AlnData &AD)
{
	if (f == nullptr)
		return;
	const bool Nucleo = AD.SA.Nucleo;
	asserta(AD.SB.Nucleo == Nucleo);

	// The matrix is read only when a chosen field needs scores, so a missing matrix is fatal only
	// then.
	bool WithScores = false;
	for (unsigned i = 0; i < g_UserFieldCount; ++i)
		if (NeedsScores(g_UserFieldIndexes[i]))
			WithScores = true;
	if (WithScores && g_SubstMx == nullptr)
		Die("User fields pv and pvz need a substitution matrix");

	UserPathCounts C;
	GetUserPathCounts(AD, WithScores, C);
	const char *Path = PathOf(AD);
	const unsigned char *QSeg = AD.SA.Seq + AD.HSP.Loi;
	const unsigned char *TSeg = AD.SB.Seq + AD.HSP.Loj;
	const ::HSP &H = AD.HSP;

	std::string Line;
	for (unsigned i = 0; i < g_UserFieldCount; ++i)
	{
		if (i > 0)
			Line += '\t';
		const unsigned Field = g_UserFieldIndexes[i];
		switch (Field)
		{
		case UF_query: Line += AD.SA.Label; break;
		case UF_target: Line += AD.SB.Label; break;
		case UF_evalue: AppendF(Line, "%.2g", AD.Evalue); break;
		// id uses the identity carried by the alignment; id0 to id4 recompute it with definition 0
		// to 4 from the segments and the path.
		case UF_id: AppendF(Line, "%.1f", 100.0*AD.FractId); break;
		case UF_id0: case UF_id1: case UF_id2: case UF_id3: case UF_id4:
			AppendF(Line, "%.1f",
			  100.0*GetFractIdNoText(QSeg, TSeg, Path, Nucleo, Field - UF_id0));
			break;
		// Percentages are taken over all columns, terminal gaps included.
		case UF_pctpv: AppendF(Line, "%.1f", GetPct(C.Positives, C.Cols)); break;
		case UF_pctpvz: AppendF(Line, "%.1f", GetPct(C.PositivesZ, C.Cols)); break;
		case UF_pctgaps: AppendF(Line, "%.1f", GetPct(C.Gaps, C.Cols)); break;
		case UF_pairs: AppendF(Line, "%u", C.Pairs); break;
		case UF_gaps: AppendF(Line, "%u", C.Gaps); break;
		case UF_intgaps: AppendF(Line, "%u", C.IntGaps); break;
		case UF_tgaps: AppendF(Line, "%u", C.TermGaps); break;
		case UF_ltgaps: AppendF(Line, "%u", C.LeftTermGaps); break;
		case UF_rtgaps: AppendF(Line, "%u", C.RightTermGaps); break;
		// lo and hi are one-based and inclusive, and the z forms are zero-based. Example: Loi 9
		// and Leni 20 give qlo 10, qhi 29, qloz 9 and qhiz 28.
		case UF_qlo: AppendF(Line, "%u", H.Loi + 1); break;
		case UF_qhi: AppendF(Line, "%u", H.Loi + H.Leni); break;
		case UF_tlo: AppendF(Line, "%u", H.Loj + 1); break;
		case UF_thi: AppendF(Line, "%u", H.Loj + H.Lenj); break;
		case UF_qloz: AppendF(Line, "%u", H.Loi); break;
		case UF_qhiz: AppendF(Line, "%u", H.Loi + H.Leni - 1); break;
		case UF_tloz: AppendF(Line, "%u", H.Loj); break;
		case UF_thiz: AppendF(Line, "%u", H.Loj + H.Lenj - 1); break;
		case UF_pv: AppendF(Line, "%u", C.Positives); break;
		case UF_pvz: AppendF(Line, "%u", C.PositivesZ); break;
		case UF_ql: AppendF(Line, "%u", AD.SA.L); break;
		case UF_tl: AppendF(Line, "%u", AD.SB.L); break;
		case UF_qs: AppendF(Line, "%u", C.QSeg); break;
		case UF_ts: AppendF(Line, "%u", C.TSeg); break;
		case UF_cols: AppendF(Line, "%u", C.Cols); break;
		case UF_intcols: AppendF(Line, "%u", C.IntCols); break;
		case UF_opens: AppendF(Line, "%u", C.Opens); break;
		case UF_exts: AppendF(Line, "%u", C.Exts); break;
		case UF_qi: AppendF(Line, "%u", AD.SA.Index); break;
		// Under --rev the target set holds two copies per seed, so halving gives the seed number,
		// as in the cluster-record file.
		case UF_ti: AppendF(Line, "%u", opt_rev ? AD.SB.Index/2 : AD.SB.Index); break;
		case UF_raw: AppendF(Line, "%.1f", AD.RawScore); break;
		case UF_bits: AppendF(Line, "%.1f", AD.BitScore); break;
		case UF_aln: Line += Path; break;
		case UF_caln: Line += CompressPath(Path); break;
		case UF_strand: Line += UserStrand(AD); break;
		case UF_qrow: AppendRow(Line, AD, true); break;
		case UF_trow: AppendRow(Line, AD, false); break;
		case UF_frame:
			if (AD.SA.ORFParent != nullptr)
				AppendF(Line, "%-d", AD.SA.ORFParent->Frame);
			else
				Line += '.';
			break;
		default:
			// "ins" and "del" are names without a value.
			Die("Invalid user field index out/%u", Field);
		}
	}
	Line += '\n';
	if (Line.size() > UINT_MAX)
		Die("User fields, line of %zu bytes", Line.size());
	WriteStdioFile(f, Line.data(), unsigned(Line.size()));
}

// Checks every name before any output. "ins" and "del" are in the name table but are refused here,
// since WriteUserFields has no case for them, and they are left out of the listed valid names.
void CheckUserFieldNames()
{
	if (opt_userfields.empty())
		return;
	std::vector<std::string> Names;
	Split(opt_userfields, Names, '+');
	for (const std::string &Name : Names)
	{
		bool Found = false;
		for (unsigned i = 0; i < USER_FIELD_COUNT; ++i)
			if (Name == UserFieldIndexToName(i))
				Found = true;
		// These two name counts that no hit line carries.
		const bool NoValue = (Name == "ins" || Name == "del");
		if (Found && !NoValue)
			continue;
		std::string Valid;
		for (unsigned i = 0; i < USER_FIELD_COUNT; ++i)
		{
			const char *n = UserFieldIndexToName(i);
			if (strcmp(n, "ins") == 0 || strcmp(n, "del") == 0)
				continue;
			if (!Valid.empty())
				Valid += ' ';
			Valid += n;
		}
		if (NoValue)
			Die("Invalid user field name '%s'\nUser field '%s' has no value in this version; valid names are: %s",
			  Name.c_str(), Name.c_str(), Valid.c_str());
		Die("Invalid user field name '%s'\nValid names are: %s", Name.c_str(), Valid.c_str());
	}
}
