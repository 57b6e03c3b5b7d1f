// Labels holding terminal control sequences, a label of two thousand letters and one of
// zero bytes, and file names holding control sequences in a list of files, in the input
// files of commands that end with a fatal error or a warning naming them: standard error
// holds no byte below 0x20 but the newline, each of its lines stays short, and the text
// is shown cut and with its control bytes as \xNN.

#include "cmd_table.h"

#include <regex>

namespace
{

using namespace cmdtest;

// A clear-screen sequence and a bell, as a label might carry them from a damaged file.
#define CLS "\x1b[2J"
#define BEL "\x07"
// The same as a message shows them.
#define CLS_SHOWN "\\x1b[2J"
#define BEL_SHOWN "\\x07"

const size_t MAX_LINE_BYTES = 300;

const std::string READ = "ACGTACGTACGTAGCTAGCTAGCATCGATCGATCGACTAGCTAGCATCGACTAGCATCAGCATCAGCTACGACTAGC";

// Ten digits, the two control bytes as shown (11 bytes) and "|*|t" are 25 bytes: 35
// letters fill the shown 60.
const std::string LONG_LABEL = "4294967296" CLS BEL "|*|t" + std::string(2000, 'A');
const std::string LONG_LABEL_SHOWN =
  "4294967296" CLS_SHOWN BEL_SHOWN "|*|t" + std::string(35, 'A') + "...";

const std::string STARALIGN_DIE =
  "!die:Cluster number too big in label '" + LONG_LABEL_SHOWN + "' in big.fa";

// A label of zero bytes is shown no wider than one of letters: 60 bytes of escapes.
const std::string ZERO_LABEL_FASTA = ">am" + std::string(70, '\0') + "\nACGT\n";
std::string ZeroLabelWarning()
{
	std::string Shown = "am";
	for (int i = 0; i < 14; ++i)
		Shown += "\\x00";
	return "\nWARNING: Zero byte in label " + Shown + "... of FASTA file 'z.fa': the label ends"
	  " before it (as does every such label of the file)\n\n";
}
const std::string ZERO_LABEL_WARNING = ZeroLabelWarning();

// File names that a --fastq2fastap list gives, and the same as a message shows them.
#define NAME1 "a" CLS ".fq"
#define NAME2 "b" BEL ".fq"
#define NAME1_SHOWN "a" CLS_SHOWN ".fq"
#define NAME2_SHOWN "b" BEL_SHOWN ".fq"
#define NAMES_LIST NAME1 "\t" NAME2 "\n"
const char *const MATE2 = "@q/2\nAC\n+\nII\n";

const CmdCase g_FileTextCases[] =
{
	{ "tandrape_mates", { "--quiet", "--tandrape1", "r1.fa", "--tandrape2", "r2.fa", "--db", "g.fa",
	  "--tandraout", "o.tsv" }, 1, "",
	  "!die:Labels don't match 1='r1" CLS_SHOWN BEL_SHOWN "/1' 2='zz" CLS_SHOWN "/2'", {},
	  { { "r1.fa", ">r1" CLS BEL "/1\n" + READ + "\n" }, { "r2.fa", ">zz" CLS "/2\n" + READ + "\n" },
	    { "g.fa", ">g\n" + READ + "AAAAAAAAAAA\n" } } },
	{ "staralign_cluster_number", { "--quiet", "--staralign", "big.fa", "--output", "aln.fa",
	  "--minlen", "1" }, 1, "", STARALIGN_DIE.c_str(), { { "aln.fa", ABSENT } },
	  { { "big.fa", ">" + LONG_LABEL + "\nACGT\n" } } },
	{ "taxtreed_no_taxnode", { "--quiet", "--taxtreed", "{DATA}/primers/tree.tax", "--input", "s.fa",
	  "--output", "o.txt", "--minlen", "1" }, 1, "",
	  "!die:taxnode= not found in >a\\x1b]0;x" BEL_SHOWN ";count=1", {},
	  { { "s.fa", ">a\x1b]0;x" BEL ";count=1\nACGT\n" } } },
	{ "fastq2fastap_mates", { "--quiet", "--fastq2fastap", "list.txt" }, 1, "",
	  "!die:Label mismatch: record 1 of a.fq '@p" CLS_SHOWN "/1', record 1 of b.fq '@q" BEL_SHOWN "/2'", {},
	  { { "list.txt", "a.fq\tb.fq\n" }, { "a.fq", "@p" CLS "/1\nAC\n+\nII\n" },
	    { "b.fq", "@q" BEL "/2\nAC\n+\nII\n" } } },
	// The names of the list are file text too.
	{ "fastq2fastap_listed_names_mates", { "--quiet", "--fastq2fastap", "list.txt" }, 1, "",
	  "!die:Label mismatch: record 1 of " NAME1_SHOWN " '@p/1', record 1 of " NAME2_SHOWN " '@q/2'", {},
	  { { "list.txt", NAMES_LIST }, { NAME1, "@p/1\nAC\n+\nII\n" }, { NAME2, MATE2 } } },
	{ "fastq2fastap_listed_name_gzip", { "--quiet", "--fastq2fastap", "list.txt" }, 1, "",
	  "!die:Input is not FASTQ file\n" NAME1_SHOWN " is compressed (gzip); decompress it first", {},
	  { { "list.txt", NAMES_LIST }, { NAME1, std::string("\x1f\x8b\x08\x00", 4) }, { NAME2, MATE2 } } },
	{ "fastq2fastap_listed_name_no_record", { "--quiet", "--fastq2fastap", "list.txt" }, 1, "",
	  "\nWARNING: Line 1, expected '@', skipping to next label\n\n\n\n{BIN} --quiet --fastq2fastap list.txt\n\n"
	  "---Fatal error---\nNo valid FASTQ record in " NAME1_SHOWN ", 1 damaged records skipped\n", {},
	  { { "list.txt", NAMES_LIST }, { NAME1, "hello\n" }, { NAME2, MATE2 } } },
	{ "fastq2fastap_listed_name_empty", { "--quiet", "--fastq2fastap", "list.txt" }, 1, "",
	  "!die:Input file empty: " NAME2_SHOWN, {},
	  { { "list.txt", NAMES_LIST }, { NAME1, "@p/1\nAC\n+\nII\n" }, { NAME2, "" } } },
	{ "sort_label_of_zero_bytes", { "--quiet", "--sort", "z.fa", "--output", "o.fa", "--minlen", "1" }, 0, "",
	  ZERO_LABEL_WARNING.c_str(), { { "o.fa", ">am\nACGT\n" } }, { { "z.fa", ZERO_LABEL_FASTA } } },
	// A warning, and the run goes on.
	{ "pairov_odd_count", { "--quiet", "--pairov", "odd.fa", "--output", "out.fa", "--minlen", "20" }, 0, "",
	  "\nWARNING: Odd number of input sequences, record 1 (q" CLS_SHOWN BEL_SHOWN
	  "/1) of odd.fa has no mate\n\n", {}, { { "odd.fa", ">q" CLS BEL "/1\n" + READ + "\n" } } },
};

// Standard error holds no byte below 0x20 but the newline (and the carriage return of
// the progress line, where Progress is true), and no line passes MAX_LINE_BYTES.
void CheckShownBytes(const std::string &Err, bool Progress)
{
	size_t LineBytes = 0;
	for (size_t i = 0; i < Err.size(); ++i)
	{
		const unsigned char Byte = (unsigned char) Err[i];
		if (Byte == '\n' || (Progress && Byte == '\r'))
		{
			LineBytes = 0;
			continue;
		}
		++LineBytes;
		ASSERT_GE(Byte, 0x20u) << "byte " << i << " of standard error:\n" << Err;
		ASSERT_LE(LineBytes, MAX_LINE_BYTES) << "byte " << i << " of standard error:\n" << Err;
	}
}

class FileTextCmdTest : public CmdTest {};

TEST_P(FileTextCmdTest, ShowsLabelsCutAndEscaped)
{
	const CmdCase &c = GetParam();
	RunCase(c);

	// The run's standard error, as RunCommand caught it.
	CheckShownBytes(ReadFile(m_Dir + "/.stderr"), false);
}

INSTANTIATE_TEST_SUITE_P(FileText, FileTextCmdTest, ::testing::ValuesIn(g_FileTextCases), CaseName);

// The progress line of a good pair names its files, in a run that succeeds: escaped and
// cut as every other message shows them, a printable name as it always was up to 60
// bytes. Names of 220 escape bytes each (a name may have 255) would make a line of
// nearly 1,800 bytes shown whole.
struct ListedNamesRow
{
	const char *Name;
	std::string File1;
	std::string File2;
	// The progress line after its time and memory.
	std::string Shown;
};

void PrintTo(const ListedNamesRow &Row, std::ostream *os)
{
	*os << Row.Name;
}

std::string Repeated(size_t n, const std::string &Text)
{
	std::string Out;
	for (size_t i = 0; i < n; ++i)
		Out += Text;
	return Out;
}

const std::string P57(57, 'p');
const ListedNamesRow g_ListedNamesRows[] =
{
	{ "control_bytes", NAME1, NAME2, NAME1_SHOWN ", " NAME2_SHOWN },
	{ "printable", "left_R1.fq", "right_R2.fq", "left_R1.fq, right_R2.fq" },
	{ "printable_at_the_width", P57 + ".fq", "b.fq", P57 + ".fq, b.fq" },
	{ "printable_one_past", P57 + "q.fq", "b.fq", P57 + "q.f..., b.fq" },
	{ "escape_bytes", std::string(220, '\x1b'), std::string(220, '\x7f'),
	  Repeated(15, "\\x1b") + "..., " + Repeated(15, "\\x7f") + "..." },
};

class FileTextProgressTest : public RowTest<ListedNamesRow> {};

TEST_P(FileTextProgressTest, ListedNamesEscaped)
{
	const ListedNamesRow &Row = GetParam();
	const std::string &Dir = m_R.m_Dir;
	WriteFile(Dir + "/list.txt", Row.File1 + "\t" + Row.File2 + "\n");
	WriteFile(Dir + "/" + Row.File1, "@r/1\nACGTACGTAAACCCGGGTTT\n+\nIIIIIIIIIIIIIIIIIIII\n");
	WriteFile(Dir + "/" + Row.File2, "@r/2\nAAACCCGGGTTTACGTACGT\n+\nIIIIIIIIIIIIIIIIIIII\n");
	const RunResult r = m_R.Run({ "--fastq2fastap", "list.txt", "--minlen", "1" });
	EXPECT_EQ(r.Status, 0) << r.Err;

	// The banner, a blank line, then the line of the names after its time and memory.
	const size_t Start = r.Err.find("\n\n");
	ASSERT_NE(Start, std::string::npos) << r.Err;
	const std::string Line = r.Err.substr(Start + 2, r.Err.find('\n', Start + 2) - (Start + 2));
	std::smatch Prefix;
	ASSERT_TRUE(std::regex_search(Line, Prefix, std::regex("^[0-9]{2}(:[0-9]{2}){1,2}( +[0-9.]+[kMG]?b)? ")))
	  << Line;
	EXPECT_EQ(Prefix.suffix().str(), Row.Shown);
	CheckShownBytes(r.Err, true);
}

INSTANTIATE_TEST_SUITE_P(FileText, FileTextProgressTest, ::testing::ValuesIn(g_ListedNamesRows),
  [](const ::testing::TestParamInfo<ListedNamesRow> &Info) { return std::string(Info.param.Name); });

} // namespace
