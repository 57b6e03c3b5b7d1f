// Command-level tests of the read commands: FASTQ to FASTA conversion, read-pair error
// statistics and pair overlap merging, on the fixtures of tests/data/reads (see its
// README), with every failure and warning of damaged and mismatched inputs.

#include "cmd_table.h"

namespace
{

using namespace cmdtest;

class ReadsCmdTest : public cmdtest::CmdTest {};

TEST_P(ReadsCmdTest, Run)
{
	RunCase(GetParam());
}

std::string Warn(const std::string &Msg)
{
	return "\nWARNING: " + Msg + "\n\n";
}

std::string RevComp(const std::string &s)
{
	std::string r;
	for (size_t i = s.size(); i > 0; --i)
	{
		const char c = s[i - 1];
		r.push_back(c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A');
	}
	return r;
}

// A fragment of Length letters from a fixed generator, the same on every run.
std::string Fragment(unsigned Length)
{
	std::string s;
	unsigned x = 12345;
	for (unsigned i = 0; i < Length; ++i)
	{
		x = x*1103515245u + 12345u;
		s.push_back("ACGT"[(x >> 16) & 3]);
	}
	return s;
}

std::string Fq(const std::string &Label, const std::string &Seq)
{
	return "@" + Label + "\n" + Seq + "\n+\n" + std::string(Seq.size(), 'I') + "\n";
}

// Reads of 1,100 letters overlapping by 700: read 2 above 1,023 letters and an overlap
// above 255 columns.
const std::string g_Long = Fragment(1500);
const std::string g_LongR1 = Fq("long/1", g_Long.substr(0, 1100));
const std::string g_LongR2 = Fq("long/2", RevComp(g_Long.substr(400, 1100)));

const std::string PAIRS = "{DATA}/reads/pairs_1.fq\t{DATA}/reads/pairs_2.fq\n";
// A listed name of a control sequence and 100 letters, and the message that shows it cut
// (60 bytes as shown) and escaped, with its line in the list.
const std::string LISTED_CONTROL_NAME = PAIRS + "\x1b[31mnope" + std::string(100, 'n') + ".fq\t{DATA}/reads/pairs_2.fq\n";
const std::string DIE_LISTED_CONTROL_NAME = "!die:Cannot open \\x1b[31mnope" + std::string(48, 'n') +
  "..., errno=2 No such file or directory (list.txt, line 2)";
const std::string P1 = "@p1/1\nACGTACGTACGTACGTACGTACGTACGTACGTACGTACGT\n+\nIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII\n";
const std::string P2 = "@p1/2\nACGTACGTACGTACGTACGTACGTACGTACGTACGTACGT\n+\nIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII\n";


// Expected texts computed from the pieces above (the table holds plain pointers).
// A label line of a control sequence and 100 letters.
const std::string LONG_LABEL = "@\x1b[1m" + std::string(100, 'z');
const std::string LONG_LABEL_OUT = ">" + LONG_LABEL + "\nAC\n";
const std::string W_NON_LETTER_LONG_LABEL = Warn("Invalid FASTQ file 'in.fq', non-letter '*' in sequence"
  " @\\x1b[1m" + std::string(52, 'z') + "...");
const std::string W_CUT_LABEL = Warn("Incomplete record at end-of-file, in.fq record 2 (line 6)");
const std::string W_CUT_LETTERS = Warn("Incomplete record at end-of-file, in.fq record 2 (line 7)");
const std::string W_CUT_PLUS = Warn("Incomplete record at end-of-file, in.fq record 2 (line 8)");
const std::string W_DAMAGED = Warn("Line 5, expected '@', skipping to next label") +
  Warn("Line 8, expected '+', skipping to next label") +
  Warn("Line 16, seq length (2) != qual length (1), skipping Label=@d") +
  Warn("3 damaged FASTQ records skipped in in.fq");
const std::string W_FILE2_SHORTER = Warn("Premature EOF in file 2: b.fq ends before the mate of record 2 of file 1 a.fq");
const std::string W_FILE2_LONGER = Warn("2 records left over in file 2 b.fq after the end of file 1 a.fq (1 records)");
const std::string W_ODD = Warn("Odd number of input sequences, record 17 (q9/1) of {DATA}/reads/pairov.fa has no mate");
const std::string F_LONG = ">1-1\n" + g_Long + "\n";
const std::string F_SHORT_MATE = ">r2/1\n" + Fragment(60) + "\n";

const CmdCase g_Cases[] =
{
	// --fastq2fasta on conv.fq: five reads of lengths 10, 8, 5, 0 and 12.
	{ "f2f_all_short", { "--quiet", "--fastq2fasta", "{DATA}/reads/conv.fq", "--output", "out.fa" }, 0, "", "",
	  { { "out.fa", "" } } },
	{ "f2f_minlen1", { "--quiet", "--fastq2fasta", "{DATA}/reads/conv.fq", "--output", "out.fa", "--minlen", "1" }, 0, "", "",
	  { { "out.fa", "@reads/conv_minlen1.fa" } } },
	{ "f2f_relabel_empty_read", { "--quiet", "--fastq2fasta", "{DATA}/reads/conv.fq", "--output", "out.fa", "--minlen", "0",
	  "--relabel", "s" }, 0, "", "", { { "out.fa", "@reads/conv_relabel.fa" } } },
	{ "f2f_truncate", { "--quiet", "--fastq2fasta", "{DATA}/reads/conv.fq", "--output", "out.fa", "--truncate", "--minlen", "2" },
	  0, "", "", { { "out.fa", "@reads/conv_truncate.fa" } } },
	{ "f2f_qual0_keeps_all", { "--quiet", "--fastq2fasta", "in.fq", "--output", "out.fa", "--qual", "0", "--minlen", "1" }, 0, "", "",
	  { { "out.fa", ">@a\nAC\n>@b\nG\n" } }, { { "in.fq", "@a\nAC\n+\n!!\n@b\nG\n+\n~\n" } } },
	{ "f2f_missing_output", { "--quiet", "--fastq2fasta", "{DATA}/reads/conv.fq" }, 1, "", "!die:Missing output" },
	// Sequence bytes that are not letters are dropped as the FASTA readers drop them, with
	// the FASTA readers' one warning of the run (the first such byte) and their length
	// filter on the letters kept.
	{ "f2f_non_letters_dropped", { "--quiet", "--fastq2fasta", "in.fq", "--output", "out.fa", "--minlen", "4" }, 0, "",
	  "\nWARNING: Invalid FASTQ file 'in.fq', non-letter '1' in sequence @a x\n\n",
	  { { "out.fa", ">@a x\nACGT\n>@d\nNNNN\n" } },
	  { { "in.fq", "@a x\nAC1G T*\n+\nIIIIIII\n@b\nAC12\n+\nIIII\n@c\n\n+\n\n@d\nNN..NN\n+\nIIIIII\n" } } },
	{ "f2f_gaps_dropped", { "--quiet", "--fastq2fasta", "in.fq", "--output", "out.fa", "--minlen", "1" }, 0, "",
	  "\nWARNING: Ignoring gaps in FASTQ file 'in.fq'\n\n", { { "out.fa", ">@a\nACGT\n" } },
	  { { "in.fq", "@a\nAC-GT\n+\nIIIII\n" } } },
	// The label in the warning is file text: cut and escaped.
	{ "f2f_non_letter_label_escaped", { "--quiet", "--fastq2fasta", "in.fq", "--output", "out.fa", "--minlen", "1" }, 0, "",
	  W_NON_LETTER_LONG_LABEL.c_str(), { { "out.fa", LONG_LABEL_OUT.c_str() } },
	  { { "in.fq", LONG_LABEL + "\nA*C\n+\nIII\n" } } },
	{ "f2f_empty_input", { "--quiet", "--fastq2fasta", "empty.fq", "--output", "out.fa" }, 1, "", "!die:Input file empty: empty.fq",
	  { }, { { "empty.fq", "" } } },
	{ "f2f_qual_space", { "--quiet", "--fastq2fasta", "in.fq", "--output", "out.fa" }, 1, "",
	  "!die:Quality byte 0x20 outside 33 to 126 at position 2 of record 2 (@b) in in.fq, line 8",
	  { }, { { "in.fq", "@a\nAC\n+\nII\n@b\nACG\n+\nI I\n" } } },
	{ "f2f_qual_0x80", { "--quiet", "--fastq2fasta", "in.fq", "--output", "out.fa" }, 1, "",
	  "!die:Quality byte 0x80 outside 33 to 126 at position 1 of record 1 (@a) in in.fq, line 4",
	  { }, { { "in.fq", "@a\nAC\n+\n\x80I\n" } } },
	{ "f2f_qual_0xff", { "--quiet", "--fastq2fasta", "in.fq", "--output", "out.fa" }, 1, "",
	  "!die:Quality byte 0xff outside 33 to 126 at position 2 of record 1 (@a) in in.fq, line 4",
	  { }, { { "in.fq", "@a\nAC\n+\nI\xff\n" } } },
	// A record cut in each of its lines: the reads before it are converted.
	{ "f2f_cut_after_label", { "--quiet", "--fastq2fasta", "in.fq", "--output", "out.fa", "--minlen", "1" }, 0, "",
	  W_CUT_LABEL.c_str(), { { "out.fa", ">@a\nAC\n" } },
	  { { "in.fq", "@a\nAC\n+\nII\n@b\n" } } },
	{ "f2f_cut_after_letters", { "--quiet", "--fastq2fasta", "in.fq", "--output", "out.fa", "--minlen", "1" }, 0, "",
	  W_CUT_LETTERS.c_str(), { { "out.fa", ">@a\nAC\n" } },
	  { { "in.fq", "@a\nAC\n+\nII\n@b\nAC" } } },
	{ "f2f_cut_after_plus", { "--quiet", "--fastq2fasta", "in.fq", "--output", "out.fa", "--minlen", "1" }, 0, "",
	  W_CUT_PLUS.c_str(), { { "out.fa", ">@a\nAC\n" } },
	  { { "in.fq", "@a\nAC\n+\nII\n@b\nAC\n+\n" } } },
	{ "f2f_qual_line_without_newline", { "--quiet", "--fastq2fasta", "in.fq", "--output", "out.fa", "--minlen", "1" }, 0, "", "",
	  { { "out.fa", ">@a\nAC\n>@b\nAC\n" } }, { { "in.fq", "@a\nAC\n+\nII\n@b\nAC\n+\nII" } } },
	// Damaged records are skipped with the reader's warnings, and counted.
	{ "f2f_damaged_counted", { "--quiet", "--fastq2fasta", "in.fq", "--output", "out.fa", "--minlen", "1" }, 0, "",
	  W_DAMAGED.c_str(),
	  { { "out.fa", ">@a\nAC\n>@c\nG\n>@e\nT\n" } },
	  { { "in.fq", "@a\nAC\n+\nII\n\n@b\nAC\nII\n@c\nG\n+\nI\n@d\nAC\n+\nI\n@e\nT\n+\nI\n" } } },

	// --fastq2fastap: pairs p1 (exact), p2 (one mismatch), p3 ('N'), p4 (short by 'B' tail).
	{ "f2fp_outputs", { "--quiet", "--fastq2fastap", "list.txt", "--output", "m.fa", "--output1", "o1.fa", "--output2", "o2.fa" },
	  0, "", "", { { "m.fa", "@reads/fqp_merged.fa" }, { "o1.fa", "@reads/fqp_out1.fa" }, { "o2.fa", "@reads/fqp_out2.fa" } },
	  { { "list.txt", "# pairs\n\n" + PAIRS } } },
	{ "f2fp_two_lines", { "--quiet", "--fastq2fastap", "list.txt", "--output", "m.fa" }, 0, "", "",
	  { { "m.fa", ">1-1\nTGGGCGAACTTGGTCACCCCGAAGTATCTGATGAGATGATCACCGAGAGCCGGGGCGAGGAAGATGTACGGATACTTTCCGCACAGGGAC\n"
	    ">2-2\nTGGGCGAACTTGGTCACCCCGAAGTATCTGATGAGATGATCACCGAGAGCCGGGGCGAGGAAGATGTACGGATACTTTCCGCACAGGGAC\n" } },
	  { { "list.txt", PAIRS + PAIRS } } },
	// The error table runs down to --minqual 0 and stops.
	{ "f2fp_minqual0", { "--quiet", "--fastq2fastap", "list.txt", "--minqual", "0", "--output", "m.fa" }, 0, "", "",
	  { { "m.fa", "@reads/fqp_merged.fa" } }, { { "list.txt", PAIRS } } },
	{ "f2fp_truncate", { "--quiet", "--fastq2fastap", "list.txt", "--truncate" }, 1, "", "!die:--truncate not supported",
	  { }, { { "list.txt", PAIRS } } },
	{ "f2fp_iddef4", { "--quiet", "--fastq2fastap", "list.txt", "--iddef", "4", "--output", "m.fa" }, 1, "",
	  "!die:--iddef 4 not supported, must be 0 to 3", { { "m.fa", ABSENT } }, { { "list.txt", PAIRS } } },
	{ "f2fp_bad_list_line", { "--quiet", "--fastq2fastap", "list.txt" }, 1, "",
	  "!die:Bad input line: a.fq b.fq (list.txt, line 3)", { }, { { "list.txt", PAIRS + "#\na.fq b.fq\n" } } },
	{ "f2fp_listed_name_missing", { "--quiet", "--fastq2fastap", "list.txt", "--output", "m.fa" }, 1, "",
	  "!die:Cannot open nope.fq, errno=2 No such file or directory (list.txt, line 3)", {},
	  { { "list.txt", PAIRS + "#\n{DATA}/reads/pairs_1.fq\tnope.fq\n" } } },
	{ "f2fp_listed_name_escaped", { "--quiet", "--fastq2fastap", "list.txt", "--output", "m.fa" }, 1, "",
	  DIE_LISTED_CONTROL_NAME.c_str(), {}, { { "list.txt", LISTED_CONTROL_NAME } } },
	{ "f2fp_listed_directory", { "--quiet", "--fastq2fastap", "list.txt", "--output", "m.fa" }, 1, "",
	  "!die:Cannot open {DATA}/reads, is a directory (list.txt, line 1)", {},
	  { { "list.txt", "{DATA}/reads/pairs_1.fq\t{DATA}/reads\n" } } },
	{ "f2fp_empty_file1", { "--quiet", "--fastq2fastap", "list.txt" }, 1, "", "!die:Input file empty: e.fq",
	  { }, { { "list.txt", "e.fq\t{DATA}/reads/pairs_2.fq\n" }, { "e.fq", "" } } },
	{ "f2fp_empty_file2", { "--quiet", "--fastq2fastap", "list.txt" }, 1, "", "!die:Input file empty: e.fq",
	  { }, { { "list.txt", "{DATA}/reads/pairs_1.fq\te.fq\n" }, { "e.fq", "" } } },
	{ "f2fp_label_mismatch", { "--quiet", "--fastq2fastap", "list.txt" }, 1, "",
	  "!die:Label mismatch: record 2 of a.fq '@p2/1', record 2 of b.fq '@p3/2'",
	  { }, { { "list.txt", "a.fq\tb.fq\n" }, { "a.fq", P1 + "@p2/1\nAC\n+\nII\n" }, { "b.fq", P2 + "@p3/2\nAC\n+\nII\n" } } },
	{ "f2fp_file2_shorter", { "--quiet", "--fastq2fastap", "list.txt", "--output", "m.fa" }, 0, "",
	  W_FILE2_SHORTER.c_str(), { },
	  { { "list.txt", "a.fq\tb.fq\n" }, { "a.fq", P1 + P1 }, { "b.fq", P2 } } },
	{ "f2fp_file2_longer", { "--quiet", "--fastq2fastap", "list.txt", "--output", "m.fa" }, 0, "",
	  W_FILE2_LONGER.c_str(), { },
	  { { "list.txt", "a.fq\tb.fq\n" }, { "a.fq", P1 }, { "b.fq", P2 + P2 + P2 } } },
	{ "f2fp_qual_byte", { "--quiet", "--fastq2fastap", "list.txt" }, 1, "",
	  "!die:Quality byte 0xff outside 33 to 126 at position 1 of record 1 (@p1/2) in b.fq, line 4",
	  { }, { { "list.txt", "a.fq\tb.fq\n" }, { "a.fq", P1 }, { "b.fq", "@p1/2\nA\n+\n\xff\n" } } },
	{ "f2fp_merged_not_acgt", { "--quiet", "--fastq2fastap", "list.txt", "--output", "m.fa" }, 1, "",
	  "!die:Merged letter 'R' (0x52) is not A, C, G or T, record 1 of a.fq and of b.fq (@q/1)",
	  { }, { { "list.txt", "a.fq\tb.fq\n" },
	    { "a.fq", Fq("q/1", "R" + Fragment(90).substr(1, 59)) }, { "b.fq", Fq("q/2", RevComp(Fragment(90).substr(30))) } } },
	{ "f2fp_long_reads", { "--quiet", "--fastq2fastap", "list.txt", "--output", "m.fa" }, 0, "", "",
	  { { "m.fa", F_LONG.c_str() } },
	  { { "list.txt", "a.fq\tb.fq\n" }, { "a.fq", g_LongR1 }, { "b.fq", g_LongR2 } } },

	// --pairov on pairov.fa: see the README for each pair.
	{ "pairov", { "--quiet", "--pairov", "{DATA}/reads/pairov.fa", "--output", "out.fa", "--minlen", "20" }, 0, "",
	  W_ODD.c_str(), { { "out.fa", "@reads/pairov_expected.fa" } } },
	{ "pairov_missing_output", { "--quiet", "--pairov", "{DATA}/reads/pairov.fa" }, 1, "", "!die:Missing input or output" },
	{ "pairov_label_mismatch", { "--quiet", "--pairov", "in.fa", "--output", "out.fa" }, 1, "",
	  "!die:Label match: records 3 and 4 of in.fa are not mates, 'b/1' and 'c/2'",
	  { }, { { "in.fa", ">a/1\nACGT\n>a/2\nACGT\n>b/1\nACGT\n>c/2\nACGT\n" } } },
	// A short mate drops its pair; the filter on single records would have paired
	// r1/1 with r2/1's mate r2/2 as "r2/1".
	{ "pairov_short_mate_keeps_pairing", { "--quiet", "--pairov", "in.fa", "--output", "out.fa", "--minlen", "3" }, 0, "", "",
	  { { "out.fa", F_SHORT_MATE.c_str() } },
	  { { "in.fa", ">r1/1\nAC\n>r1/2\nACGTACGT\n>r2/1\n" + Fragment(60).substr(0, 40) + "\n>r2/2\n" +
	      RevComp(Fragment(60).substr(8)) + "\n" } } },
};

INSTANTIATE_TEST_SUITE_P(Reads, ReadsCmdTest, ::testing::ValuesIn(g_Cases), CaseName);

class ReadsLogTest : public cmdtest::CmdTest
{
public:
	// The command's own part of the log: after the header lines, before the allocation
	// table.
	std::string LogBody(const std::vector<std::string> &Args)
	{
		WriteFile(m_Dir + "/list.txt", Subst(PAIRS));
		std::vector<std::string> All = { "--quiet", "--log", "run.log" };
		All.insert(All.end(), Args.begin(), Args.end());
		RunResult r = Run(All);
		EXPECT_EQ(r.Status, 0) << r.Err;
		const std::string Log = ReadFile(m_Dir + "/run.log");
		const size_t Start = Log.find(" RAM\n\n");
		const size_t End = Log.find("\n              Id      Allocs");
		if (Start == std::string::npos || End == std::string::npos || End < Start + 6)
			return "no log body:\n" + Log;
		return Log.substr(Start + 6, End + 1 - (Start + 6));
	}
};

TEST_F(ReadsLogTest, Fastq2FastaTables)
{
	EXPECT_EQ(LogBody({ "--fastq2fasta", Subst("{DATA}/reads/conv.fq"), "--output", "out.fa", "--minlen", "1" }),
	  ReadFile(std::string(TEST_DATA_DIR) + "/reads/conv_minlen1.log"));
}

// Bytes of the letters that are not letters (NUL, a blank, a digit, '*') are dropped
// with their qualities, as the FASTA readers drop them: the counts, the quality table
// and the lengths are those of the letters kept, and a record left empty is short.
TEST_F(ReadsLogTest, Fastq2FastaDropsNonLetters)
{
	WriteFile(m_Dir + "/in.fq", std::string("@a\nAC") + '\0' + "G T1*N\n+\nABCDEFGHI\n@b\n12345\n+\nIIIII\n"
	  "@c\nacgt\n+\nIIII\n");
	EXPECT_EQ(LogBody({ "--fastq2fasta", "in.fq", "--output", "out.fa", "--minlen", "1" }),
	  "\nWARNING: Invalid FASTQ file 'in.fq', non-printing byte (hex 00) in sequence @a\n"
	  "\n"
	  "Char  Ascii  Qual           N      Pct\n"
	  "----  -----  ----  ----------  -------\n"
	  "   A     65    32           1    11.1%\n"
	  "   B     66    33           1    11.1%\n"
	  "   D     68    35           1    11.1%\n"
	  "   F     70    37           1    11.1%\n"
	  "   I     73    40           5    55.6%\n"
	  "\n"
	  "  L           N      Pct\n"
	  "---  ----------  -------\n"
	  "  5           1    33.3%\n"
	  "  4           1    66.7%\n"
	  "  0           1   100.0%\n"
	  "\n"
	  "         3  Recs (3)\n"
	  "       3.0  Avg length\n"
	  "         0  Truncated\n"
	  "         1  Short recs discarded (<1)\n"
	  "         0  Bad qual recs discarded (Q<32)\n"
	  "         2  Converted (2, 66.7%)\n"
	  "         9  Bases\n\n");
	EXPECT_EQ(ReadFile(m_Dir + "/out.fa"), ">@a\nACGTN\n>@c\nacgt\n");
}

TEST_F(ReadsLogTest, Fastq2FastaPTablesByIdDef)
{
	for (const char *IdDef : { "0", "1", "2", "3" })
	{
		// Only the random modes need a seed (it is logged first).
		std::vector<std::string> Args = { "--fastq2fastap", "list.txt", "--iddef", IdDef };
		if (IdDef[0] >= '2')
		{
			Args.push_back("--randseed");
			Args.push_back("5");
		}
		const std::string Body = LogBody(Args);
		EXPECT_EQ(Body, ReadFile(std::string(TEST_DATA_DIR) + "/reads/fqp_iddef" + IdDef + ".log"))
		  << "--iddef " << IdDef;
		EXPECT_EQ(LogBody(Args), Body) << "second run, --iddef " << IdDef;
	}
}

TEST_F(ReadsLogTest, Fastq2FastaPEdgeCounts)
{
	// An empty read is short even with --minlen 0; an overlap of 700 columns gets its
	// row.
	WriteFile(m_Dir + "/e1.fq", "@e/1\n\n+\n\n" + g_LongR1);
	WriteFile(m_Dir + "/e2.fq", "@e/2\nACGT\n+\nIIII\n" + g_LongR2);
	WriteFile(m_Dir + "/elist.txt", "e1.fq\te2.fq\n");
	const std::string Body = LogBody({ "--fastq2fastap", "elist.txt", "--minlen", "0" });
	EXPECT_NE(Body.find("         2  Recs (2)\n         1  Short\n"), std::string::npos) << Body;
	EXPECT_NE(Body.find("    700   1.000e+00           1  0.99900  ********************************\n"),
	  std::string::npos) << Body;
}

TEST_F(ReadsLogTest, PairOvSummary)
{
	EXPECT_EQ(LogBody({ "--pairov", Subst("{DATA}/reads/pairov.fa"), "--output", "out.fa", "--minlen", "20" }),
	  "\nWARNING: Odd number of input sequences, record 17 (q9/1) of " + Subst("{DATA}/reads/pairov.fa") + " has no mate\n"
	  "3/8 matches (37.5%)\n"
	  "1 pairs dropped, a mate outside --minlen 20, --maxlen 10000\n"
	  "1 record not paired\n"
	  "\n");
}

} // namespace

// Tens of megabytes: records across the reader's blocks and output past the point where
// the writer hands finished blocks to the kernel. The expected FASTA is made beside the
// input, record by record: labels and letters of the valid reads, the damaged ones
// (a missing '+', qualities one short) left out, carriage returns dropped.
TEST_F(ReadsLogTest, Fastq2FastaLargeFile)
{
	std::string Fastq;
	std::string Expected;
	std::string Relabeled;
	unsigned x = 2029;
	auto Next = [&x]() { x = x*1103515245u + 12345u; return x >> 8; };
	unsigned Converted = 0;
	// Fewer damaged records than the reader's limit on skips.
	unsigned Damaged = 0;
	for (unsigned r = 0; Fastq.size() < (24u << 20); ++r)
	{
		const unsigned L = (Next()%50 == 0) ? 0 : 1 + Next()%400;
		std::string Seq;
		std::string Qual;
		for (unsigned i = 0; i < L; ++i)
		{
			Seq.push_back("ACGTN"[Next()%5]);
			Qual.push_back(char(33 + Next()%94));
		}
		const std::string Label = "@r" + std::to_string(r) + " len=" + std::to_string(L);
		unsigned Kind = Next()%1000;
		if (Kind < 2 && (L == 0 || ++Damaged > 60))
			Kind = 2;
		if (Kind == 0)
		{
			Fastq += Label + "\n" + Seq + "\n" + Qual + "\n";
			continue;
		}
		if (Kind == 1)
		{
			Fastq += Label + "\n" + Seq + "\n+\n" + Qual.substr(1) + "\n";
			continue;
		}
		const std::string Eol = (Kind < 50) ? "\r\n" : "\n";
		Fastq += Label + Eol + Seq + Eol + "+" + Eol + Qual + Eol;
		if (L == 0)
			continue;
		++Converted;
		Expected += ">" + Label + "\n" + Seq + "\n";
		Relabeled += ">s" + std::to_string(Converted) + "\n" + Seq + "\n";
	}
	WriteFile(m_Dir + "/big.fq", Fastq);
	ASSERT_GT(Expected.size(), size_t(8u << 20));
	ASSERT_GT(Damaged, 10u);

	const struct { std::vector<std::string> Args; const std::string &Out; } Cases[] =
	{
		{ { }, Expected },
		{ { "--relabel", "s" }, Relabeled },
	};
	for (const auto &c : Cases)
	{
		std::vector<std::string> Args = { "--quiet", "--fastq2fasta", "big.fq", "--output", "out.fa",
		  "--qual", "0", "--minlen", "1" };
		Args.insert(Args.end(), c.Args.begin(), c.Args.end());
		const RunResult r = Run(Args);
		ASSERT_EQ(r.Status, 0) << r.Err;
		EXPECT_NE(r.Err.find("damaged FASTQ records skipped in big.fq"), std::string::npos) << r.Err;
		const std::string Out = ReadFile(m_Dir + "/out.fa");
		ASSERT_EQ(Out.size(), c.Out.size());
		EXPECT_TRUE(Out == c.Out);
	}
}
