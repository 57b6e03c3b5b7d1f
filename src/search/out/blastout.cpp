#include "search/out/blastout.h"

#include <cctype>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <string>

#include "align/alndata.h"
#include "align/substmx.h"
#include "runtime/myutils.h"
#include "seq/orf.h"

namespace
{

// The labels of the last heading written: consecutive hits of one query-target pair
// share a heading for the whole run.
std::string g_LastQueryLabel;
std::string g_LastTargetLabel;

// Match characters of nucleotide rows; each keeps its last value when its option is
// an empty string.
char g_IdChar = '|';
char g_DiffChar = ' ';

unsigned GetNumberWidth(uint64_t Bound)
{
	if (Bound <= 9)
		return 1;
	if (Bound <= 99)
		return 2;
	if (Bound <= 999)
		return 3;
	if (Bound <= 9999)
		return 4;
	if (Bound <= 99999)
		return 5;
	if (Bound < 1000000)
		return 6;
	return 10;
}

// The nucleotide start of codon AAPos, with the codon arithmetic carried past either
// end of the ORF: a block can hold no query letter (only 'I' columns), and its numbers
// then name the codon beside it. Positions before the record start show as 0.
unsigned GetORFNucStart(const ORF &Orf, int64_t AAPos)
{
	const int64_t Pos = Orf.Frame > 0 ? int64_t(Orf.NucLo) + 3*AAPos
	  : int64_t(Orf.NucHi) - 3*AAPos;
	return Pos < 0 ? 0u : unsigned(Pos);
}

char GetAminoMatchChar(byte a, byte b)
{
	asserta(g_SubstMx != nullptr);
	const float Score = g_SubstMx[a][b];
	if (Score >= 2.0f)
		return ':';
	if (Score > 0.0f)
		return '.';
	return ' ';
}

inline byte Upper(byte c)
{
	return byte(toupper(c));
}

} // namespace

void CheckRowLen()
{
	if (opt_rowlen < MIN_BLASTOUT_ROWLEN)
		Die("Invalid --rowlen %u, must be at least %u", opt_rowlen, MIN_BLASTOUT_ROWLEN);
}

FILE *OpenBlastOut(const std::string &FileName)
{
	CheckRowLen();
	FILE *f = CreateStdioFile(FileName);
	std::string CmdLine;
	GetCmdLine(CmdLine);
	fprintf(f, "# %s\n", CmdLine.c_str());
	fprintf(f, "# version=5.2.%s\n", VEXOR_BUILD);
	return f;
}

void ResetBlastOutLabels()
{
	g_LastQueryLabel.clear();
	g_LastTargetLabel.clear();
}

void WriteBlastOut(FILE *f, const AlnData &AD)
{
	if (f == nullptr)
		return;
	const HSP &H = AD.HSP;
	if (H.Leni == 0 || H.Lenj == 0)
		return;
	// A block count divides by the row length.
	CheckRowLen();
	const unsigned RowLen = opt_rowlen;

	const bool Nucleo = AD.SA.Nucleo;
	asserta(AD.SB.Nucleo == Nucleo);
	bool Minus = false;
	if (Nucleo)
	{
		asserta(!AD.SA.RevComp);
		Minus = AD.SB.RevComp;
	}
	const ORF *Orf = AD.SA.ORFParent;
	if (Orf != nullptr)
		asserta(!Nucleo);

	const char *Path = AD.Path.Start;
	const size_t ColCount = (Path == nullptr ? 0 : strlen(Path));
	asserta(ColCount > 0);

	// The rows read letters by the path, so the path must fit the segment and the
	// segment the sequences before any letter is read.
	uint64_t M = 0;
	uint64_t D = 0;
	uint64_t I = 0;
	for (size_t Col = 0; Col < ColCount; ++Col)
	{
		switch (Path[Col])
		{
		case 'M': ++M; break;
		case 'D': ++D; break;
		case 'I': ++I; break;
		default: asserta(false);
		}
	}
	asserta(M + D == H.Leni && M + I == H.Lenj);
	asserta(uint64_t(H.Loi) + H.Leni <= AD.SA.L && uint64_t(H.Loj) + H.Lenj <= AD.SB.L);
	asserta(AD.SA.Seq != nullptr && AD.SB.Seq != nullptr);

	const char *QueryLabel = (AD.SA.Label == nullptr ? "" : AD.SA.Label);
	const char *TargetLabel = (AD.SB.Label == nullptr ? "" : AD.SB.Label);
	const char *Units = (Nucleo ? "nt" : "aa");
	if (g_LastQueryLabel != QueryLabel || g_LastTargetLabel != TargetLabel)
	{
		fprintf(f, "\n");
		if (Orf != nullptr)
			fprintf(f, "Query  %5unt >%s\n", Orf->NucLength, QueryLabel);
		else
			fprintf(f, "Query  %5u%s >%s\n", AD.SA.L, Units, QueryLabel);
		fprintf(f, "Target %5u%s >%s\n", AD.SB.L, Units, TargetLabel);
		g_LastQueryLabel = QueryLabel;
		g_LastTargetLabel = TargetLabel;
	}

	if (!opt_idchar.empty())
		g_IdChar = opt_idchar[0];
	if (!opt_diffchar.empty())
		g_DiffChar = opt_diffchar[0];

	// The width fits the numbers of the whole segment, terminal gaps included, so
	// it does not change when --blast_termgaps changes what is shown.
	uint64_t QueryBound = uint64_t(H.Loi) + H.Leni;
	if (Orf != nullptr)
		QueryBound = uint64_t(Orf->NucLo > Orf->NucHi ? Orf->NucLo : Orf->NucHi) + 1;
	const uint64_t TargetBound = Minus ? uint64_t(AD.SB.L) - H.Loj : uint64_t(H.Loj) + H.Lenj;
	const int Width = int(GetNumberWidth(QueryBound > TargetBound ? QueryBound : TargetBound));

	size_t ColLo = 0;
	size_t ColHi = ColCount - 1;
	unsigned Loi = H.Loi;
	unsigned Loj = H.Loj;
	unsigned Hii = H.GetHii();
	unsigned Hij = H.GetHij();
	// Without an 'M' there is no aligned core to cut down to, and all is shown.
	if (!opt_blast_termgaps && ColHi > 0 && M > 0)
	{
		for (; Path[ColLo] != 'M'; ++ColLo)
		{
			if (Path[ColLo] == 'D')
				++Loi;
			else
				++Loj;
		}
		for (; Path[ColHi] != 'M'; --ColHi)
		{
			if (Path[ColHi] == 'D')
			{
				asserta(Hii > 0);
				--Hii;
			}
			else
			{
				asserta(Hij > 0);
				--Hij;
			}
		}
	}
	asserta(ColLo <= ColHi);
	asserta(Loi <= Hii);
	asserta(Loj <= Hij);

	const byte *A = AD.SA.Seq;
	const byte *B = AD.SB.Seq;
	const unsigned TargetL = AD.SB.L;
	const unsigned ShownCols = unsigned(ColHi - ColLo + 1);
	unsigned Ids = 0;
	unsigned Diffs = 0;
	unsigned Gaps = 0;
	unsigned i = Loi;
	unsigned j = Loj;

	fprintf(f, "\n");
	for (size_t BlockLo = ColLo; BlockLo <= ColHi; BlockLo += RowLen)
	{
		const size_t BlockEnd = (ColHi - BlockLo + 1 > RowLen) ? BlockLo + RowLen : ColHi + 1;

		unsigned i2 = i;
		if (Orf != nullptr)
			fprintf(f, "%*u ", Width, GetORFNucStart(*Orf, i) + 1);
		else
			fprintf(f, "%*u ", Width, i + 1);
		if (Nucleo)
			fputs("+ ", f);
		for (size_t Col = BlockLo; Col < BlockEnd; ++Col)
			fputc(Path[Col] == 'I' ? '-' : A[i2++], f);
		if (Orf != nullptr)
			fprintf(f, " %u\n", GetORFNucStart(*Orf, int64_t(i2) - 1));
		else
			fprintf(f, " %u\n", i2);

		fprintf(f, "%*s ", Width, "");
		if (Nucleo)
			fputs("  ", f);
		unsigned i3 = i;
		unsigned j3 = j;
		for (size_t Col = BlockLo; Col < BlockEnd; ++Col)
		{
			const char c = Path[Col];
			if (c != 'M')
			{
				++Gaps;
				if (c == 'D')
					++i3;
				else
					++j3;
				fputc(' ', f);
				continue;
			}
			const byte a = Upper(A[i3++]);
			const byte b = Upper(B[j3++]);
			char Sym;
			if (a == b)
			{
				++Ids;
				Sym = Nucleo ? g_IdChar : '|';
			}
			else
			{
				++Diffs;
				Sym = Nucleo ? g_DiffChar : GetAminoMatchChar(a, b);
			}
			fputc(Sym, f);
		}
		fputc('\n', f);

		unsigned j2 = j;
		fprintf(f, "%*u ", Width, Minus ? TargetL - j : j + 1);
		if (Nucleo)
			fprintf(f, "%c ", Minus ? '-' : '+');
		for (size_t Col = BlockLo; Col < BlockEnd; ++Col)
			fputc(Path[Col] == 'D' ? '-' : B[j2++], f);
		fprintf(f, " %u\n\n", Minus ? TargetL + 1 - j2 : j2);

		i = i2;
		j = j2;
	}

	if (Orf != nullptr)
		fprintf(f, "Frame %+d, ", Orf->Frame);
	fprintf(f, "%u cols, %u ids (%.1f%%), %u diffs (%.1f%%), %u gaps (%.1f%%)\n",
	  ShownCols, Ids, GetPct(Ids, ShownCols), Diffs, GetPct(Diffs, ShownCols),
	  Gaps, GetPct(Gaps, ShownCols));
	const int NoteLength = int(strnlen(AD.Note, sizeof(AD.Note)));
	if (AD.FractId != FLT_MAX && NoteLength > 0)
		fprintf(f, "Id %.1f%% %.*s\n", AD.FractId*100.0, NoteLength, AD.Note);
	if (AD.Evalue != FLT_MAX)
		fprintf(f, "Score %.1f (%.1f bits), Evalue %.2g\n", AD.HSP.Score, AD.BitScore,
		  AD.Evalue);
}
