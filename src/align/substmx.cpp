/*
 * Builds 256 by 256 score matrices indexed by raw letter bytes, from the built-in BLOSUM62 table,
 * from nucleotide match and mismatch scores, or from a text file. Each builder first sets every
 * cell to 0 through AllocZeroed256, then writes each letter pair in every upper and lower case
 * combination, so case never changes a score. SetNucSubstMx and InitBLOSUM62 fill the run-wide
 * g_SubstMxf under mutex 4 and publish it by setting g_SubstMx last, and GetSubstMx hands out that
 * pointer. SetBLOSUM62 and ReadSubstMx fill a caller's matrix and leave g_SubstMx as it is.
 */
#include "align/substmx.h"

#include "runtime/myutils.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

Mx<float> g_SubstMxf;
// Null until a set-up publishes g_SubstMxf's rows; InitBLOSUM62 and GetSubstMx both test it.
float **g_SubstMx;

// Row and column order of the built-in table; the stop symbol has one case only.
static const char BLOSUM62_ALPHA[] = "*ACBEDGFIHKMLNQPSRTWVYXZ";
static const unsigned BLOSUM62_N = 24;

// Row i and column i both stand for BLOSUM62_ALPHA[i], and FillBLOSUM62 reads entry (i, j) at i*24
// + j.
static const float BLOSUM62[BLOSUM62_N*BLOSUM62_N] =
{
	/* * */   1, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4,
	/* A */  -4,  4,  0, -2, -1, -2,  0, -2, -1, -2, -1, -1, -1, -2, -1, -1,  1, -1,  0, -3,  0, -2,  0, -1,
	/* C */  -4,  0,  9, -3, -4, -3, -3, -2, -1, -3, -3, -1, -1, -3, -3, -3, -1, -3, -1, -2, -1, -2, -2, -3,
	/* B */  -4, -2, -3,  4,  1,  4, -1, -3, -3,  0,  0, -3, -4,  3,  0, -2,  0, -1, -1, -4, -3, -3, -1,  1,
	/* E */  -4, -1, -4,  1,  5,  2, -2, -3, -3,  0,  1, -2, -3,  0,  2, -1,  0,  0, -1, -3, -2, -2, -1,  4,
	/* D */  -4, -2, -3,  4,  2,  6, -1, -3, -3, -1, -1, -3, -4,  1,  0, -1,  0, -2, -1, -4, -3, -3, -1,  1,
	/* G */  -4,  0, -3, -1, -2, -1,  6, -3, -4, -2, -2, -3, -4,  0, -2, -2,  0, -2, -2, -2, -3, -3, -1, -2,
	/* F */  -4, -2, -2, -3, -3, -3, -3,  6,  0, -1, -3,  0,  0, -3, -3, -4, -2, -3, -2,  1, -1,  3, -1, -3,
	/* I */  -4, -1, -1, -3, -3, -3, -4,  0,  4, -3, -3,  1,  2, -3, -3, -3, -2, -3, -1, -3,  3, -1, -1, -3,
	/* H */  -4, -2, -3,  0,  0, -1, -2, -1, -3,  8, -1, -2, -3,  1,  0, -2, -1,  0, -2, -2, -3,  2, -1,  0,
	/* K */  -4, -1, -3,  0,  1, -1, -2, -3, -3, -1,  5, -1, -2,  0,  1, -1,  0,  2, -1, -3, -2, -2, -1,  1,
	/* M */  -4, -1, -1, -3, -2, -3, -3,  0,  1, -2, -1,  5,  2, -2,  0, -2, -1, -1, -1, -1,  1, -1, -1, -1,
	/* L */  -4, -1, -1, -4, -3, -4, -4,  0,  2, -3, -2,  2,  4, -3, -2, -3, -2, -2, -1, -2,  1, -1, -1, -3,
	/* N */  -4, -2, -3,  3,  0,  1,  0, -3, -3,  1,  0, -2, -3,  6,  0, -2,  1,  0,  0, -4, -3, -2, -1,  0,
	/* Q */  -4, -1, -3,  0,  2,  0, -2, -3, -3,  0,  1,  0, -2,  0,  5, -1,  0,  1, -1, -2, -2, -1, -1,  3,
	/* P */  -4, -1, -3, -2, -1, -1, -2, -4, -3, -2, -1, -2, -3, -2, -1,  7, -1, -2, -1, -4, -2, -3, -2, -1,
	/* S */  -4,  1, -1,  0,  0,  0,  0, -2, -2, -1,  0, -1, -2,  1,  0, -1,  4, -1,  1, -3, -2, -2,  0,  0,
	/* R */  -4, -1, -3, -1,  0, -2, -2, -3, -3,  0,  2, -1, -2,  0,  1, -2, -1,  5, -1, -3, -3, -2, -1,  0,
	/* T */  -4,  0, -1, -1, -1, -1, -2, -2, -1, -2, -1, -1, -1,  0, -1, -1,  1, -1,  5, -2,  0, -2,  0, -1,
	/* W */  -4, -3, -2, -4, -3, -4, -2,  1, -3, -2, -3, -1, -2, -4, -2, -4, -3, -3, -2, 11, -3,  2, -2, -3,
	/* V */  -4,  0, -1, -3, -2, -3, -3, -1,  3, -3, -2,  1,  1, -3, -2, -2, -2, -3,  0, -3,  4, -1, -1, -2,
	/* Y */  -4, -2, -2, -3, -2, -3, -3,  3, -1,  2, -2, -1, -1, -2, -1, -3, -2, -2, -2,  2, -1,  7, -1, -2,
	/* X */  -4,  0, -2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -2,  0, -1,  0, -2, -1, -1, -1, -1,
	/* Z */  -4, -1, -3,  1,  4,  1, -2, -3, -3,  0,  1, -1, -3,  0,  3, -1,  0,  0, -1, -3, -2, -2, -1,  4,
};

// Case mapping of the C locale, whatever locale the process runs in.
static unsigned char UpperByte(unsigned char c)
{
	return (c >= 'a' && c <= 'z') ? (unsigned char) (c - 'a' + 'A') : c;
}

static unsigned char LowerByte(unsigned char c)
{
	return (c >= 'A' && c <= 'Z') ? (unsigned char) (c - 'A' + 'a') : c;
}

// Every cell holds a score the moment the rows are published, so a reader never sees
// an unset cell.
static void AllocZeroed256(Mx<float> &Mxf, const char *Name)
{
	// A matrix of any other shape is freed before Alloc is called.
	if (Mxf.m_RowCount != 256 || Mxf.m_ColCount != 256)
		Mxf.FreeData();
	Mxf.Alloc(Name, 256, 256);
	// Byte pairs that no builder writes, such as two digits, keep the score 0.
	for (unsigned i = 0; i < 256; ++i)
		for (unsigned j = 0; j < 256; ++j)
			Mxf.m_Data[i][j] = 0.0f;
}

static bool g_NucMxDone;

void SetNucSubstMx(double Match, double Mismatch)
{
	// Scoring threads may already read the matrix when a later set-up arrives, so
	// only the first call writes it.
	LockMutex(4);
	if (g_NucMxDone)
	{
		UnlockMutex(4);
		return;
	}
	g_NucMxDone = true;

	// Written as !(x > 0) and !(x < 0) so that a NaN score is refused as well.
	if (!(Match > 0))
		Die("Match score should be +ve");
	if (!(Mismatch < 0))
		Die("Mismatch score should be -ve");

	AllocZeroed256(g_SubstMxf, "NUCMX");
	// The alphabet lists ACGT only, though U rows and N cells are written below.
	strcpy(g_SubstMxf.m_Alpha, "ACGT");
	float **M = g_SubstMxf.m_Data;

	// U is a letter of its own: with Match 2 and Mismatch -3, T against u scores -3, because only
	// equal letters match.
	static const char Nucs[] = "ACGTU";
	for (const char *px = Nucs; *px; ++px)
	{
		for (const char *py = Nucs; *py; ++py)
		{
			const float Score = float(*px == *py ? Match : Mismatch);
			const unsigned char xu = (unsigned char) *px, yu = (unsigned char) *py;
			const unsigned char xl = LowerByte(xu), yl = LowerByte(yu);
			M[xu][yu] = Score;
			M[xu][yl] = Score;
			M[xl][yu] = Score;
			M[xl][yl] = Score;
		}
	}
	// N is a wildcard against the bases: neither reward nor penalty. The cells are
	// already 0; they are written anyway so the rule does not rest on the clearing.
	for (const char *px = Nucs; *px; ++px)
	{
		// Each base in both cases meets N and n in both orders; N against N is not written and
		// keeps the cleared 0.
		const unsigned char x[2] = { (unsigned char) *px, LowerByte((unsigned char) *px) };
		const unsigned char n[2] = { 'N', 'n' };
		for (unsigned a = 0; a < 2; ++a)
			for (unsigned b = 0; b < 2; ++b)
			{
				M[x[a]][n[b]] = 0.0f;
				M[n[b]][x[a]] = 0.0f;
			}
	}

	// Published only after every cell is written, still under the mutex.
	g_SubstMx = M;
	UnlockMutex(4);
}

static void FillBLOSUM62(Mx<float> &Mxf)
{
	AllocZeroed256(Mxf, "BLOSUM62");
	// sizeof counts the terminating NUL, so m_Alpha ends as a string.
	memcpy(Mxf.m_Alpha, BLOSUM62_ALPHA, sizeof(BLOSUM62_ALPHA));
	float **M = Mxf.m_Data;
	for (unsigned i = 0; i < BLOSUM62_N; ++i)
	{
		const unsigned char a = (unsigned char) BLOSUM62_ALPHA[i];
		// For '*' the upper and lower bytes are equal, so its writes repeat cells instead of
		// adding a case.
		const unsigned char A = UpperByte(a), al = LowerByte(a);
		for (unsigned j = 0; j < BLOSUM62_N; ++j)
		{
			const unsigned char b = (unsigned char) BLOSUM62_ALPHA[j];
			const unsigned char B = UpperByte(b), bl = LowerByte(b);
			const float v = BLOSUM62[i*BLOSUM62_N + j];
			// Each pair is visited as (i, j) and again as (j, i), so where the two table entries
			// differed the later visit's value would stay.
			M[A][B] = v;
			M[B][A] = v;
			M[A][bl] = v;
			M[B][al] = v;
			M[al][B] = v;
			M[bl][A] = v;
			M[al][bl] = v;
			M[bl][al] = v;
		}
	}
}

void InitBLOSUM62()
{
	LockMutex(4);
	// Any published matrix, the nucleotide one included, stops BLOSUM62 from being set here.
	if (g_SubstMx != nullptr)
	{
		UnlockMutex(4);
		return;
	}
	FillBLOSUM62(g_SubstMxf);
	g_SubstMx = g_SubstMxf.m_Data;
	UnlockMutex(4);
}

void SetBLOSUM62(Mx<float> &Mxf)
{
	// Only the caller's matrix is filled; g_SubstMx is not touched.
	FillBLOSUM62(Mxf);
}

float **GetSubstMx()
{
	// One of the set-ups must have run before this is called.
	asserta(g_SubstMx != 0);
	return g_SubstMx;
}

void ResetSubstMxForTest()
{
	LockMutex(4);
	g_SubstMx = nullptr;
	g_NucMxDone = false;
	UnlockMutex(4);
}

// A label is a single character that cannot start a number.
static bool IsRowLabel(const std::string &Field)
{
	// For example "A" and "*" are labels, but "5" and "-" are not, so a row starting with a
	// one-digit score counts as unlabelled.
	if (Field.size() != 1)
		return false;
	const char c = Field[0];
	return !(isdigit((unsigned char) c) || c == '-' || c == '+');
}

// Largest magnitude of a matrix entry.
static const float MAX_SUBST_SCORE = 10000.0f;

static float ParseScore(const std::string &FileName, const std::string &Field)
{
	const char *s = Field.c_str();
	char *End = nullptr;
	errno = 0;
	const double d = strtod(s, &End);
	// The whole field must be consumed, so "3x" and "x" both die.
	if (End == s || *End != 0)
		Die("ReadSubstMx(%.32s), score '%s' is not a number", FileName.c_str(),
		  EchoText(Field).c_str());
	const float f = float(d);
	// Both the parsed double and its float must be finite, so "inf" and "nan" die.
	if (!std::isfinite(d) || !std::isfinite(f))
		Die("ReadSubstMx(%.32s), score '%s' is not finite", FileName.c_str(),
		  EchoText(Field).c_str());
	return f;
}

void ReadSubstMx(const std::string &FileName, Mx<float> &Mxf)
{
	AllocZeroed256(Mxf, FileName.c_str());
	FILE *f = OpenStdioFile(FileName);

	std::string Line;
	for (;;)
	{
		// Blank lines and lines starting with '#' before the headings are skipped; a file holding
		// nothing else dies.
		if (!ReadLineStdioFile(f, Line))
			Die("ReadSubstMx, end-of-file in %.32s without finding data", FileName.c_str());
		if (Line.empty() || Line[0] == '#')
			continue;
		break;
	}
	// The heading line is told apart from data rows by its leading space or tab.
	if (Line[0] != ' ' && Line[0] != '\t')
		Die("ReadSubstMx, file %.32s has unexpected line '%.32s'", FileName.c_str(),
		  EchoText(Line).c_str());

	std::vector<std::string> Headings;
	Split(Line, Headings, 0);
	// N headings give N rows, each of N scores, read in heading order.
	const unsigned N = unsigned(Headings.size());

	float **M = Mxf.m_Data;
	std::vector<std::string> Fields;
	for (unsigned i = 0; i < N; ++i)
	{
		if (Headings[i].size() != 1)
			Die("ReadSubstMx(%.32s), heading '%s' not one char", FileName.c_str(),
			  EchoText(Headings[i]).c_str());
		if (!ReadLineStdioFile(f, Line))
			Die("ReadSubstMx, premature end-of-file in %.32s", FileName.c_str());
		Split(Line, Fields, 0);
		const bool Labelled = (!Fields.empty() && IsRowLabel(Fields[0]));
		// With N = 3, "A 4 -1 0" is labelled and needs 4 fields, while "4 -1 0" needs 3.
		const unsigned Expected = (Labelled ? N + 1 : N);
		if (unsigned(Fields.size()) != Expected)
			Die("ReadSubstMx(%.32s), expected %u fields, got %u", FileName.c_str(),
			  Expected, unsigned(Fields.size()));

		// The row letter comes from the heading; the label's text is never compared with it.
		const unsigned char Row = (unsigned char) Headings[i][0];
		const unsigned char RowU = UpperByte(Row), RowL = LowerByte(Row);
		const unsigned First = (Labelled ? 1 : 0);
		for (unsigned j = 0; j < N; ++j)
		{
			// Column headings are checked again on every row, as each one is used.
			if (Headings[j].size() != 1)
				Die("ReadSubstMx(%.32s), heading '%s' not one char", FileName.c_str(),
				  EchoText(Headings[j]).c_str());
			const float v = ParseScore(FileName, Fields[First + j]);
			const unsigned char Col = (unsigned char) Headings[j][0];
			// Float sums of alignment scores lose the small entries beside a huge one.
			// (--computekl refuses them itself, in its own words.)
			if (!optset_computekl && !(fabsf(v) <= MAX_SUBST_SCORE))
				Die("ReadSubstMx(%.32s), score %s of row %s column %s out of range -%.0f to +%.0f in %s",
				  FileName.c_str(), EchoText(Fields[First + j]).c_str(),
				  EchoText((const char *) &Row, 1).c_str(), EchoText((const char *) &Col, 1).c_str(),
				  double(MAX_SUBST_SCORE), double(MAX_SUBST_SCORE), FileName.c_str());
			const unsigned char ColU = UpperByte(Col), ColL = LowerByte(Col);
			// If the headings hold both cases of one letter, the later row or column overwrites
			// the earlier one's cells.
			M[RowU][ColU] = v;
			M[RowU][ColL] = v;
			M[RowL][ColU] = v;
			M[RowL][ColL] = v;
		}
	}
	// Lines after the N-th row are never read.
	CloseStdioFile(f);

	// m_Alpha must hold the N letters and a terminating NUL.
	asserta(N < sizeof(Mxf.m_Alpha) - 1);
	for (unsigned i = 0; i < N; ++i)
		Mxf.m_Alpha[i] = Headings[i][0];
	Mxf.m_Alpha[N] = 0;
}
