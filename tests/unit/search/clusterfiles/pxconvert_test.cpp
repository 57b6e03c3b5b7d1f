// The FASTA forms of a cluster-record file: a minus-strand row laid out along the seed
// as stored, the records each form writes, and the refusals of the conversion
// commands that come before any file is read.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "align/path.h"
#include "runtime/commands.h"
#include "runtime/myutils.h"
#include "search/out/px.h"
#include "seq/seqdb.h"
#include "test_helpers.h"

using testing::ExitedWithCode;
using vxtest::FatalMessage;
using vxtest::ReadFileText;
using vxtest::ScratchPath;

namespace
{

std::string Layout(const std::string &Seq, const char *CPath, bool RevComp)
{
	char *Buffer = nullptr;
	size_t Size = 0;
	FILE *f = open_memstream(&Buffer, &Size);
	PathToSeqStr(f, (const byte *) Seq.data(), unsigned(Seq.size()), CPath, RevComp);
	fclose(f);
	std::string s(Buffer, Size);
	free(Buffer);
	return s;
}

TEST(PathToSeqStr, MinusStrandRows)
{
	struct Case
	{
		const char *Seq;
		const char *CPath;
		const char *Row;
	};
	const Case Cases[] =
	{
		// Aligned to GTTGCAACGT, the reverse complement of the seed ACGTTGCAAC: the row
		// along the seed has the insertion 't' after column 0 and the gap over CA.
		{ "GTCAACGaT", "2M2I5MDM", "AtCGTTG--AC\n" },
		// No alignment: the reverse complement upper-cased.
		{ "acgN", "*", "NCGT\n" },
		{ "acgN", "?", "NCGT\n" },
		{ "acgN", nullptr, "NCGT\n" },
		// Ambiguity codes of either case are complemented, and a D column stays lower
		// case; gap letters of the input stay gaps.
		{ "ryKMu", "D2MDM", "AkMRy\n" },
		{ "A-C", "3M", "G-T\n" },
		{ "", "2I", "--\n" },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(std::string(c.Seq) + " " + (c.CPath == nullptr ? "null" : c.CPath));
		EXPECT_EQ(Layout(c.Seq, c.CPath, true), c.Row);
	}
}

std::string RevCompText(const std::string &s)
{
	std::string r(s.rbegin(), s.rend());
	RevCompIUPAC((const byte *) s.data(), unsigned(s.size()), (byte *) &r[0]);
	return r;
}

// A member on the minus strand is stored as it was read, and its path is the path of
// its reverse complement against the seed, reversed: its row must be the row of the
// plus-strand member along the seed, letter for letter.
TEST(PathToSeqStr, MinusRowEqualsPlusRow)
{
	const char Letters[] = "ACGTacgtNnRY-";
	std::mt19937 Rng(12);
	for (unsigned Trial = 0; Trial < 500; ++Trial)
	{
		// Walk the seed's columns: each is matched by a member letter or lacks one,
		// and member letters may be inserted between them.
		const unsigned SeedL = Rng() % 40;
		std::string Member;
		std::string Path;
		for (unsigned Col = 0; Col <= SeedL; ++Col)
		{
			while (Rng() % 4 == 0)
			{
				Member += Letters[Rng() % (sizeof(Letters) - 1)];
				Path += 'D';
			}
			if (Col == SeedL)
				break;
			if (Rng() % 5 == 0)
				Path += 'I';
			else
			{
				Member += Letters[Rng() % (sizeof(Letters) - 1)];
				Path += 'M';
			}
		}
		// RevCompIUPAC leaves lower-case ambiguity codes as they are, so those are
		// only used upper case.
		for (char &c : Member)
			if (c == 'n')
				c = 'N';
		const std::string Plus = Layout(Member, CompressPathStr(Path), false);
		const std::string ReversedPath(Path.rbegin(), Path.rend());
		const std::string Minus = Layout(RevCompText(Member), CompressPathStr(ReversedPath), true);
		ASSERT_EQ(Minus, Plus) << "member " << Member << " path " << Path;
	}
}

void AddSeq(SeqDB &DB, const char *Label, const char *Seq)
{
	DB.AddSeq(Label, (const byte *) Seq, unsigned(strlen(Seq)));
}

// The laid-out form writes one seed row and its members a cluster, and needs no
// letters for the records it leaves out; the plain form writes every record.
TEST(PX2FastaFile, RecordsOfEachForm)
{
	SeqDB DB;
	DB.Init(true);
	AddSeq(DB, "s", "ACGT");
	AddSeq(DB, "h", "AGT");
	AddSeq(DB, "l", "TTTT");
	AddSeq(DB, "m", "AAAT");
	PXFile PF;
	PF.AppendRecord('C', 0, 2, 75.0f, '*', 0, 0, "*", "s", "*");
	PF.AppendRecord('H', 0, 3, 75.0f, '+', 0, 0, "MIMM", "h", "s");
	PF.AppendRecord('S', 0, 4, 0.0f, '*', 0, 0, "*", "s", "*");
	PF.AppendRecord('N', 0, 5, 0.0f, '*', 0, 0, "*", "nohit", "*");
	PF.AppendRecord('R', 1, 6, 20.0f, '+', 0, 0, "6M", "reject", "l");
	PF.AppendRecord('D', 1, 2, 100.0f, '*', 0, 0, "*", "library", "*");
	PF.AppendRecord('L', 1, 4, 0.0f, '*', 0, 0, "*", "l", "*");
	PF.AppendRecord('H', 1, 4, 75.0f, '-', 0, 0, "4M", "m", "l");

	const std::string Out = ScratchPath("forms_x.fa");
	PX2FastaFile(PF, Out, DB, true);
	EXPECT_EQ(ReadFileText(Out),
	  ">0|*|s\nACGT\n>0|75.0%|h\nA-GT\n>1|*|l\nTTTT\n>1|75.0%|m\nATTT\n");

	AddSeq(DB, "nohit", "C");
	AddSeq(DB, "reject", "G");
	AddSeq(DB, "library", "T");
	const std::string Plain = ScratchPath("forms.fa");
	PX2FastaFile(PF, Plain, DB, false);
	EXPECT_EQ(ReadFileText(Plain),
	  ">s\nACGT\n>nohit\nC\n>h\nAGT\n>s\nACGT\n>reject\nG\n>l\nTTTT\n>m\nAAAT\n>library\nT\n");
}

// Each command names what is missing before it reads anything.
TEST(PXConvertDeathTest, MissingNames)
{
	struct Case
	{
		const char *Name;
		void (*Command)();
		std::string *Option;
		const char *Value;
		bool WithOutput;
		bool WithInput;
		const char *Message;
	};
	const Case Cases[] =
	{
		{ "sortpx", SortPX, &opt_sortpx, "", true, true, "Missing --sortpx" },
		{ "px2clstr", PX2Clstr, &opt_px2clstr, "", true, true, "Missing --px" },
		{ "clstr2px", Clstr2PX, &opt_clstr2px, "", true, true, "Missing --clstr2px" },
		{ "px2fasta", PX2Fasta, &opt_px2fasta, "", true, true, "Missing .px filename" },
		{ "px2fastax", PX2FastaX, &opt_px2fastax, "", true, true, "Missing .px filename" },
		{ "px2fastax_input", PX2FastaX, &opt_px2fastax, "nosuch.px", true, false, "Missing --input" },
		{ "px2fasta_output", PX2Fasta, &opt_px2fasta, "nosuch.px", false, true, "Missing --output" },
		{ "clstr2px_output", Clstr2PX, &opt_clstr2px, "nosuch.clstr", false, true, "Missing --output" },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		EXPECT_EXIT(
		  {
			opt_quiet = true;
			*c.Option = c.Value;
			opt_output = c.WithOutput ? "out" : "";
			opt_input = c.WithInput ? "nosuch.fa" : "";
			c.Command();
			exit(0);
		  }, ExitedWithCode(1), FatalMessage(c.Message));
	}
}

} // namespace
