// Outputs that the output options alone do not name: files listed inside the
// --fastq2fastap list, the files that a prefix option makes (--seeds, --clumpfasta)
// and the clump files that --mergeclumps reads, an option that names an input for one
// command only (--ids of --pdb40id), and the log. None may overwrite an input: each
// run below ends with status 1 and the message of the option check, and every input
// is the same, byte for byte, afterwards. Nor may two outputs of one run be one file
// (option files, the files of a prefix, the log), while devices and pipes take any
// number of them. Prefixes and output directories in which nothing can be created are
// refused before any input is read. Also the --mergesort refusal of a compressed
// input, its temporary files after an interrupt, and outputs whose reader goes away
// early.

#include "cmd_table.h"
#include "seqgen.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{

using namespace cmdtest;

class OutputsCmdTest : public cmdtest::CmdTest {};

TEST_P(OutputsCmdTest, Run)
{
	RunCase(GetParam());
}

#define Q "--quiet"
#define SAME(Out, In, File) "!die:" Out " and " In " name the same file " File \
	": the output would overwrite the input"
#define SAMEOUT(Out1, Out2, File) "!die:" Out1 " and " Out2 " name the same file " File \
	": one output would overwrite the other"

std::string DataFile(const char *Name)
{
	return ReadFile(std::string(TEST_DATA_DIR) + "/" + Name);
}

// Pair files, level-clustering input (sorted by length), clump inputs and aligned
// clumps, and the --pdb40id files; see the READMEs of their folders.
const std::string g_Fq1 = DataFile("reads/pairs_1.fq");
const std::string g_Fq2 = DataFile("reads/pairs_2.fq");
const std::string g_Nest = DataFile("lamell/nest.fa");
const std::string g_ClumpSeqs = DataFile("clump/seqs.fa");
const std::string g_InsMaster = DataFile("mergeclumps/ins.master");
const std::string g_InsClump0 = DataFile("mergeclumps/ins.clump.0");
const std::string g_InsClump1 = DataFile("mergeclumps/ins.clump.1");
const std::string g_IdHits = DataFile("reads2/id_hits.b6");
const std::string g_IdLabels = DataFile("reads2/labels_id.txt");
const std::string g_Ids = DataFile("reads2/ids.txt");

#define LIST "a_1.fq\ta_2.fq\n"
#define LIST2 "# run 2\n\nb_1.fq\tb_2.fq\na_1.fq\ta_2.fq\n"
#define LEVELS "{DATA}/clump/levels.txt"

const CmdCase g_OutputCases[] =
{
	// Files of the --fastq2fastap list, on any line, by any path, the log included.
	{ "f2fp_output_listed", { Q, "--fastq2fastap", "list.txt", "--output", "a_1.fq" }, 1, "",
	  SAME("--output", "--fastq2fastap list list.txt", "a_1.fq"),
	  { { "a_1.fq", "@reads/pairs_1.fq" }, { "a_2.fq", "@reads/pairs_2.fq" }, { "list.txt", LIST } },
	  { { "list.txt", LIST }, { "a_1.fq", g_Fq1 }, { "a_2.fq", g_Fq2 } } },
	{ "f2fp_output2_listed_other_path", { Q, "--fastq2fastap", "list.txt", "--output2", "./a_2.fq" }, 1, "",
	  SAME("--output2", "--fastq2fastap list list.txt", "./a_2.fq"),
	  { { "a_1.fq", "@reads/pairs_1.fq" }, { "a_2.fq", "@reads/pairs_2.fq" } },
	  { { "list.txt", LIST }, { "a_1.fq", g_Fq1 }, { "a_2.fq", g_Fq2 } } },
	{ "f2fp_output1_second_line", { Q, "--fastq2fastap", "list.txt", "--output1", "a_1.fq" }, 1, "",
	  SAME("--output1", "--fastq2fastap list list.txt", "a_1.fq"),
	  { { "a_1.fq", "@reads/pairs_1.fq" }, { "b_1.fq", "@reads/pairs_1.fq" }, { "list.txt", LIST2 } },
	  { { "list.txt", LIST2 }, { "a_1.fq", g_Fq1 }, { "a_2.fq", g_Fq2 }, { "b_1.fq", g_Fq1 },
	    { "b_2.fq", g_Fq2 } } },
	{ "f2fp_log_listed", { Q, "--fastq2fastap", "list.txt", "--output", "m.fa", "--log", "a_2.fq" }, 1, "",
	  SAME("--log", "--fastq2fastap list list.txt", "a_2.fq"),
	  { { "a_2.fq", "@reads/pairs_2.fq" }, { "m.fa", ABSENT } },
	  { { "list.txt", LIST }, { "a_1.fq", g_Fq1 }, { "a_2.fq", g_Fq2 } } },

	// --seeds: the level files, known from --ids before the run.
	{ "lamell_seeds_own_input", { Q, "--lamell", "seeds.99", "--ids", "99", "--seeds", "seeds" }, 1, "",
	  SAME("--seeds", "--lamell", "seeds.99"), { { "seeds.99", "@lamell/nest.fa" } },
	  { { "seeds.99", g_Nest } } },
	{ "lamell_seeds_last_level", { Q, "--lamell", "s.90", "--ids", "97,90,99", "--seeds", "s",
	  "--hireout", "h.txt" }, 1, "", SAME("--seeds", "--lamell", "s.90"),
	  { { "s.90", "@lamell/nest.fa" }, { "s.99", ABSENT }, { "h.txt", ABSENT } },
	  { { "s.90", g_Nest } } },

	// --clumpfasta: the master file is known before the run; the clump files once the
	// clumps are made, and then none is written, nor --clumpout, until all are checked.
	{ "clump_master_is_input", { Q, "--clump", LEVELS, "--clump2fasta", "x", "--input", "master",
	  "--clumpfasta", "./", "--minlen", "1" }, 1, "", SAME("--clumpfasta", "--input", "./master"),
	  { { "master", "@clump/seqs.fa" } }, { { "master", g_ClumpSeqs } } },
	{ "clump_clump_file_is_input", { Q, "--clump", LEVELS, "--clump2fasta", "x", "--input", "k.clump.1",
	  "--clumpfasta", "k.", "--maxclump", "3", "--clumpout", "c.txt", "--minlen", "1" }, 1, "",
	  SAME("--clumpfasta", "--input", "k.clump.1"),
	  { { "k.clump.1", "@clump/seqs.fa" }, { "k.master", ABSENT }, { "k.clump.0", ABSENT },
	    { "c.txt", ABSENT } },
	  { { "k.clump.1", g_ClumpSeqs } } },
	// Two clumps: a file named as a third would be is no output of this run.
	{ "clump_file_beyond_clump_count", { Q, "--clump", LEVELS, "--clump2fasta", "x", "--input", "k.clump.2",
	  "--clumpfasta", "k.", "--maxclump", "3", "--minlen", "1" }, 0, "", "",
	  { { "k.clump.2", "@clump/seqs.fa" }, { "k.master", "@clump/cf3.master" },
	    { "k.clump.0", "@clump/cf3.clump.0" }, { "k.clump.1", "@clump/cf3.clump.1" } },
	  { { "k.clump.2", g_ClumpSeqs } } },
	{ "lamell_clump_file_is_input", { Q, "--lamell", "k.clump.0", "--ids", "97,90,99", "--maxclump", "3",
	  "--clumpfasta", "k." }, 1, "", SAME("--clumpfasta", "--lamell", "k.clump.0"),
	  { { "k.clump.0", "@lamell/nest.fa" }, { "k.master", ABSENT } }, { { "k.clump.0", g_Nest } } },

	// --mergeclumps reads the master and every clump file of its prefix.
	{ "mergeclumps_output_master", { Q, "--mergeclumps", "k.", "--output", "k.master", "--minlen", "1" }, 1, "",
	  SAME("--output", "--mergeclumps", "k.master"),
	  { { "k.master", "@mergeclumps/ins.master" }, { "k.clump.0", "@mergeclumps/ins.clump.0" },
	    { "k.clump.1", "@mergeclumps/ins.clump.1" } },
	  { { "k.master", g_InsMaster }, { "k.clump.0", g_InsClump0 }, { "k.clump.1", g_InsClump1 } } },
	{ "mergeclumps_output_clump", { Q, "--mergeclumps", "k.", "--output", "./k.clump.1", "--minlen", "1" }, 1, "",
	  SAME("--output", "--mergeclumps", "./k.clump.1"),
	  { { "k.master", "@mergeclumps/ins.master" }, { "k.clump.0", "@mergeclumps/ins.clump.0" },
	    { "k.clump.1", "@mergeclumps/ins.clump.1" } },
	  { { "k.master", g_InsMaster }, { "k.clump.0", g_InsClump0 }, { "k.clump.1", g_InsClump1 } } },
	{ "mergeclumps_log_clump", { Q, "--mergeclumps", "k.", "--output", "o.fa", "--log", "k.clump.0",
	  "--minlen", "1" }, 1, "", SAME("--log", "--mergeclumps", "k.clump.0"),
	  { { "k.clump.0", "@mergeclumps/ins.clump.0" }, { "o.fa", ABSENT } },
	  { { "k.master", g_InsMaster }, { "k.clump.0", g_InsClump0 }, { "k.clump.1", g_InsClump1 } } },

	// --ids is a file of --pdb40id (and a number list elsewhere).
	{ "pdb40id_log_ids", { Q, "--pdb40id", "h.b6", "--labels", "l.txt", "--ids", "ids.txt", "--log", "ids.txt" },
	  1, "", SAME("--log", "--ids", "ids.txt"),
	  { { "ids.txt", "@reads2/ids.txt" }, { "h.b6", "@reads2/id_hits.b6" }, { "l.txt", "@reads2/labels_id.txt" } },
	  { { "h.b6", g_IdHits }, { "l.txt", g_IdLabels }, { "ids.txt", g_Ids } } },

	// Two outputs of one run naming one file, by option, by the file of a prefix known
	// from the options, and the log: refused before anything is created (the input is
	// missing where that would be the next message). A file that exists keeps its bytes.
	{ "cluster_px_blast6out", { Q, "--cluster", "c.fa", "--id", "0.97", "--px", "o.px", "--blast6out",
	  "o.px" }, 1, "", SAMEOUT("--px", "--blast6out", "o.px"), { { "o.px", ABSENT } },
	  { { "c.fa", g_Nest } } },
	{ "output_other_path_not_yet_made", { Q, "--sort", "nosuch.fa", "--output", "o.fa", "--log", "./o.fa" },
	  1, "", SAMEOUT("--log", "--output", "./o.fa"), { { "o.fa", ABSENT } } },
	{ "output_exists_other_path", { Q, "--sort", "nosuch.fa", "--output", "o.fa", "--consout",
	  "{TMP}/o.fa" }, 1, "", SAMEOUT("--output", "--consout", "o.fa"), { { "o.fa", "old\n" } },
	  { { "o.fa", "old\n" } } },
	{ "lamell_log_is_seeds", { Q, "--lamell", "s.fa", "--ids", "99", "--seeds", "s", "--hireout", "h.txt",
	  "--log", "s.99" }, 1, "", SAMEOUT("--log", "--seeds", "s.99"),
	  { { "s.99", ABSENT }, { "h.txt", ABSENT } }, { { "s.fa", g_Nest } } },
	{ "lamell_hireout_is_seeds_last_level", { Q, "--lamell", "nosuch.fa", "--ids", "97,90,99", "--seeds", "s",
	  "--hireout", "s.90" }, 1, "", SAMEOUT("--hireout", "--seeds", "s.90"), { { "s.90", ABSENT } } },
	{ "lamell_hireout_is_clump_master", { Q, "--lamell", "nosuch.fa", "--clumpfasta", "k.", "--hireout",
	  "k.master" }, 1, "", SAMEOUT("--hireout", "--clumpfasta", "k.master"), { { "k.master", ABSENT } } },
	{ "clump_clumpout_is_master", { Q, "--clump", "nosuch.txt", "--clump2fasta", "x", "--input", "s.fa",
	  "--clumpfasta", "k.", "--clumpout", "k.master" }, 1, "",
	  SAMEOUT("--clumpout", "--clumpfasta", "k.master"), { { "k.master", ABSENT } } },
	// The splits' names carry the run's tag: an output of an untagged split's name is
	// no split of this run, and the missing input is what is refused.
	{ "mergesort_output_is_untagged_split", { Q, "--mergesort", "nosuch.fa", "--output", "split.0.tmp" }, 1, "",
	  "!die:Cannot open nosuch.fa, errno=2 No such file or directory", { { "split.0.tmp", ABSENT } } },
	// The clump files, once the clumps are known: none is written, nor --clumpout.
	{ "clump_clumpout_is_clump_file", { Q, "--clump", LEVELS, "--clump2fasta", "x", "--input",
	  "{DATA}/clump/seqs.fa", "--clumpfasta", "k.", "--maxclump", "3", "--clumpout", "k.clump.1",
	  "--minlen", "1" }, 1, "", SAMEOUT("--clumpfasta", "--clumpout", "k.clump.1"),
	  { { "k.clump.1", ABSENT }, { "k.master", ABSENT }, { "k.clump.0", ABSENT } } },
	// --lamell has written its level file by then, but a failed run replaces no file.
	{ "lamell_hireout_is_clump_file", { Q, "--lamell", "s.fa", "--ids", "97,90,99", "--maxclump", "3",
	  "--clumpfasta", "k.", "--hireout", "k.clump.0" }, 1, "",
	  SAMEOUT("--clumpfasta", "--hireout", "k.clump.0"),
	  { { "k.clump.0", ABSENT }, { "k.master", ABSENT }, { "k.clump.1", ABSENT } },
	  { { "s.fa", g_Nest } } },
	// Standard output is a regular file here: every output opened on it starts it anew.
	{ "two_outputs_on_stdout_file", { Q, "--sort", "s.fa", "--output", "/dev/stdout", "--log", "/dev/stdout" },
	  1, "", SAMEOUT("--log", "--output", "/dev/stdout"), {}, { { "s.fa", g_Nest } } },
	// Not refused: devices take any number of outputs, and the levels of one whole
	// percentage write one --seeds file in turn (.97 here, the later level last).
	{ "cluster_outputs_dev_null", { Q, "--cluster", "c.fa", "--id", "0.97", "--px", "/dev/null",
	  "--blast6out", "/dev/null", "--log", "/dev/null" }, 0, "", "", {}, { { "c.fa", g_Nest } } },
	{ "lamell_seeds_levels_one_name", { Q, "--lamell", "s.fa", "--ids", "97.4,97.2", "--seeds", "s" }, 0, "",
	  "", { { "s.97", "@lamell/seeds.97" } }, { { "s.fa", g_Nest } } },

	// Prefixes and output directories in which nothing can be made: refused before the
	// input is read (here it is missing, which would be the first message otherwise).
	{ "clumpfasta_dir_missing", { Q, "--lamell", "nosuch.fa", "--clumpfasta", "c/" }, 1, "",
	  "!die:Cannot create c/master, errno=2 No such file or directory" },
	{ "seeds_dir_missing", { Q, "--lamell", "nosuch.fa", "--seeds", "out/s" }, 1, "",
	  "!die:Cannot create out/s.99, errno=2 No such file or directory" },
	{ "clumpfasta_dir_is_file", { Q, "--clump", "nosuch.txt", "--clump2fasta", "x", "--input", "s.fa",
	  "--clumpfasta", "f.txt/c." }, 1, "", "!die:Cannot create f.txt/c.master, errno=20 Not a directory",
	  { { "f.txt", "x\n" } }, { { "f.txt", "x\n" } } },
	{ "hireout_dir_missing", { Q, "--lamell", "nosuch.fa", "--hireout", "out/h.txt" }, 1, "",
	  "!die:Cannot create out/h.txt, errno=2 No such file or directory" },
	// The split's name holds the run's tag; MergeSortCmdRun.TmpdirMissing checks the
	// message.
	{ "tmpdir_missing_before_input", { Q, "--mergesort", "nosuch.fa", "--output", "o.fa", "--tmpdir", "nodir" }, 1, "",
	  nullptr, { { "o.fa", ABSENT } } },
	{ "output_is_directory", { Q, "--sort", "nosuch.fa", "--output", "{TMP}" }, 1, "",
	  "!die:Cannot create {TMP}, errno=21 Is a directory" },

	// A compressed input is named, not the first split made of it.
	{ "mergesort_gzip", { Q, "--mergesort", "s.fa.gz", "--output", "o.fa" }, 1, "",
	  "!die:Input is not FASTA file\ns.fa.gz is compressed (gzip); decompress it first",
	  { { "split.*.tmp", ABSENT }, { "split_sorted.*.tmp", ABSENT }, { "o.fa", ABSENT },
	  { "s.fa.gz", "\x1f\x8b\x08" } },
	  { { "s.fa.gz", "\x1f\x8b\x08" } } },

	// A refused or failed run replaces no file and leaves no new one: the cluster
	// records of a run whose input turns out not to be sorted (the hit file too), and
	// the hit file of a refused --slots.
	{ "failed_cluster_keeps_old_outputs", { Q, "--cluster", "u.fa", "--id", "0.97", "--px", "old.px",
	  "--blast6out", "new.b6" }, 1, "",
	  "!die:Input not sorted by length, use --usersort if sorted some other way",
	  { { "old.px", "old records\n" }, { "new.b6", ABSENT } },
	  { { "old.px", "old records\n" }, { "u.fa", ">a\n" + std::string(40, 'A') + "\n>b\n" +
	    std::string(60, 'C') + "\n" } } },
	{ "refused_slots_makes_no_output", { Q, "--query", "q.fa", "--wdb", "{DATA}/wdb/small.wdb", "--slots", "5",
	  "--id", "0.9", "--blast6out", "o.b6" }, 1, "",
	  "!die:--slots cannot be used with --wdb {DATA}/wdb/small.wdb, a .wdb index is not hashed",
	  { { "o.b6", ABSENT } }, { { "q.fa", ">q\nACGTACGTACGTACGTACGTACGTACGTACGTACGT\n" } } },
};

INSTANTIATE_TEST_SUITE_P(Outputs, OutputsCmdTest, ::testing::ValuesIn(g_OutputCases), CaseName);

class OutputsShellTest : public cmdtest::CmdTest
{
protected:
	std::vector<std::string> TempFiles() const { return TempNames(m_Dir); }

	// Writes s.fa and returns it sorted by a run to a file, o.fa.
	std::string SortedNest() const
	{
		WriteFile(m_Dir + "/s.fa", g_Nest);
		RunResult Ref = Run({ Q, "--sort", "s.fa", "--output", "o.fa" });
		EXPECT_EQ(Ref.Status, 0) << Ref.Err;
		return ReadFile(m_Dir + "/o.fa");
	}

	void RemoveTempFiles() const
	{
		for (const std::string &Name : TempFiles())
			unlink((m_Dir + "/" + Name).c_str());
	}
};

// A directory that exists but cannot be written: only a user other than root is
// refused by it.
TEST_F(OutputsShellTest, PrefixDirectoryNotWritable)
{
	if (geteuid() == 0)
		GTEST_SKIP() << "root writes into any directory";
	const std::string Dir = m_Dir + "/ro";
	ASSERT_EQ(mkdir(Dir.c_str(), 0555), 0);
	WriteFile(m_Dir + "/in.fa", g_Nest);
	RunResult r = Run({ Q, "--lamell", "in.fa", "--clumpfasta", "ro/c." });
	chmod(Dir.c_str(), 0755);
	EXPECT_EQ(r.Status, 1);
	EXPECT_NE(r.Err.find("\n---Fatal error---\nCannot create ro/c.master, errno=13 Permission denied\n"),
	  std::string::npos) << r.Err;
}

// Two outputs on one pipe would mix their blocks in it, so they are refused as for a
// regular file, before anything is written; one output there arrives whole, beside a
// log that is a file.
TEST_F(OutputsShellTest, TwoOutputsOnStdoutPipe)
{
	const std::string Sorted = SortedNest();
	ASSERT_FALSE(Sorted.empty());

	auto ThroughPipe = [this](const std::string &Args, std::string &Out)
	  {
		const std::string Cmd = "cd '" + m_Dir + "' && '" VEXOR_BIN "' --quiet --sort s.fa " + Args +
		  " 2>err.txt";
		FILE *p = popen(Cmd.c_str(), "r");
		EXPECT_NE(p, nullptr);
		if (p == nullptr)
			return -1;
		Out.clear();
		char Buffer[4096];
		size_t n;
		while ((n = fread(Buffer, 1, sizeof(Buffer), p)) > 0)
			Out.append(Buffer, n);
		const int Rc = pclose(p);
		return WIFEXITED(Rc) ? WEXITSTATUS(Rc) : -1;
	  };

	std::string Out;
	EXPECT_EQ(ThroughPipe("--output /dev/stdout --log /dev/stdout", Out), 1);
	EXPECT_EQ(Out, "");
	EXPECT_NE(ReadFile(m_Dir + "/err.txt").find("\n---Fatal error---\n--log and --output name the "
	  "same file /dev/stdout: one output would overwrite the other\n"), std::string::npos)
	  << ReadFile(m_Dir + "/err.txt");

	EXPECT_EQ(ThroughPipe("--output /dev/stdout --log l.txt", Out), 0) << ReadFile(m_Dir + "/err.txt");
	EXPECT_EQ(ReadFile(m_Dir + "/err.txt"), "");
	EXPECT_EQ(Out, Sorted);
	EXPECT_NE(ReadFile(m_Dir + "/l.txt").find("--sort s.fa"), std::string::npos);
}

// A sort stopped by SIGINT, SIGTERM or SIGHUP leaves none of its temporary files and
// ends as the signal ends a process. The output is a FIFO that nothing reads, so the
// run cannot end by itself once it merges (it waits to open it): SIGINT comes at its
// first temporary file, SIGTERM and SIGHUP once the sorted splits alone are left.
TEST_F(OutputsShellTest, InterruptRemovesTemporaryFiles)
{
	const std::string Text = RandomFasta(11, 3000000);
	WriteFile(m_Dir + "/in.fa", Text);
	const std::string Fifo = m_Dir + "/out.fifo";
	ASSERT_EQ(mkfifo(Fifo.c_str(), 0644), 0);

	auto Started = [](const std::vector<std::string> &Names) { return !Names.empty(); };
	auto Merging = [](const std::vector<std::string> &Names)
	  {
		for (const std::string &Name : Names)
			if (Name.rfind("split.", 0) == 0)
				return false;
		return !Names.empty();
	  };
	const struct { int Sig; bool (*Ready)(const std::vector<std::string> &); } Stops[] =
	  { { SIGINT, Started }, { SIGTERM, Merging }, { SIGHUP, Merging } };
	for (const auto &Stop : Stops)
	{
		pid_t Pid = fork();
		ASSERT_GE(Pid, 0);
		if (Pid == 0)
		{
			if (chdir(m_Dir.c_str()) != 0)
				_exit(126);
			// A run under nohup would pass SIGHUP on ignored.
			signal(SIGINT, SIG_DFL);
			signal(SIGTERM, SIG_DFL);
			signal(SIGHUP, SIG_DFL);
			execl(VEXOR_BIN, VEXOR_BIN, "--quiet", "--mergesort", "in.fa", "--output", "out.fifo",
			  "--split", "1", (char *) nullptr);
			_exit(127);
		}
		// The loop is bounded only so that a run that fails at once cannot hang the test.
		bool Ready = false;
		for (unsigned Try = 0; Try < 120000 && !Ready; ++Try)
		{
			Ready = Stop.Ready(TempFiles());
			if (!Ready)
				usleep(1000);
		}
		EXPECT_TRUE(Ready) << "signal " << Stop.Sig << ": the run never reached its stop";
		kill(Pid, Stop.Sig);
		int WStatus = 0;
		ASSERT_EQ(waitpid(Pid, &WStatus, 0), Pid);
		EXPECT_TRUE(WIFSIGNALED(WStatus) && WTERMSIG(WStatus) == Stop.Sig) << "signal " << Stop.Sig
		  << ", status " << WStatus;
		EXPECT_EQ(TempFiles(), std::vector<std::string>()) << "signal " << Stop.Sig;
		EXPECT_EQ(ReadFile(m_Dir + "/in.fa"), Text);
	}
}

// An output whose reader reads a little and goes away (as `| head -c 100` does) ends
// the run: killed by SIGPIPE as on any broken pipe, or, where SIGPIPE is ignored, with
// status 1 and the write error naming the output. The output is standard output through
// /dev/stdout, or a FIFO named as the output, and each command writes about a megabyte
// there, far more than a pipe holds. --mergesort leaves no temporary file either way.
// A run that has not ended long after its reader left is taken for hung and killed, so
// that the test fails instead of waiting for ever.
TEST_F(OutputsShellTest, ReaderGoneEndsRun)
{
	WriteFile(m_Dir + "/in.fa", RandomFasta(5, 1000000));
	std::string Fastq;
	{
		std::mt19937 Rng(7);
		for (unsigned i = 0; Fastq.size() < 2000000; ++i)
		{
			std::string Seq;
			for (unsigned j = 0; j < 250; ++j)
				Seq += "ACGT"[Rng()%4];
			Fastq += "@q" + std::to_string(i) + "\n" + Seq + "\n+\n" + std::string(250, 'I') + "\n";
		}
	}
	WriteFile(m_Dir + "/in.fq", Fastq);
	const std::string Fifo = m_Dir + "/out.fifo";
	ASSERT_EQ(mkfifo(Fifo.c_str(), 0644), 0);

	const struct { const char *Name; std::vector<std::string> Args; const char *Output; } Cases[] =
	{
		{ "sort", { "--sort", "in.fa", "--output", "/dev/stdout" }, "/dev/stdout" },
		{ "fastq2fasta", { "--fastq2fasta", "in.fq", "--qual", "0", "--minlen", "1", "--output",
		  "/dev/stdout" }, "/dev/stdout" },
		{ "derep_seedsout", { "--derep_fullseq", "--cluster", "in.fa", "--seedsout", "/dev/stdout" },
		  "/dev/stdout" },
		{ "mergesort", { "--mergesort", "in.fa", "--output", "/dev/stdout", "--split", "1" },
		  "/dev/stdout" },
		{ "sort_fifo", { "--sort", "in.fa", "--output", "out.fifo" }, "out.fifo" },
	};
	const unsigned HUNG_AFTER_SECS = 60;
	for (const auto &c : Cases)
	for (bool IgnorePipe : { false, true })
	{
		const std::string What = std::string(c.Name) + (IgnorePipe ? ", SIGPIPE ignored" : "");
		const bool ToFifo = (std::string(c.Output) == "out.fifo");
		int Pipe[2];
		ASSERT_EQ(pipe(Pipe), 0);
		// Read and write, so that this open does not wait for the writer; the test still
		// reads only.
		const int FifoFd = ToFifo ? open(Fifo.c_str(), O_RDWR) : -1;
		std::vector<std::string> Argv = { VEXOR_BIN, "--quiet" };
		Argv.insert(Argv.end(), c.Args.begin(), c.Args.end());
		std::vector<char *> Words;
		for (const std::string &a : Argv)
			Words.push_back(const_cast<char *>(a.c_str()));
		Words.push_back(nullptr);
		pid_t Pid = fork();
		ASSERT_GE(Pid, 0);
		if (Pid == 0)
		{
			if (chdir(m_Dir.c_str()) != 0)
				_exit(126);
			if (ToFifo)
				close(FifoFd);
			close(Pipe[0]);
			const int ErrFd = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
			if (ErrFd < 0 || dup2(Pipe[1], 1) < 0 || dup2(ErrFd, 2) < 0)
				_exit(126);
			signal(SIGPIPE, IgnorePipe ? SIG_IGN : SIG_DFL);
			execv(Words[0], Words.data());
			_exit(127);
		}
		close(Pipe[1]);
		const int ReadFd = ToFifo ? FifoFd : Pipe[0];

		// The first 100 bytes, then the reader goes away.
		std::string Head;
		while (Head.size() < 100)
		{
			pollfd p = { ReadFd, POLLIN, 0 };
			if (poll(&p, 1, int(HUNG_AFTER_SECS*1000)) <= 0)
				break;
			char Buffer[100];
			const ssize_t n = read(ReadFd, Buffer, 100 - Head.size());
			if (n <= 0)
				break;
			Head.append(Buffer, size_t(n));
		}
		close(Pipe[0]);
		if (ToFifo)
			close(FifoFd);
		EXPECT_EQ(Head.size(), 100u) << What;
		EXPECT_EQ(Head.substr(0, 1), ">") << What;

		int WStatus = 0;
		pid_t Done = 0;
		for (unsigned Tick = 0; Tick < HUNG_AFTER_SECS*100 && Done == 0; ++Tick)
		{
			Done = waitpid(Pid, &WStatus, WNOHANG);
			if (Done == 0)
				usleep(10000);
		}
		if (Done == 0)
		{
			kill(Pid, SIGKILL);
			waitpid(Pid, &WStatus, 0);
			ADD_FAILURE() << What << ": the run did not end after its reader went away";
			RemoveTempFiles();
			continue;
		}
		ASSERT_EQ(Done, Pid) << What;
		const std::string Err = ReadFile(m_Dir + "/.stderr");
		if (IgnorePipe)
		{
			EXPECT_TRUE(WIFEXITED(WStatus) && WEXITSTATUS(WStatus) == 1) << What << ", status "
			  << WStatus << "\n" << Err;
			EXPECT_NE(Err.find(std::string("\nWriting ") + c.Output + " failed: Broken pipe\n"),
			  std::string::npos) << What << "\n" << Err;
		}
		else
			EXPECT_TRUE(WIFSIGNALED(WStatus) && WTERMSIG(WStatus) == SIGPIPE) << What << ", status "
			  << WStatus << "\n" << Err;
		EXPECT_EQ(TempFiles(), std::vector<std::string>()) << What;
		// Files left by a failed case would make the next --mergesort refuse to start.
		RemoveTempFiles();
	}
}


// Outputs named through links: a link to a file not made yet is that file, so naming
// it beside the file is refused before anything is written; a link named alone keeps
// being a link, and its target gets the output.
TEST_F(OutputsShellTest, LinksAreResolvedBeforeComparing)
{
	WriteFile(m_Dir + "/s.fa", g_Nest);
	ASSERT_EQ(symlink("o.px", (m_Dir + "/l.px").c_str()), 0);
	RunResult r = Run({ Q, "--cluster", "s.fa", "--id", "0.97", "--px", "o.px", "--blast6out", "l.px" });
	EXPECT_EQ(r.Status, 1);
	EXPECT_NE(r.Err.find("\n---Fatal error---\n--px and --blast6out name the same file o.px: one output "
	  "would overwrite the other\n"), std::string::npos) << r.Err;
	EXPECT_NE(access((m_Dir + "/o.px").c_str(), F_OK), 0);

	RunResult Ref = Run({ Q, "--cluster", "s.fa", "--id", "0.97", "--blast6out", "ref.b6" });
	ASSERT_EQ(Ref.Status, 0) << Ref.Err;
	r = Run({ Q, "--cluster", "s.fa", "--id", "0.97", "--blast6out", "l.px" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	struct stat st;
	ASSERT_EQ(lstat((m_Dir + "/l.px").c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	EXPECT_EQ(ReadFile(m_Dir + "/o.px"), ReadFile(m_Dir + "/ref.b6"));
	EXPECT_EQ(TempFiles(), std::vector<std::string>());
}

// A run stopped by a signal leaves the file its output would have replaced as it was,
// no temporary file, and a log that ends by naming the signal. The run is held at a
// known point: its hit file is a FIFO that nothing has opened, and the cluster-record
// file (opened before it, as a temporary file) is what the test waits for.
TEST_F(OutputsShellTest, StopSignalKeepsOldOutput)
{
	WriteFile(m_Dir + "/s.fa", g_Nest);
	const std::string Fifo = m_Dir + "/b6.fifo";
	ASSERT_EQ(mkfifo(Fifo.c_str(), 0644), 0);
	const struct { int Sig; const char *Name; } Stops[] = { { SIGINT, "SIGINT" }, { SIGTERM, "SIGTERM" },
	  { SIGQUIT, "SIGQUIT" }, { SIGXCPU, "SIGXCPU" } };
	for (const auto &Stop : Stops)
	{
		WriteFile(m_Dir + "/o.px", "old records\n");
		pid_t Pid = fork();
		ASSERT_GE(Pid, 0);
		if (Pid == 0)
		{
			if (chdir(m_Dir.c_str()) != 0)
				_exit(126);
			// SIGQUIT and SIGXCPU end a process with a core, not wanted here.
			struct rlimit NoCore;
			NoCore.rlim_cur = NoCore.rlim_max = 0;
			setrlimit(RLIMIT_CORE, &NoCore);
			signal(Stop.Sig, SIG_DFL);
			execl(VEXOR_BIN, VEXOR_BIN, "--quiet", "--cluster", "s.fa", "--id", "0.97", "--px", "o.px",
			  "--blast6out", "b6.fifo", "--log", "run.log", (char *) nullptr);
			_exit(127);
		}
		// Bounded only so that a run that fails at once cannot hang the test.
		bool Ready = false;
		for (unsigned Try = 0; Try < 120000 && !Ready; ++Try)
		{
			Ready = HasTempOutputOpen(Pid, m_Dir);
			if (!Ready)
				usleep(1000);
		}
		EXPECT_TRUE(Ready) << Stop.Name << ": the run never created its output";
		kill(Pid, Stop.Sig);
		int WStatus = 0;
		ASSERT_EQ(waitpid(Pid, &WStatus, 0), Pid);
		EXPECT_TRUE(WIFSIGNALED(WStatus) && WTERMSIG(WStatus) == Stop.Sig) << Stop.Name << ", status "
		  << WStatus;
		EXPECT_EQ(ReadFile(m_Dir + "/o.px"), "old records\n") << Stop.Name;
		EXPECT_EQ(TempFiles(), std::vector<std::string>()) << Stop.Name;
		const std::string Log = ReadFile(m_Dir + "/run.log");
		const std::string Last = std::string("\n---Stopped by ") + Stop.Name + "---\n";
		EXPECT_TRUE(Log.size() > Last.size() && Log.compare(Log.size() - Last.size(), Last.size(), Last) == 0)
		  << Log;
	}
}

// Standard output appended to a file (`>> app.txt`) and named as the output keeps what
// the file held; a run started with standard error closed writes its progress into
// no output.
TEST_F(OutputsShellTest, StandardStreamsAreNeverReopened)
{
	const std::string Sorted = SortedNest();
	ASSERT_FALSE(Sorted.empty());

	WriteFile(m_Dir + "/app.txt", "kept\n");
	const std::string Cd = "cd '" + m_Dir + "' && '" VEXOR_BIN "' ";
	EXPECT_EQ(system((Cd + "--quiet --sort s.fa --output /dev/stdout >> app.txt 2>err.txt").c_str()), 0)
	  << ReadFile(m_Dir + "/err.txt");
	EXPECT_EQ(ReadFile(m_Dir + "/app.txt"), "kept\n" + Sorted);
	EXPECT_EQ(system((Cd + "--quiet --sort s.fa --output app.txt >> app.txt 2>err.txt").c_str()), 0)
	  << ReadFile(m_Dir + "/err.txt");
	EXPECT_EQ(ReadFile(m_Dir + "/app.txt"), "kept\n" + Sorted + Sorted);

	// Not quiet: the banner and the progress line would go to the first file opened.
	unlink((m_Dir + "/o.fa").c_str());
	EXPECT_EQ(system((Cd + "--sort s.fa --output o.fa 2>&-").c_str()), 0);
	EXPECT_EQ(ReadFile(m_Dir + "/o.fa"), Sorted);
}

} // namespace
