#include "search/out/blast6.h"

#include <cfloat>
#include <cstdlib>

#include "align/alignresult.h"
#include "align/alndata.h"
#include "runtime/myutils.h"
#include "seq/orf.h"
#include "seq/seqinfo.h"

namespace
{

// Upper case of the C locale, without a locale lookup per letter.
inline byte Upper(byte c)
{
	return (c >= 'a' && c <= 'z') ? byte(c - 'a' + 'A') : c;
}

void WriteValues(FILE *f, const char *QueryLabel, const char *TargetLabel,
  const Blast6Counts &C, unsigned QLo, unsigned QHi, unsigned TLo, unsigned THi)
{
	// The percentage counts every column, gaps included: 9 identities in 10 columns gives 90.0.
	const double PctId = (C.Cols == 0 ? 0.0 : 100.0*C.Ids/C.Cols);
	fprintf(f, "%s\t%s\t%.1f\t%u\t%u\t%u\t%u\t%u\t%u\t%u", QueryLabel, TargetLabel, PctId,
	  C.Cols, C.Mismatches, C.GapOpens, QLo, QHi, TLo, THi);
}

const char *LabelOf(const char *Label)
{
	return Label == 0 ? "" : Label;
}

float ReadFloat(const std::string &Field)
{
	return float(strtod(Field.c_str(), 0));
}

// A score that was not computed is written "*" and reads back as not computed.
float ReadScore(const std::string &Field)
{
	if (Field == "*")
		return FLT_MAX;
	return ReadFloat(Field);
}

unsigned ReadUnsigned(const std::string &Field)
{
	return unsigned(strtoul(Field.c_str(), 0, 10));
}

// Where is null for a line that does not come from a file.
void ParseLine(const std::string &Line, Blast6Rec &Rec, const char *FileName, unsigned LineNr)
{
	std::vector<std::string> Fields;
	Split(Line, Fields, '\t');
	const unsigned n = unsigned(Fields.size());
	// Only the first 12 fields are required; fields past the 14th are ignored.
	if (n < 12)
	{
		if (FileName == 0)
			Die("Invalid blast6 record, %u fields: '%s'", n, EchoText(Line).c_str());
		Die("Invalid blast6 record, %u fields: '%s' (%s, line %u)", n, EchoText(Line).c_str(), FileName,
		  LineNr);
	}

	Rec.QueryLabel = Fields[0];
	Rec.TargetLabel = Fields[1];
	Rec.PctId = ReadFloat(Fields[2]);
	Rec.Cols = ReadUnsigned(Fields[3]);
	Rec.Mismatches = ReadUnsigned(Fields[4]);
	Rec.GapOpens = ReadUnsigned(Fields[5]);
	Rec.QLo = ReadUnsigned(Fields[6]);
	Rec.QHi = ReadUnsigned(Fields[7]);
	Rec.TLo = ReadUnsigned(Fields[8]);
	Rec.THi = ReadUnsigned(Fields[9]);
	Rec.Evalue = ReadScore(Fields[10]);
	Rec.BitScore = ReadScore(Fields[11]);
	Rec.QueryLen = (n >= 13 ? ReadUnsigned(Fields[12]) : opt_querylen);
	Rec.TargetLen = (n >= 14 ? ReadUnsigned(Fields[13]) : opt_targetlen);
}

} // namespace

void GetBlast6Counts(const byte *A, uint64_t LA, const byte *B, uint64_t LB, const char *Path,
  Blast6Counts &C)
{
	C = Blast6Counts();
	if (Path == 0)
		return;
	uint64_t i = 0;
	uint64_t j = 0;
	char Last = 'M';
	for (const char *p = Path; *p != 0; ++p)
	{
		const char c = *p;
		if (c == 'M')
		{
			// The asserts end the run if the path steps past the letters LA and LB allow.
			asserta(i < LA && j < LB);
			if (Upper(A[i]) == Upper(B[j]))
				++C.Ids;
			else
				++C.Mismatches;
			++i;
			++j;
		}
		else if (c == 'D')
		{
			asserta(i < LA);
			if (Last == 'M')
				++C.GapOpens;
			++i;
		}
		else if (c == 'I')
		{
			asserta(j < LB);
			if (Last == 'M')
				++C.GapOpens;
			++j;
		}
		else
			asserta(false);
		++C.Cols;
		Last = c;
	}
}

void WriteBlast6(FILE *f, const AlnData &AD)
{
	if (f == 0)
		return;
	const ::HSP &H = AD.HSP;
	if (H.Leni < 2 || H.Lenj < 2)
		return;

	const bool Nucleo = AD.SA.Nucleo;
	asserta(AD.SB.Nucleo == Nucleo);
	asserta(AD.SB.ORFParent == 0);
	if (Nucleo)
		asserta(!AD.SA.RevComp);
	// Only a reverse-complemented nucleotide target counts as minus; amino hits are always plus.
	const bool Minus = (Nucleo && AD.SB.RevComp);

	// The segments must lie inside their sequences for the coordinates (and the walk
	// below) to mean anything.
	asserta(uint64_t(H.Loi) + H.Leni <= AD.SA.L);
	asserta(uint64_t(H.Loj) + H.Lenj <= AD.SB.L);

	unsigned Q1, Q2;
	if (AD.SA.ORFParent != 0)
	{
		Q1 = AD.SA.ORFParent->GetNucStart(H.Loi);
		Q2 = AD.SA.ORFParent->GetNucEnd(H.Loi + H.Leni - 1);
	}
	else
	{
		Q1 = H.Loi + 1;
		Q2 = H.Loi + H.Leni;
	}

	unsigned T1, T2;
	if (Minus)
	{
		// With L 100, Loj 10 and Lenj 20 the segment shows as 90 down to 71 on the target's own
		// strand.
		T1 = AD.SB.L - H.Loj;
		T2 = AD.SB.L + 1 - H.Loj - H.Lenj;
		asserta(T1 > T2);
	}
	else
	{
		// With Loj 10 and Lenj 20 the segment shows as 11 to 30.
		T1 = H.Loj + 1;
		T2 = H.Loj + H.Lenj;
		asserta(T1 < T2);
	}

	Blast6Counts C;
	// The lengths passed are what remains of each sequence from the segment start, so the walk's
	// asserts bound it by the sequence end.
	GetBlast6Counts(AD.SA.Seq + H.Loi, AD.SA.L - H.Loi, AD.SB.Seq + H.Loj, AD.SB.L - H.Loj,
	  AD.Path.Start, C);

	WriteValues(f, LabelOf(AD.SA.Label), LabelOf(AD.SB.Label), C, Q1, Q2, T1, T2);
	if (AD.Evalue == FLT_MAX)
		fputs("\t*", f);
	else
		fprintf(f, "\t%.2g", AD.Evalue);
	if (AD.BitScore == FLT_MAX)
		fputs("\t*", f);
	else
		fprintf(f, "\t%.1f", AD.BitScore);
	fputc('\n', f);
}

void WriteBlast6AR(FILE *f, const AlignResult &AR, float Evalue, float BitScore)
{
	if (f == 0)
		return;
	asserta(AR.m_Query != 0 && AR.m_Target != 0);
	const ::HSP &H = AR.m_HSP;
	const SeqInfo &Q = *AR.m_Query;
	const SeqInfo &T = *AR.m_Target;
	asserta(uint64_t(H.Loi) + H.Leni <= Q.m_L);
	asserta(uint64_t(H.Loj) + H.Lenj <= T.m_L);

	Blast6Counts C;
	GetBlast6Counts(AR.GetQuerySeq(), Q.m_L - H.Loi, AR.GetTargetSeq(), T.m_L - H.Loj,
	  AR.GetPath(), C);
	WriteValues(f, LabelOf(Q.m_Label), LabelOf(T.m_Label), C, H.Loi + 1, H.Loi + H.Leni,
	  H.Loj + 1, H.Loj + H.Lenj);
	if (Evalue == FLT_MAX)
		fputs("\t*\t*\n", f);
	else
		fprintf(f, "\t%.2g\t%.1f\n", Evalue, BitScore);
}

void ParseBlast6Line(const std::string &Line, Blast6Rec &Rec)
{
	ParseLine(Line, Rec, 0, 0);
}

void ReadBlast6(const std::string &FileName, std::vector<Blast6Rec> &Recs)
{
	Recs.clear();
	FILE *f = OpenStdioFile(FileName);
	std::string Line;
	unsigned n = 0;
	while (ReadLineStdioFile(f, Line))
	{
		// Reports every 10000 lines; the '\r' overwrites the previous report.
		if (n%10000 == 0)
			Progress("Reading %.32s (%u)\r", FileName.c_str(), n);
		Recs.emplace_back();
		// Line numbers in messages are 1-based.
		ParseLine(Line, Recs.back(), FileName.c_str(), n + 1);
		++n;
	}
	Progress("Reading %.32s (%u)\n", FileName.c_str(), n);
	CloseStdioFile(f);
}
