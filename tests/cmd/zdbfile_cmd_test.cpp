// --makezdb, --zdbinfo and --zdb2fasta run as commands: the exact file of a small
// two-split index, its header report, the sequences given back, and the refusals of
// damaged or missing files (fixtures in tests/data/zdb, see its README).

#include "cmd_table.h"

namespace
{

using namespace cmdtest;

class ZdbFileCmdTest : public cmdtest::CmdTest {};

TEST_P(ZdbFileCmdTest, Run)
{
	RunCase(GetParam());
}

#define SMALL_OPTS "--alpha", "ACDEFGHIKL,MNPQRSTVWY", "--pattern", "101", "--maxletters", "10", \
	"--minlen", "1", "--dbmask", "user"

// The warning of an index of few words (SMALL_OPTS make four: a tiny test file wants
// tiny tables).
#define FEW_WORDS(ALPHA, GROUPS, PATTERN, ONES, WORDS, SHARE) "\nWARNING: --alpha " ALPHA " (" GROUPS \
	" letter groups) and --pattern " PATTERN " (" ONES " letter positions) make only " WORDS \
	" distinct words: a search of this index looks at " SHARE " of the database for every query" \
	" word, and will be very slow (the defaults make 1,000,000 words)\n\n"
#define SMALL_WARNING FEW_WORDS("ACDEFGHIKL,MNPQRSTVWY", "2", "101", "2", "4", "about 1 in 4 places")

// The warning of an index whose tables of word slots are far larger than its words
// need: 2^22 slots (16 MB) or more in all, and more than 16 for each word.
#define BIG_TABLE(FILE, SLOTS, BYTES, WORDS, ALPHA, GROUPS, PATTERN, ONES, DICT) "\nWARNING: " \
	FILE " has a table of " SLOTS " word slots (" BYTES ") for only " WORDS " words of its" \
	" sequences: --alpha " ALPHA " (" GROUPS " letter groups) and --pattern " PATTERN " (" ONES \
	" letter positions) make " DICT " distinct words, each split stores a slot for every one," \
	" and every search loads them all; fewer letter groups in --alpha or fewer '1's in" \
	" --pattern make a smaller and faster index (the defaults make 1,000,000 words)\n\n"
#define TWO_GROUPS "ACDEFGHIKL,MNPQRSTVWY"
#define ONES_21 "111111111111111111111"
#define ONES_22 "1111111111111111111111"

const CmdCase g_ZdbCases[] =
{
	{ "makezdb_small", { "--quiet", "--makezdb", "{DATA}/zdb/small.fa", "--output", "out.zdb", SMALL_OPTS },
	  0, "", SMALL_WARNING, { { "out.zdb", "@zdb/small.zdb" } } },
	// An alphabet of one group ("no reduction", as a user might write it), one letter
	// position of two groups, and the word spaces on either side of 256.
	{ "makezdb_one_group", { "--quiet", "--makezdb", "{DATA}/zdb/small.fa", "--output", "out.zdb",
	  "--alpha", "ACDEFGHIKLMNPQRSTVWY", "--minlen", "1" }, 0, "",
	  FEW_WORDS("ACDEFGHIKLMNPQRSTVWY", "1", "10111011", "6", "1", "every place") },
	{ "makezdb_two_words", { "--quiet", "--makezdb", "{DATA}/zdb/small.fa", "--output", "out.zdb",
	  "--alpha", "A,CDEFGHIKLMNPQRSTVWY", "--pattern", "0100", "--minlen", "1" }, 0, "",
	  FEW_WORDS("A,CDEFGHIKLMNPQRSTVWY", "2", "0100", "1", "2", "about 1 in 2 places") },
	{ "makezdb_243_words", { "--quiet", "--makezdb", "{DATA}/zdb/small.fa", "--output", "out.zdb",
	  "--alpha", "ACDEFG,HIKLMNP,QRSTVWY", "--pattern", "11111", "--minlen", "1" }, 0, "",
	  FEW_WORDS("ACDEFG,HIKLMNP,QRSTVWY", "3", "11111", "5", "243", "about 1 in 243 places") },
	{ "makezdb_256_words", { "--quiet", "--makezdb", "{DATA}/zdb/small.fa", "--output", "out.zdb",
	  "--alpha", "ACDEFGHIKL,MNPQRSTVWY", "--pattern", "11111111", "--minlen", "1" }, 0, "", "" },
	// zdbsearch/db.fa: six proteins of 770 letters in all (120, 100, 120, 150, 80 and
	// 200), so a pattern of n letter positions makes 770 - 6(n - 1) words. The
	// defaults make 1,000,000 slots and no warning.
	{ "makezdb_default_table", { "--quiet", "--makezdb", "{DATA}/zdbsearch/db.fa", "--output",
	  "out.zdb" }, 0, "", "" },
	{ "makezdb_table_far_larger_than_words", { "--quiet", "--makezdb", "{DATA}/zdbsearch/db.fa",
	  "--output", "out.zdb", "--pattern", "1111111", "--dbmask", "user" }, 0, "",
	  BIG_TABLE("out.zdb", "10000000", "40Mb", "734", "A,KR,DENQ,C,G,H,ILVM,FYW,P,ST", "10",
	  "1111111", "7", "10000000") },
	// 2^22 slots, the least that warns; 2^21 do not.
	{ "makezdb_table_at_the_limit", { "--quiet", "--makezdb", "{DATA}/zdbsearch/db.fa", "--output",
	  "out.zdb", "--alpha", TWO_GROUPS, "--pattern", ONES_22, "--dbmask", "user" }, 0, "",
	  BIG_TABLE("out.zdb", "4194304", "17Mb", "644", TWO_GROUPS, "2", ONES_22, "22", "4194304") },
	{ "makezdb_table_below_the_limit", { "--quiet", "--makezdb", "{DATA}/zdbsearch/db.fa",
	  "--output", "out.zdb", "--alpha", TWO_GROUPS, "--pattern", ONES_21, "--dbmask", "user" }, 0,
	  "", "" },
	// Every split has a table of its own: three of 2^21 slots (p1-p3 | p4 p5 | p6).
	{ "makezdb_tables_of_three_splits", { "--quiet", "--makezdb", "{DATA}/zdbsearch/db.fa",
	  "--output", "out.zdb", "--alpha", TWO_GROUPS, "--pattern", ONES_21, "--dbmask", "user",
	  "--maxletters", "400" }, 0, "",
	  BIG_TABLE("out.zdb", "6291456", "25Mb", "650", TWO_GROUPS, "2", ONES_21, "21", "2097152") },
	{ "zdb2fasta_small", { "--quiet", "--zdb2fasta", "{DATA}/zdb/small.zdb", "--output", "out.fa" },
	  0, "", "", { { "out.fa", "@zdb/small_back.fa" } } },
	{ "zdbinfo_quiet_prints_nothing", { "--quiet", "--zdbinfo", "{DATA}/zdb/small.zdb" }, 0, "", "" },
	{ "zdbinfo_no_splits", { "--quiet", "--zdbinfo", "{DATA}/zdb/nosplits.zdb" }, 0, "", "" },

	// Refusals.
	{ "makezdb_needs_output", { "--quiet", "--makezdb", "{DATA}/zdb/small.fa" }, 1, "",
	  "!die:Missing --makezdb or --output" },
	{ "zdb2fasta_needs_output", { "--quiet", "--zdb2fasta", "{DATA}/zdb/small.zdb" }, 1, "",
	  "!die:Missing --zdb2fasta or --output" },
	{ "makezdb_missing_input", { "--quiet", "--makezdb", "nosuch.fa", "--output", "out.zdb" }, 1, "",
	  "!die:Cannot open nosuch.fa, errno=2 No such file or directory", { { "out.zdb", ABSENT } } },
	{ "makezdb_bad_pattern", { "--quiet", "--makezdb", "{DATA}/zdb/small.fa", "--output", "out.zdb",
	  "--pattern", "1x1" }, 1, "", "!die:Invalid char 'x' in pattern", { { "out.zdb", ABSENT } } },
	{ "makezdb_empty_pattern", { "--quiet", "--makezdb", "{DATA}/zdb/small.fa", "--output", "out.zdb",
	  "--pattern", "" }, 1, "", "!die:Empty pattern", { { "out.zdb", ABSENT } } },
	// A pattern without a letter position makes one word of every place.
	{ "makezdb_pattern_all_zeros", { "--quiet", "--makezdb", "{DATA}/zdb/small.fa", "--output", "out.zdb",
	  "--pattern", "0000" }, 1, "",
	  "!die:Invalid --pattern 0000, it has no '1' (a word needs at least one letter position)",
	  { { "out.zdb", ABSENT } } },
	{ "makezdb_pattern_zero", { "--quiet", "--makezdb", "{DATA}/zdb/small.fa", "--output", "out.zdb",
	  "--pattern", "0" }, 1, "",
	  "!die:Invalid --pattern 0, it has no '1' (a word needs at least one letter position)",
	  { { "out.zdb", ABSENT } } },
	// The longest record (p3, 6 letters, third in the file) is found before anything is
	// written: the first split would have closed before it is read.
	{ "makezdb_maxletters_below_longest", { "--quiet", "--makezdb", "{DATA}/zdb/small.fa", "--output",
	  "out.zdb", "--minlen", "1", "--maxletters", "5" }, 1, "",
	  "!die:Invalid --maxletters 5, below the longest sequence of {DATA}/zdb/small.fa (6 letters); "
	  "give at least 6, or 0 for no limit", { { "out.zdb", ABSENT } } },
	// Only the records that --minlen and --maxlen keep count.
	{ "makezdb_maxletters_below_longest_minlen", { "--quiet", "--makezdb", "{DATA}/zdb/small.fa",
	  "--output", "out.zdb", "--minlen", "5", "--maxletters", "4" }, 1, "",
	  "!die:Invalid --maxletters 4, below the longest sequence of {DATA}/zdb/small.fa (6 letters); "
	  "give at least 6, or 0 for no limit", { { "out.zdb", ABSENT } } },
	// 256 words, too many for the warning of a small word space.
	{ "makezdb_rankw", { "--quiet", "--makezdb", "{DATA}/zdb/small.fa", "--output", "out.zdb", SMALL_OPTS,
	  "--pattern", "11111111", "--rankw", "2" }, 1, "", "!die:Invalid --rankw 2" },
	{ "makezdb_rankw1", { "--quiet", "--makezdb", "{DATA}/zdb/small.fa", "--output", "out.zdb", SMALL_OPTS,
	  "--pattern", "11111111", "--rankw", "1" }, 1, "", "!die:ZDB:GetSelfScores, not implemented" },
	{ "zdb2fasta_missing", { "--quiet", "--zdb2fasta", "nosuch.zdb", "--output", "out.fa" }, 1, "",
	  "!die:Cannot open nosuch.zdb, errno=2 No such file or directory" },
	{ "zdb2fasta_old", { "--quiet", "--zdb2fasta", "{DATA}/zdb/old_magic.zdb", "--output", "out.fa" }, 1, "",
	  "!die:Old .zdb file, must rebuild: {DATA}/zdb/old_magic.zdb", { { "out.fa", ABSENT } } },
	{ "zdbinfo_old", { "--quiet", "--zdbinfo", "{DATA}/zdb/old_magic.zdb" }, 1, "",
	  "!die:Old or invalid .zdb file in {DATA}/zdb/old_magic.zdb" },
	{ "zdb2fasta_no_splits", { "--quiet", "--zdb2fasta", "{DATA}/zdb/nosplits.zdb", "--output", "out.fa" }, 1, "",
	  "!die:Empty .zdb file {DATA}/zdb/nosplits.zdb, no splits", { { "out.fa", ABSENT } } },
	{ "zdb2fasta_trailing", { "--quiet", "--zdb2fasta", "{DATA}/zdb/trailing.zdb", "--output", "out.fa" }, 1, "",
	  "!die:Bad .zdb file {DATA}/zdb/trailing.zdb: 3 bytes after the last split" },
	{ "zdbinfo_trailing", { "--quiet", "--zdbinfo", "{DATA}/zdb/trailing.zdb" }, 1, "",
	  "!die:Bad .zdb file {DATA}/zdb/trailing.zdb: 3 bytes after the last split" },
	{ "zdb2fasta_split_magic2", { "--quiet", "--zdb2fasta", "{DATA}/zdb/bad_split_magic2.zdb", "--output", "out.fa" }, 1, "",
	  "!die:Bad .zdb file, old or invalid format in {DATA}/zdb/bad_split_magic2.zdb" },
	{ "zdbinfo_split_magic2", { "--quiet", "--zdbinfo", "{DATA}/zdb/bad_split_magic2.zdb" }, 1, "",
	  "!die:Invalid.zdb file (split magic) in {DATA}/zdb/bad_split_magic2.zdb" },
	// A FASTA file is no index.
	{ "zdbinfo_fasta", { "--quiet", "--zdbinfo", "{DATA}/zdb/small.fa" }, 1, "",
	  "!die:Truncated .zdb file {DATA}/zdb/small.fa: the header needs 96 bytes, the file has 53" },
};

INSTANTIATE_TEST_SUITE_P(Zdb, ZdbFileCmdTest, ::testing::ValuesIn(g_ZdbCases), CaseName);

class ZdbFileCmdRuns : public cmdtest::CmdTest
{
protected:
	RunResult Run(std::vector<std::string> Args)
	{
		Args.insert(Args.begin(), VEXOR_BIN);
		for (std::string &a : Args)
			a = Subst(a);
		return RunVexor(Args, m_Dir);
	}
};

// --zdbinfo writes its lines to the log (and to the progress stream unless --quiet).
TEST_F(ZdbFileCmdRuns, ZdbInfoLogLines)
{
	RunResult r = Run({ "--quiet", "--zdbinfo", "{DATA}/zdb/small.zdb", "--log", "info.log" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	EXPECT_EQ(r.Err, "");
	const std::string Log = ReadFile(m_Dir + "/info.log");
	const size_t Start = Log.find("         Splits");
	ASSERT_NE(Start, std::string::npos) << Log;
	const size_t End = Log.find("\n\n", Start);
	ASSERT_NE(End, std::string::npos) << Log;
	EXPECT_EQ(Log.substr(Start, End + 1 - Start), ReadFile(TEST_DATA_DIR "/zdb/small_info.log"));

	// Without --quiet the same lines reach standard error, after the progress prefix.
	r = Run({ "--zdbinfo", "{DATA}/zdb/small.zdb" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	for (const char *Line : { " Splits  2\n", " Pattern  101 (2, 3)\n", " Split  2, 166.0 bytes\n" })
		EXPECT_NE(r.Err.find(Line), std::string::npos) << Line << "\n" << r.Err;
}

// 2^22 slots warn up to 2^22/16 = 262144 words and not from there: 262 and 263
// proteins of 1021 letters, 1000 words of 22 letter positions each.
TEST_F(ZdbFileCmdRuns, BigTableWarningNeedsSixteenSlotsAWord)
{
	std::string Seq;
	while (Seq.size() < 1021)
		Seq += "ACDEFGHIKLMNPQRSTVWY";
	Seq.resize(1021);
	for (unsigned SeqCount : { 262u, 263u })
	{
		SCOPED_TRACE(SeqCount);
		std::string Fasta;
		for (unsigned i = 0; i < SeqCount; ++i)
			Fasta += ">s" + std::to_string(i) + "\n" + Seq + "\n";
		WriteFile(m_Dir + "/many.fa", Fasta);
		RunResult r = Run({ "--quiet", "--makezdb", "many.fa", "--output", "many.zdb", "--alpha",
		  TWO_GROUPS, "--pattern", ONES_22, "--dbmask", "user" });
		ASSERT_EQ(r.Status, 0) << r.Err;
		EXPECT_EQ(r.Err, SeqCount == 262 ? BIG_TABLE("many.zdb", "4194304", "17Mb", "262000",
		  TWO_GROUPS, "2", ONES_22, "22", "4194304") : "");
	}
}

// Default masking (SEG for proteins) lower-cases the run of A, and --zdb2fasta gives
// the masked letters back; the split positions are logged.
TEST_F(ZdbFileCmdRuns, DefaultMaskingRoundTrip)
{
	RunResult r = Run({ "--quiet", "--makezdb", "{DATA}/zdb/lowcomp.fa", "--output", "lc.zdb",
	  "--minlen", "1", "--log", "make.log" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	EXPECT_NE(ReadFile(m_Dir + "/make.log").find("Split 0 StartPos 135 SeqDBPos "), std::string::npos);
	r = Run({ "--quiet", "--zdb2fasta", "lc.zdb", "--output", "back.fa" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	EXPECT_EQ(ReadFile(m_Dir + "/back.fa"), ReadFile(TEST_DATA_DIR "/zdb/lowcomp_back.fa"));
}

// --maxletters at the longest kept record, or 0, is taken: one split per record at the
// longest record (p1 5 | p2 4 | p3 6 | p4 2), none closed by letters at 0; with --maxlen 5
// the 6-letter p3 is left out and 5 is enough.
TEST_F(ZdbFileCmdRuns, MaxLettersAtTheLongestRecord)
{
	const struct
	{
		std::vector<std::string> Extra;
		const char *SplitsLine;
	} Cases[] =
	{
		{ { "--maxletters", "6" }, " Splits  4\n" },
		{ { "--maxletters", "0" }, " Splits  1\n" },
		{ { "--maxletters", "5", "--maxlen", "5" }, " Splits  3\n" },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Extra[1] + " " + c.SplitsLine);
		std::vector<std::string> Args = { "--quiet", "--makezdb", "{DATA}/zdb/small.fa", "--output",
		  "m.zdb", "--minlen", "1", "--alpha", "ACDEFGHIKL,MNPQRSTVWY", "--pattern", "101", "--dbmask",
		  "user" };
		Args.insert(Args.end(), c.Extra.begin(), c.Extra.end());
		RunResult r = Run(Args);
		ASSERT_EQ(r.Status, 0) << r.Err;
		r = Run({ "--zdbinfo", "m.zdb" });
		ASSERT_EQ(r.Status, 0) << r.Err;
		EXPECT_NE(r.Err.find(c.SplitsLine), std::string::npos) << r.Err;
	}
}

// Empty groups in --alpha are passed over: ",ACDEFGHIKL,,MNPQRSTVWY" makes the index
// of "ACDEFGHIKL,MNPQRSTVWY" byte for byte, except that the file keeps the string as
// given (two bytes longer, and its length in header word 5); the sequences come back.
TEST_F(ZdbFileCmdRuns, EmptyAlphabetGroupsArePassedOver)
{
	const std::string Alpha = ",ACDEFGHIKL,,MNPQRSTVWY";
	RunResult r = Run({ "--quiet", "--makezdb", "{DATA}/zdb/small.fa", "--output", "e.zdb",
	  "--alpha", Alpha, "--pattern", "101", "--maxletters", "10", "--minlen", "1",
	  "--dbmask", "user" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	EXPECT_EQ(r.Err, FEW_WORDS(",ACDEFGHIKL,,MNPQRSTVWY", "2", "101", "2", "4", "about 1 in 4 places"));
	const std::string Got = ReadFile(m_Dir + "/e.zdb");
	const std::string Want = ReadFile(TEST_DATA_DIR "/zdb/small.zdb");
	const size_t Header = 96;
	const std::string WantAlpha = "ACDEFGHIKL,MNPQRSTVWY";
	ASSERT_EQ(Got.size(), Want.size() + 2);
	ASSERT_EQ(Want.substr(Header, WantAlpha.size() + 1), WantAlpha + std::string(1, '\0'));
	EXPECT_EQ(Got.substr(Header, Alpha.size() + 1), Alpha + std::string(1, '\0'));
	EXPECT_EQ(Got.substr(Header + Alpha.size() + 1), Want.substr(Header + WantAlpha.size() + 1));
	// Header word 5: the alphabet string's length with its zero byte.
	EXPECT_EQ(Got.substr(20, 4), std::string("\x18\0\0\0", 4));
	EXPECT_EQ(Want.substr(20, 4), std::string("\x16\0\0\0", 4));
	EXPECT_EQ(Got.substr(0, 20), Want.substr(0, 20));
	EXPECT_EQ(Got.substr(24, Header - 24), Want.substr(24, Header - 24));

	r = Run({ "--quiet", "--zdb2fasta", "e.zdb", "--output", "back.fa" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	EXPECT_EQ(ReadFile(m_Dir + "/back.fa"), ReadFile(TEST_DATA_DIR "/zdb/small_back.fa"));
}

// Whole labels with --notrunclabels, given back by --zdb2fasta.
TEST_F(ZdbFileCmdRuns, WholeLabels)
{
	RunResult r = Run({ "--quiet", "--makezdb", "{DATA}/zdb/small.fa", "--output", "w.zdb", SMALL_OPTS,
	  "--notrunclabels" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	r = Run({ "--quiet", "--zdb2fasta", "w.zdb", "--output", "back.fa" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	EXPECT_EQ(ReadFile(m_Dir + "/back.fa"), ">p1 first one\nMKVLA\n>p2\nWDcY\n>p3 third\nSPQXAE\n>p4\nAC\n");
}

} // namespace
