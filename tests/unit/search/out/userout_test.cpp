// The user-field table: the field list (names, order, the two error messages), the
// header line, and the value of every one of the 48 fields on hits checked by hand,
// nucleotide on both strands, amino acid, and translated.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "align/alndata.h"
#include "align/substmx.h"
#include "assert_matcher.h"
#include "runtime/myutils.h"
#include "search/out/userout.h"
#include "seq/orf.h"
#include "test_helpers.h"

using testing::ExitedWithCode;
using vxtest::AssertFailure;
using vxtest::FatalMessage;

namespace
{

const char *const AllNames[] =
{
	"query", "target", "evalue", "id", "id0", "id1", "id2", "id3", "id4",
	"pctpv", "pctpvz", "pctgaps", "pairs", "gaps", "ins", "del", "intgaps",
	"tgaps", "ltgaps", "rtgaps", "qlo", "qhi", "tlo", "thi", "qloz", "qhiz",
	"tloz", "thiz", "pv", "pvz", "ql", "tl", "qs", "ts", "cols", "intcols",
	"opens", "exts", "qi", "ti", "raw", "bits", "aln", "caln", "strand",
	"qrow", "trow", "frame",
};

// The field list, the substitution matrix and --rev of a test, restored after it.
struct UserGuard
{
	unsigned Count = g_UserFieldCount;
	unsigned *Indexes = g_UserFieldIndexes;
	float **SubstMx = g_SubstMx;
	bool Rev = opt_rev;

	UserGuard() { g_UserFieldIndexes = nullptr; g_UserFieldCount = 0; }
	~UserGuard()
	{
		myfree(g_UserFieldIndexes);
		g_UserFieldIndexes = Indexes;
		g_UserFieldCount = Count;
		g_SubstMx = SubstMx;
		opt_rev = Rev;
	}
};

// Every field except "ins" and "del", which have no value, joined by '+'.
std::string ValueFieldList()
{
	std::string s;
	for (const char *Name : AllNames)
	{
		if (strcmp(Name, "ins") == 0 || strcmp(Name, "del") == 0)
			continue;
		if (!s.empty())
			s += '+';
		s += Name;
	}
	return s;
}

// A nucleotide matrix: +1 for a match, -2 for a mismatch, 0 against N.
struct NucMx
{
	std::vector<float> Cells = std::vector<float>(256*256, 0.0f);
	float *Rows[256];
	NucMx()
	{
		for (unsigned i = 0; i < 256; ++i)
			Rows[i] = &Cells[256*i];
		const char *Letters = "ACGT";
		for (const char *a = Letters; *a; ++a)
			for (const char *b = Letters; *b; ++b)
				Rows[(byte) *a][(byte) *b] = (*a == *b ? 1.0f : -2.0f);
	}
};

void SetView(SeqData &SD, const char *Label, const char *Seq, unsigned Index, bool Nucleo,
  bool RevComp = false)
{
	SD.Label = Label;
	SD.Seq = (const byte *) Seq;
	SD.L = unsigned(strlen(Seq));
	SD.Index = Index;
	SD.Nucleo = Nucleo;
	SD.RevComp = RevComp;
}

void SetPath(PathData &PD, const char *Path)
{
	const unsigned L = unsigned(strlen(Path));
	PD.Alloc(L + 1);
	PD.Start = PD.End - L;
	memcpy(PD.Start, Path, L);
	*PD.End = 0;
}

void SetHSP(AlnData &AD, unsigned Loi, unsigned Leni, unsigned Loj, unsigned Lenj)
{
	AD.HSP.Loi = Loi;
	AD.HSP.Leni = Leni;
	AD.HSP.Loj = Loj;
	AD.HSP.Lenj = Lenj;
}

// The nucleotide hit worked out by hand (columns numbered from 0):
//   col    0 1 2 3 4 5 6 7 8 9 10 11 12
//   path   I M M M I M M D D M M  I  I
//   query  - A c G - T A C C N G  -  -     (segment from query position 2)
//   target G A C T G T A - - C G  A  T     (segment from target position 1)
// M columns: 5 identities (A/A c/C T/T A/A G/G), G/T a mismatch, N/C a wildcard.
void NucHit(AlnData &AD, bool MinusStrand)
{
	SetView(AD.SA, "q1;size=3", "GGAcGTACCNGA", 3, true);
	SetView(AD.SB, "t9", "CGACTGTACGATTT", 9, true, MinusStrand);
	SetHSP(AD, 2, 9, 1, 11);
	SetPath(AD.Path, "IMMMIMMDDMMII");
	AD.FractId = 0.556f;
	AD.RawScore = 12.0f;
	AD.BitScore = 23.5f;
	AD.Evalue = 1.5e-10f;
}

// Columns of the amino-acid hit (BLOSUM62 scores of the M columns):
//   path   M M D M M M
//   query  M K W L A E     (from query position 1)
//   target M R - L G W     (from target position 0)
//   score  5 2   4 0 -3
void AminoHit(AlnData &AD)
{
	SetView(AD.SA, "p1", "PMKWLAEQ", 0, false);
	SetView(AD.SB, "p0", "MRLGWK", 4, false);
	SetHSP(AD, 1, 6, 0, 5);
	SetPath(AD.Path, "MMDMMM");
	AD.FractId = 0.4f;
	AD.RawScore = 7.0f;
	AD.BitScore = 8.25f;
	AD.Evalue = 0.0123f;
}

std::string Line(const AlnData &AD)
{
	char *Buffer = nullptr;
	size_t Size = 0;
	FILE *f = open_memstream(&Buffer, &Size);
	WriteUserFields(f, AD);
	fclose(f);
	std::string s(Buffer, Size);
	free(Buffer);
	return s;
}

std::string Header()
{
	char *Buffer = nullptr;
	size_t Size = 0;
	FILE *f = open_memstream(&Buffer, &Size);
	WriteUserFieldsHeader(f);
	fclose(f);
	std::string s(Buffer, Size);
	free(Buffer);
	return s;
}

// The 46 values, TAB-joined, of the fields of ValueFieldList.
std::string Joined(const std::vector<std::string> &Values)
{
	std::string s;
	for (size_t i = 0; i < Values.size(); ++i)
		s += (i == 0 ? "" : "\t") + Values[i];
	return s + "\n";
}

TEST(UserFields, NamesAndIndexes)
{
	for (unsigned i = 0; i < USER_FIELD_COUNT; ++i)
	{
		EXPECT_STREQ(UserFieldIndexToName(i), AllNames[i]);
		EXPECT_EQ(UserFieldNameToIndex(AllNames[i]), i);
	}
}

TEST(UserFields, ParseKeepsOrderAndRepeats)
{
	UserGuard G;
	ParseUserFields("query+target+id");
	ASSERT_EQ(g_UserFieldCount, 3u);
	EXPECT_EQ(Header(), "query\ttarget\tid\n");

	ParseUserFields("frame+id+frame+");
	ASSERT_EQ(g_UserFieldCount, 3u);
	EXPECT_EQ(g_UserFieldIndexes[0], 47u);
	EXPECT_EQ(g_UserFieldIndexes[1], 3u);
	EXPECT_EQ(g_UserFieldIndexes[2], 47u);

	// "ins" and "del" parse and have their place in the header line.
	ParseUserFields("query+ins+del");
	EXPECT_EQ(Header(), "query\tins\tdel\n");
	WriteUserFieldsHeader(nullptr);
}

TEST(UserFields, HeaderOfAllFortyEight)
{
	UserGuard G;
	std::string List;
	std::string Expected;
	for (const char *Name : AllNames)
	{
		List += (List.empty() ? "" : "+") + std::string(Name);
		Expected += (Expected.empty() ? "" : "\t") + std::string(Name);
	}
	ParseUserFields(List);
	EXPECT_EQ(g_UserFieldCount, 48u);
	EXPECT_EQ(Header(), Expected + "\n");
}

// The values of ValueFieldList for NucHit, worked out by hand.
std::vector<std::string> NucValues()
{
	return {
	  "q1;size=3", "t9", "1.5e-10", "55.6",
	  "62.5", "41.7", "55.6", "45.5", "41.7",  // id0 5/8, id1 5/12, id2 5/9, id3 5/11, id4 5/12
	  "38.5", "46.2", "46.2",                  // pctpv 5/13, pctpvz 6/13, pctgaps 6/13
	  "7", "6", "3", "3", "1", "2",            // pairs gaps intgaps tgaps ltgaps rtgaps
	  "3", "11", "2", "12", "2", "10", "1", "11", // qlo qhi tlo thi qloz qhiz tloz thiz
	  "5", "6", "12", "14", "9", "11", "13", "10", "4", "2", // pv pvz ql tl qs ts cols intcols opens exts
	  "3", "9", "12.0", "23.5",                // qi ti raw bits
	  "IMMMIMMDDMMII", "I3MI2M2D2M2I", "+",    // aln caln strand
	  "-AcG-TACCNG--", "GACTGTA--CGAT", "." }; // qrow trow frame
}

const size_t TiValue = 37;
const size_t StrandValue = 42;

TEST(UserFields, NucleotideHitPlusStrand)
{
	UserGuard G;
	NucMx Mx;
	g_SubstMx = Mx.Rows;
	ParseUserFields(ValueFieldList());
	AlnData AD;
	NucHit(AD, false);
	EXPECT_EQ(Line(AD), Joined(NucValues()));
}

// The same hit against the reverse-complemented target (whose letters the record
// holds as aligned): only the strand differs, and under --rev the target index is
// halved.
TEST(UserFields, NucleotideHitMinusStrand)
{
	UserGuard G;
	NucMx Mx;
	g_SubstMx = Mx.Rows;
	ParseUserFields(ValueFieldList());
	AlnData AD;
	NucHit(AD, true);
	std::vector<std::string> Values = NucValues();
	Values[StrandValue] = "-";
	EXPECT_EQ(Line(AD), Joined(Values));

	opt_rev = true;
	Values[TiValue] = "4";
	EXPECT_EQ(Line(AD), Joined(Values));

	// Both views reverse-complemented: the same strand.
	AD.SA.RevComp = true;
	Values[StrandValue] = "+";
	EXPECT_EQ(Line(AD), Joined(Values));
}

TEST(UserFields, AminoAcidHit)
{
	UserGuard G;
	Mx<float> Blosum;
	SetBLOSUM62(Blosum);
	g_SubstMx = Blosum.m_Data;
	ParseUserFields(ValueFieldList());
	AlnData AD;
	AminoHit(AD);
	EXPECT_EQ(Line(AD), Joined({
	  "p1", "p0", "0.012", "40.0",
	  "40.0", "33.3", "33.3", "33.3", "33.3",  // id0 2/5, the others 2/6
	  "50.0", "66.7", "16.7",                  // pctpv 3/6, pctpvz 4/6, pctgaps 1/6
	  "5", "1", "1", "0", "0", "0",
	  "2", "7", "1", "5", "1", "6", "0", "4",
	  "3", "4", "8", "6", "6", "5", "6", "5", "1", "0",
	  "0", "4", "7.0", "8.2",
	  "MMDMMM", "2MD3M", ".",
	  "MKWLAE", "MR-LGW", "." }));
}

// A translated query: the strand and the frame come from its reading frame.
TEST(UserFields, TranslatedQuery)
{
	UserGuard G;
	ParseUserFields("strand+frame");
	AlnData AD;
	AminoHit(AD);
	ORF Orf;
	Orf.Frame = -2;
	AD.SA.ORFParent = &Orf;
	EXPECT_EQ(Line(AD), "-\t-2\n");
	Orf.Frame = 3;
	EXPECT_EQ(Line(AD), "+\t3\n");
}

struct CountCase
{
	const char *Path;
	unsigned Cols, Pairs, Gaps, LTGaps, RTGaps, TGaps, IntGaps, IntCols, Opens, Exts, QS, TS;
};

TEST(UserFields, PathCounts)
{
	const CountCase Cases[] =
	{
		{ "DDMMMIM", 7, 4, 3, 2, 0, 2, 1, 6, 2, 1, 6, 5 },
		{ "MMMM", 4, 4, 0, 0, 0, 0, 0, 4, 0, 0, 4, 4 },
		// D then I without an M between is an extension.
		{ "MDIM", 4, 2, 2, 0, 0, 0, 2, 2, 1, 1, 3, 3 },
		{ "IMD", 3, 1, 2, 1, 1, 2, 0, 3, 2, 0, 2, 2 },
		// No M column: every column a (left) terminal gap.
		{ "DDI", 3, 0, 3, 3, 0, 3, 0, 3, 1, 2, 2, 1 },
		{ "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
	};
	for (const CountCase &c : Cases)
	{
		SCOPED_TRACE(c.Path);
		AlnData AD;
		SetView(AD.SA, "q", "ACGTACGT", 0, true);
		SetView(AD.SB, "t", "ACGTACGT", 0, true);
		SetPath(AD.Path, c.Path);
		UserPathCounts C;
		GetUserPathCounts(AD, false, C);
		EXPECT_EQ(C.Cols, c.Cols);
		EXPECT_EQ(C.Pairs, c.Pairs);
		EXPECT_EQ(C.Gaps, c.Gaps);
		EXPECT_EQ(C.LeftTermGaps, c.LTGaps);
		EXPECT_EQ(C.RightTermGaps, c.RTGaps);
		EXPECT_EQ(C.TermGaps, c.TGaps);
		EXPECT_EQ(C.IntGaps, c.IntGaps);
		EXPECT_EQ(C.IntCols, c.IntCols);
		EXPECT_EQ(C.Opens, c.Opens);
		EXPECT_EQ(C.Exts, c.Exts);
		EXPECT_EQ(C.QSeg, c.QS);
		EXPECT_EQ(C.TSeg, c.TS);
	}
}

// A hit with no M column (global alignment of two short unrelated sequences) is
// written like any other.
TEST(UserFields, PathWithoutMatchColumns)
{
	UserGuard G;
	NucMx Mx;
	g_SubstMx = Mx.Rows;
	ParseUserFields("cols+pairs+ltgaps+rtgaps+tgaps+intgaps+intcols+pv+pctpv+id0+qrow+trow");
	AlnData AD;
	SetView(AD.SA, "q", "AC", 0, true);
	SetView(AD.SB, "t", "G", 1, true);
	SetHSP(AD, 0, 2, 0, 1);
	SetPath(AD.Path, "DDI");
	EXPECT_EQ(Line(AD), "3\t0\t3\t0\t3\t0\t3\t0\t0.0\t0.0\tAC-\t--G\n");
}

TEST(UserFields, OneBasedAndZeroBasedPositions)
{
	UserGuard G;
	ParseUserFields("qlo+qhi+qloz+qhiz");
	AlnData AD;
	SetView(AD.SA, "q", "ACGTACGTAC", 0, true);
	SetView(AD.SB, "t", "ACGTACGTAC", 0, true);
	SetHSP(AD, 0, 10, 0, 10);
	SetPath(AD.Path, "MMMMMMMMMM");
	EXPECT_EQ(Line(AD), "1\t10\t0\t9\n");
}

TEST(UserFields, NothingWithoutAStream)
{
	UserGuard G;
	ParseUserFields("query");
	AlnData AD;
	WriteUserFields(nullptr, AD);
}

class UserFieldsDeathTest : public testing::Test
{
};

TEST_F(UserFieldsDeathTest, BadFieldLists)
{
	struct Case
	{
		const char *Value;
		std::string Message;
	};
	const Case Cases[] =
	{
		{ "", "Invalid user fields ''" },
		{ "query+QUERY", "Invalid user field name 'QUERY'" },
		{ "query++id", "Invalid user field name ''" },
		{ "+", "Invalid user field name ''" },
		{ "qurey", "Invalid user field name 'qurey'" },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Value);
		EXPECT_EXIT(ParseUserFields(c.Value), ExitedWithCode(1), FatalMessage(c.Message));
	}
	EXPECT_EXIT(UserFieldIndexToName(48), ExitedWithCode(1),
	  FatalMessage("Invalid user field index 48"));
}

// "ins" and "del" parse, but the first hit written with either has no value for it.
TEST_F(UserFieldsDeathTest, InsAndDelHaveNoValue)
{
	for (const char *List : { "query+ins", "del" })
	{
		SCOPED_TRACE(List);
		const std::string Message = std::string("Invalid user field index out/") +
		  (strcmp(List, "del") == 0 ? "15" : "14");
		EXPECT_EXIT(
		  {
			ParseUserFields(List);
			AlnData AD;
			AminoHit(AD);
			WriteUserFields(stdout, AD);
		  }, ExitedWithCode(1), FatalMessage(Message));
	}
}

TEST_F(UserFieldsDeathTest, AlphabetsMustAgree)
{
	EXPECT_EXIT(
	  {
		ParseUserFields("query");
		AlnData AD;
		AminoHit(AD);
		AD.SB.Nucleo = true;
		WriteUserFields(stdout, AD);
	  }, ExitedWithCode(1), AssertFailure("userout", "AD.SB.Nucleo == Nucleo"));
}

} // namespace
