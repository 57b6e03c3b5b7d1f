// Runs that misuse vexor: an output naming an input, option values that are not
// numbers, a word index too large, a matrix entry too large, inputs that are a
// directory, compressed, a pipe or empty, user fields that cannot be written, and a log or
// standard output on a full device. Each ends with status 1 and a message naming the
// problem, and leaves its input as it was. Also the local search that once wrote one
// alignment several times. Inputs in tests/data/misuse (see its README) or written
// by the rows.

#include "cmd_table.h"

#include <fstream>
#include <set>
#include <sys/stat.h>

namespace
{

using namespace cmdtest;

class MisuseCmdTest : public cmdtest::CmdTest {};

TEST_P(MisuseCmdTest, Run)
{
	RunCase(GetParam());
}

#define Q "--quiet"
#define NUC ">s1\nACGTACGTTGCAACGTAGCTAGCTAGGATCCGATCGATCGTAGCTAGCTAGCATGC\n" \
	">s2\nTTGACGTACGTTGCAACGTAGCTAGCTAGGATCCGATCGATCGTAGCTAGCTAGCAT\n"
#define PROT ">p1\nMKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQAPILSRVGDGTQDNLSGAEKAVQVKVKALPDAQ\n" \
	">p2\nMKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQAPILSRVGDGTQDNLSGAEKAVQVKVKALPDAE\n"
#define SAME(Out, In, File) "!die:--" Out " and " In " name the same file " File \
	": the output would overwrite the input"
#define BADVAL(Val, Opt) "!cmdline:Invalid value '" Val "' for --" Opt
#define VALID_FIELDS "query target evalue id id0 id1 id2 id3 id4 pctpv pctpvz pctgaps pairs " \
	"gaps intgaps tgaps ltgaps rtgaps qlo qhi tlo thi qloz qhiz tloz thiz pv pvz ql tl qs ts " \
	"cols intcols opens exts qi ti raw bits aln caln strand qrow trow frame"

const CmdCase g_MisuseCases[] =
{
	// An output naming an input, for each command that reads and writes files: refused
	// before anything is created, the input unchanged.
	{ "query_blast6out", { Q, "--query", "q.fa", "--db", "q.fa", "--id", "0.9", "--blast6out", "q.fa" },
	  1, "", SAME("blast6out", "--query", "q.fa"), { { "q.fa", NUC } }, { { "q.fa", NUC } } },
	{ "query_userout_db", { Q, "--query", "q.fa", "--db", "d.fa", "--id", "0.9", "--userout", "d.fa",
	  "--userfields", "query+target" }, 1, "", SAME("userout", "--db", "d.fa"),
	  { { "d.fa", NUC } }, { { "q.fa", NUC }, { "d.fa", NUC } } },
	{ "cluster_px", { Q, "--cluster", "c.fa", "--id", "0.97", "--px", "c.fa" }, 1, "",
	  SAME("px", "--cluster", "c.fa"), { { "c.fa", NUC } }, { { "c.fa", NUC } } },
	{ "cluster_seedsout_other_path", { Q, "--cluster", "c.fa", "--id", "0.97", "--seedsout", "./c.fa" },
	  1, "", SAME("seedsout", "--cluster", "./c.fa"), { { "c.fa", NUC } }, { { "c.fa", NUC } } },
	{ "segmask_output", { Q, "--segmask", "s.fa", "--output", "s.fa" }, 1, "",
	  SAME("output", "--segmask", "s.fa"), { { "s.fa", PROT } }, { { "s.fa", PROT } } },
	{ "sort_output", { Q, "--sort", "s.fa", "--output", "s.fa" }, 1, "",
	  SAME("output", "--sort", "s.fa"), { { "s.fa", NUC } }, { { "s.fa", NUC } } },
	{ "sortsize_output", { Q, "--sortsize", "s.fa", "--output", "s.fa" }, 1, "",
	  SAME("output", "--sortsize", "s.fa"), { { "s.fa", NUC } }, { { "s.fa", NUC } } },
	{ "mergesort_output", { Q, "--mergesort", "s.fa", "--output", "s.fa" }, 1, "",
	  SAME("output", "--mergesort", "s.fa"), { { "s.fa", NUC } }, { { "s.fa", NUC } } },
	{ "makewdb_output", { Q, "--makewdb", "s.fa", "--output", "s.fa" }, 1, "",
	  SAME("output", "--makewdb", "s.fa"), { { "s.fa", NUC } }, { { "s.fa", NUC } } },
	{ "makezdb_output", { Q, "--makezdb", "s.fa", "--output", "s.fa" }, 1, "",
	  SAME("output", "--makezdb", "s.fa"), { { "s.fa", PROT } }, { { "s.fa", PROT } } },
	{ "findorfs_output", { Q, "--findorfs", "s.fa", "--output", "s.fa" }, 1, "",
	  SAME("output", "--findorfs", "s.fa"), { { "s.fa", NUC } }, { { "s.fa", NUC } } },
	{ "staralign_output", { Q, "--staralign", "s.fa", "--output", "s.fa" }, 1, "",
	  SAME("output", "--staralign", "s.fa"), { { "s.fa", NUC } }, { { "s.fa", NUC } } },
	{ "px2clstr_output", { Q, "--px2clstr", "a.px", "--output", "a.px" }, 1, "",
	  SAME("output", "--px2clstr", "a.px"), { { "a.px", "x\n" } }, { { "a.px", "x\n" } } },
	{ "px2fasta_input", { Q, "--px2fasta", "a.px", "--input", "s.fa", "--output", "s.fa" }, 1, "",
	  SAME("output", "--input", "s.fa"), { { "s.fa", NUC } }, { { "s.fa", NUC } } },
	{ "lamell_hireout", { Q, "--lamell", "s.fa", "--hireout", "s.fa" }, 1, "",
	  SAME("hireout", "--lamell", "s.fa"), { { "s.fa", NUC } }, { { "s.fa", NUC } } },
	// (A FASTQ file starts with '@', which names an expected file here: see the
	// shell test for its content afterwards.)
	{ "fastq2fasta_output", { Q, "--fastq2fasta", "r.fq", "--output", "r.fq" }, 1, "",
	  SAME("output", "--fastq2fasta", "r.fq"), { }, { { "r.fq", "@r\nACGT\n+\nIIII\n" } } },
	{ "tandra_chimeras", { Q, "--tandra", "s.fa", "--chimeras", "s.fa" }, 1, "",
	  SAME("chimeras", "--tandra", "s.fa"), { { "s.fa", NUC } }, { { "s.fa", NUC } } },
	{ "tandrape_pepairs", { Q, "--tandrape1", "a.fa", "--tandrape2", "b.fa", "--db", "d.fa",
	  "--pepairs", "b.fa" }, 1, "", SAME("pepairs", "--tandrape2", "b.fa"), { { "b.fa", NUC } },
	  { { "b.fa", NUC } } },
	{ "primercut_output", { Q, "--primercut", "p.txt", "--input", "s.fa", "--output", "s.fa" }, 1, "",
	  SAME("output", "--input", "s.fa"), { { "s.fa", NUC } }, { { "s.fa", NUC } } },
	{ "taxtreed_nodes", { Q, "--taxtreed", "t.txt", "--input", "s.fa", "--output", "o.txt",
	  "--nodes", "t.txt" }, 1, "", SAME("nodes", "--taxtreed", "t.txt"), { { "t.txt", "x\n" } },
	  { { "t.txt", "x\n" } } },
	{ "log_is_input", { Q, "--sort", "s.fa", "--output", "o.fa", "--log", "s.fa" }, 1, "",
	  SAME("log", "--sort", "s.fa"), { { "s.fa", NUC }, { "o.fa", ABSENT } }, { { "s.fa", NUC } } },
	{ "matrix_is_output", { Q, "--query", "s.fa", "--db", "s.fa", "--id", "0.5", "--matrix", "m.txt",
	  "--blast6out", "m.txt" }, 1, "", SAME("blast6out", "--matrix", "m.txt"),
	  { { "m.txt", "x\n" } }, { { "s.fa", PROT }, { "m.txt", "x\n" } } },
	{ "argument_file", { Q, "file:", "args.txt" }, 1, "", "\n\n{BIN} --quiet file: args.txt --sort s.fa "
	  "--output args.txt\n\n---Fatal error---\n--output and file: name the same file args.txt: the "
	  "output would overwrite the input\n",
	  { { "args.txt", "--sort s.fa --output args.txt\n" } },
	  { { "args.txt", "--sort s.fa --output args.txt\n" }, { "s.fa", NUC } } },
	// Devices are no files to lose: /dev/null takes any output.
	{ "dev_null_output", { Q, "--sort", "s.fa", "--output", "/dev/null", "--log", "/dev/null" }, 0, "",
	  "", { { "s.fa", NUC } }, { { "s.fa", NUC } } },

	// Option values: a float must be one number, an unsigned must not be negative or
	// above 32 bits; digits followed by text still set the number.
	{ "id_word", { Q, "--sort", "s.fa", "--output", "o.fa", "--id", "abc" }, 1, "", BADVAL("abc", "id"),
	  { { "o.fa", ABSENT } } },
	{ "id_trailing", { Q, "--sort", "s.fa", "--output", "o.fa", "--id", "0.97abc" }, 1, "",
	  BADVAL("0.97abc", "id") },
	{ "id_empty", { Q, "--sort", "s.fa", "--output", "o.fa", "--id", "" }, 1, "", BADVAL("", "id") },
	{ "maxaccepts_negative", { Q, "--sort", "s.fa", "--output", "o.fa", "--maxaccepts", "-1" }, 1, "",
	  BADVAL("-1", "maxaccepts") },
	{ "maxaccepts_33_bits", { Q, "--sort", "s.fa", "--output", "o.fa", "--maxaccepts", "4294967296" },
	  1, "", BADVAL("4294967296", "maxaccepts") },
	{ "maxaccepts_trailing_letter", { Q, "--sort", "s.fa", "--output", "o.fa", "--maxaccepts", "4x" }, 0, "", "", { { "o.fa", "@misuse/sorted.fa" } },
	  { { "s.fa", NUC } } },

	// Word index: past 32-bit word codes.
	{ "w_too_large", { Q, "--cluster", "s.fa", "--id", "0.9", "--w", "16", "--px", "o.px" }, 1, "",
	  "!die:--w 16 is too large for the word index, maximum 15 for nucleotides",
	  { { "s.fa", NUC } }, { { "s.fa", NUC } } },

	// A matrix entry that float sums would swamp.
	{ "matrix_entry_3e9", { Q, "--query", "s.fa", "--db", "s.fa", "--id", "0.5", "--matrix", "m.txt",
	  "--blast6out", "o.b6" }, 1, "",
	  "!die:ReadSubstMx(m.txt), score 3e9 of row A column A out of range -10000 to +10000 in m.txt",
	  { { "m.txt", "   A R\nA 3e9 -1\nR -1 5\n" } },
	  { { "s.fa", PROT }, { "m.txt", "   A R\nA 3e9 -1\nR -1 5\n" } } },

	// Inputs that are no FASTA files.
	{ "directory_input", { Q, "--sort", "{TMP}", "--output", "o.fa" }, 1, "",
	  "!die:Cannot open {TMP}, is a directory" },
	{ "gzip_input", { Q, "--sort", "z.fa", "--output", "o.fa" }, 1, "",
	  "!die:Input is not FASTA file\nz.fa is compressed (gzip); decompress it first",
	  { { "z.fa", "\x1f\x8b\x08\x00rest" } }, { { "z.fa", "\x1f\x8b\x08\x00rest" } } },
	{ "empty_db", { Q, "--query", "s.fa", "--db", "e.fa", "--id", "0.9", "--blast6out", "o.b6" }, 1, "",
	  "!die:Database e.fa contains no sequences", { { "o.b6", ABSENT } },
	  { { "s.fa", NUC }, { "e.fa", "" } } },

	// User fields checked before the first output.
	{ "userfields_no_value", { Q, "--query", "s.fa", "--db", "s.fa", "--id", "0.9", "--userout", "u.txt",
	  "--userfields", "query+ins" }, 1, "",
	  "!die:Invalid user field name 'ins'\nUser field 'ins' has no value in this version; valid names are: "
	  VALID_FIELDS, { { "u.txt", ABSENT } }, { { "s.fa", NUC } } },
	{ "userfields_unknown", { Q, "--query", "s.fa", "--db", "s.fa", "--id", "0.9", "--userout", "u.txt",
	  "--userfields", "query+idd" }, 1, "",
	  "!die:Invalid user field name 'idd'\nValid names are: " VALID_FIELDS, { { "u.txt", ABSENT } },
	  { { "s.fa", NUC } } },

	// Several seeds of one read extend to the same local alignment: one line.
	{ "local_hit_once", { Q, "--query", "{DATA}/misuse/dup_query.fa", "--db", "{DATA}/misuse/dup_target.fa",
	  "--evalue", "1e-5", "--blast6out", "o.b6" }, 0, "", "", { { "o.b6", "@misuse/dup.b6" } } },
};

INSTANTIATE_TEST_SUITE_P(Misuse, MisuseCmdTest, ::testing::ValuesIn(g_MisuseCases), CaseName);

class MisuseShellTest : public cmdtest::CmdTest
{
protected:
	// Runs a shell command in {TMP}; returns its exit status and standard error.
	int Shell(const std::string &Cmd, std::string &Err) const
	{
		std::string Full = "cd '" + m_Dir + "' && " + Subst(Cmd) + " 2> err.txt";
		int rc = system(Full.c_str());
		Err = ReadFile(m_Dir + "/err.txt");
		return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
	}
};

TEST_F(MisuseShellTest, StandardOutputOnFullDevice)
{
	for (const char *Opt : { "--version", "--help", "--compilerinfo" })
	{
		std::string Err;
		EXPECT_EQ(Shell(std::string("{BIN} ") + Opt + " > /dev/full", Err), 1) << Opt;
		EXPECT_NE(Err.find("\n---Fatal error---\nWriting standard output failed: No space left on device\n"),
		  std::string::npos) << Opt << ": " << Err;
	}
}

TEST_F(MisuseShellTest, FastqInputKept)
{
	const std::string Fastq = "@r\nACGTACGTAC\n+\nIIIIIIIIII\n";
	WriteFile(m_Dir + "/r.fq", Fastq);
	std::string Err;
	EXPECT_EQ(Shell("{BIN} --quiet --fastq2fasta r.fq --output r.fq", Err), 1);
	EXPECT_NE(Err.find("--output and --fastq2fasta name the same file r.fq"), std::string::npos) << Err;
	EXPECT_EQ(ReadFile(m_Dir + "/r.fq"), Fastq);
}

// An input that is a pipe cannot be sized or read again: the run ends with what the
// file is and why it cannot serve, and nothing else, whichever reader meets it first.
TEST_F(MisuseShellTest, InputPipeRefused)
{
	WriteFile(m_Dir + "/s.fa", NUC);
	const char *const Cases[] =
	{
		"--sort /dev/stdin --output o.fa",
		"--mergesort /dev/stdin --output o.fa",
		"--cluster /dev/stdin --id 0.9 --px o.px",
		"--cluster s.fa --db /dev/stdin --id 0.9 --px o.px",
		"--makewdb /dev/stdin --output o.wdb",
	};
	for (const char *Args : Cases)
	{
		SCOPED_TRACE(Args);
		std::string Err;
		EXPECT_EQ(Shell(std::string("cat s.fa | {BIN} --quiet ") + Args, Err), 1);
		EXPECT_EQ(Err, Subst(std::string("\n\n{BIN} --quiet ") + Args + "\n\n---Fatal error---\n"
		  "/dev/stdin is not a regular file (a pipe or terminal?): it must be a file that can be "
		  "read from any position\n"));
	}
}

TEST_F(MisuseShellTest, LogOnFullDevice)
{
	WriteFile(m_Dir + "/s.fa", NUC);
	std::string Err;
	EXPECT_EQ(Shell("{BIN} --quiet --sort s.fa --output o.fa --log /dev/full", Err), 1);
	EXPECT_NE(Err.find("\n---Fatal error---\nfclose("), std::string::npos) << Err;
	EXPECT_NE(Err.find(")=-1\nWriting /dev/full failed: No space left on device\n"), std::string::npos)
	  << Err;
	EXPECT_EQ(ReadFile(m_Dir + "/s.fa"), NUC);

	// --wdbstats writes only to the log.
	ASSERT_EQ(Shell("{BIN} --quiet --makewdb s.fa --output s.wdb", Err), 0) << Err;
	EXPECT_EQ(Shell("{BIN} --quiet --wdbstats s.wdb --log /dev/full", Err), 1);
	EXPECT_NE(Err.find("Writing /dev/full failed: No space left on device\n"), std::string::npos) << Err;
}

static double AvailableMemBytes()
{
	std::ifstream f("/proc/meminfo");
	std::string Name;
	double kB = 0;
	std::string Unit;
	while (f >> Name >> kB >> Unit)
		if (Name == "MemAvailable:")
			return kB*1024;
	return 0;
}

TEST_F(MisuseShellTest, WordIndexTooLargeForMemory)
{
	// 20^7 words of 21 bytes of tables each.
	const double Need = 26880000000.0;
	const double Avail = AvailableMemBytes();
	if (Avail == 0 || Avail >= Need)
		GTEST_SKIP() << "this machine could hold the index";
	WriteFile(m_Dir + "/p.fa", PROT);
	std::string Err;
	EXPECT_EQ(Shell("{BIN} --quiet --cluster p.fa --id 0.9 --w 7 --px o.px", Err), 1);
	EXPECT_NE(Err.find("\n---Fatal error---\n--w 7 needs a word index of 26880000000 bytes (27Gb) for "
	  "amino acids, more than the "), std::string::npos) << Err;
	EXPECT_EQ(ReadFile(m_Dir + "/p.fa"), PROT);
}

TEST_F(MisuseShellTest, NoDuplicateLocalHitsOfReads)
{
	std::string Err;
	ASSERT_EQ(Shell("{BIN} --quiet --query {DATA}/misuse/reads.fa --db {DATA}/misuse/genes.fa "
	  "--id 0.9 --local --maxaccepts 0 --maxrejects 0 --blast6out o.b6", Err), 0) << Err;
	std::ifstream f(m_Dir + "/o.b6");
	std::set<std::string> Seen;
	std::string Line;
	unsigned n = 0;
	while (std::getline(f, Line))
	{
		++n;
		EXPECT_TRUE(Seen.insert(Line).second) << "written twice: " << Line;
	}
	EXPECT_GT(n, 100u);
}

} // namespace
