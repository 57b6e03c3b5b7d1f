// Runs the gapdist binary on the files in data/ and compares its whole
// outputs, messages and exit status with expectations worked out by hand.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string DATA = GAPDIST_DATA;

#if defined(__SANITIZE_ADDRESS__)
const bool UNDER_SANITIZER = true;
#else
const bool UNDER_SANITIZER = false;
#endif

// A cross build runs the program through an emulator, which a limit would bound too.
#if defined(GAPDIST_EMULATED)
const bool UNDER_EMULATOR = true;
#else
const bool UNDER_EMULATOR = false;
#endif

std::string Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void Spill(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string Replace(std::string s, const std::string &from, const std::string &to)
{
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
        s.replace(p, from.size(), to);
    return s;
}

const std::string USAGE =
    "Needleman Wunsh Algorithm for aligning and comparing sequences\n"
    "gapdist [-x] [-v] [-d align_output] [-g gap_open] [-e gap_extend] <seq_file> <dist_file> "
    "<output>\n"
    "\tcomputes the distances of each pairs listed in dist_file with sequences in seq_file\n"
    "gapdist [-a] [-v] [-x] [-d align_output] [-g gap_open] [-e gap_extend] <seq_file> <output>\n"
    "\tcomputes pairwise distances for all sequences in seq_file\n"
    "\t-x:\t\t do not trim terminal gaps\n"
    "\t-v:\t\t verbose output.\n"
    "\t-d:\t\t print the detailed alignments to align_output\n"
    "\tgap_open:\t penalty for each alignment gap, default 10\n"
    "\tgap_extend:\t penalty for extend existing alignment gap, default 0.5\n";

// In arguments and expectations "@D" is the data directory and "@T" the
// case's own scratch directory; "file:NAME" as an expectation stands for the
// contents of data/NAME. Timings of -v print as "T".
struct Case {
    const char *m_Name;
    std::vector<std::string> m_Args;
    int m_Status;
    std::string m_Stdout;
    std::string m_Stderr;
    std::vector<std::pair<std::string, std::string>> m_Files = {}; // path, expected contents
    std::vector<std::string> m_Absent = {};                        // paths that must not exist
    std::vector<std::pair<std::string, std::string>> m_Inputs = {}; // scratch files to create
    std::string m_ShellPrefix = {};                                  // e.g. a ulimit
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.m_Name;
}

std::string Expand(const std::string &s, const std::string &tmp)
{
    return Replace(Replace(s, "@D", DATA), "@T", tmp);
}

std::string Expected(const std::string &s, const std::string &tmp)
{
    if (s.rfind("file:", 0) == 0)
        return Slurp(DATA + "/" + s.substr(5));
    return Expand(s, tmp);
}

// "%10.3g" seconds vary from run to run; the rest of the line does not.
std::string MaskTimes(std::string s)
{
    const std::string head = " in ", tail = " secs. ";
    const size_t width = 10;
    for (size_t p = 0; (p = s.find(tail, p)) != std::string::npos;) {
        if (p >= width + head.size() && s.compare(p - width - head.size(), head.size(), head) == 0) {
            s.replace(p - width, width, "T");
            p = p - width + 1;
        }
        p += tail.size();
    }
    return s;
}

void RunCase(const Case &c)
{
    // Skipped before the scratch directory is made, which only the end removes.
    if (!c.m_ShellPrefix.empty() && UNDER_SANITIZER)
        GTEST_SKIP() << "the sanitizer runtime needs more address space than the limit";
    if (!c.m_ShellPrefix.empty() && UNDER_EMULATOR)
        GTEST_SKIP() << "the emulator needs more address space than the limit";
    char dirTemplate[] = "/tmp/gapdist_cmd_XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string tmp = dirTemplate;
    for (const auto &in : c.m_Inputs)
        Spill(Expand(in.first, tmp), in.second);

    std::string cmd = c.m_ShellPrefix + "'" GAPDIST_BIN "'";
    for (const std::string &arg : c.m_Args)
        cmd += " '" + Expand(arg, tmp) + "'";
    cmd += " >'" + tmp + "/stdout' 2>'" + tmp + "/stderr' </dev/null";
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << cmd;
    EXPECT_EQ(WEXITSTATUS(raw), c.m_Status) << cmd;
    EXPECT_EQ(MaskTimes(Slurp(tmp + "/stdout")), Expected(c.m_Stdout, tmp));
    EXPECT_EQ(Slurp(tmp + "/stderr"), Expected(c.m_Stderr, tmp));
    for (const auto &f : c.m_Files) {
        const std::string path = Expand(f.first, tmp);
        EXPECT_TRUE(Exists(path)) << path;
        EXPECT_EQ(Slurp(path), Expected(f.second, tmp)) << path;
    }
    for (const std::string &a : c.m_Absent)
        EXPECT_FALSE(Exists(Expand(a, tmp))) << a;
    std::system(("rm -rf '" + tmp + "'").c_str());
}

// n zero bytes as a message shows them.
std::string Zeros(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "\\x00";
    return s;
}

const std::string OUT = "@T/out.txt";
const std::string ROWS = "@T/rows.fa";

std::vector<Case> Cases()
{
    const std::string tooLong = ">long\n" + std::string(65535, 'A') + "\n";
    std::string million;
    for (int k = 0; k <= 1000000; ++k)
        million += ">\nA\n";
    const std::string twoLong = ">x\n" + std::string(20000, 'A') + "\n>y\n" + std::string(20000, 'C') + "\n";
    return {
        // --- successful runs ---
        {"all pairs", {"-a", "@D/three.fa", OUT}, 0, "", "", {{OUT, "file:three_all.txt"}}},
        {"pair file, worked examples", {"@D/ex.fa", "@D/pairs.txt", OUT}, 0, "", "",
         {{OUT, "file:ex_dist.txt"}}},
        {"options after the files", {"@D/ex.fa", "@D/pairs.txt", OUT, "-x"}, 0, "", "",
         {{OUT, "file:ex_dist_x.txt"}}},
        {"-d aligned rows", {"-d", ROWS, "@D/ex.fa", "@D/pairs.txt", OUT}, 0, "", "",
         {{OUT, "file:ex_dist.txt"}, {ROWS, "file:ex_rows.fa"}}},
        {"-x keeps terminal gaps", {"-x", "@D/ex.fa", "@D/pairs.txt", OUT}, 0, "", "",
         {{OUT, "file:ex_dist_x.txt"}}},
        {"-v timing, no progress below 100 pairs", {"-v", "-a", "@D/three.fa", OUT}, 0,
         "3 Seqs Loaded in T secs. \n\nNeedleman Dist Computed in T secs. \n", "",
         {{OUT, "file:three_all.txt"}}},
        {"-v progress at 100 pairs", {"-a", "-v", "@D/fifteen.fa", OUT}, 0,
         "15 Seqs Loaded in T secs. \n\r100 Pairs Computed\nNeedleman Dist Computed in T secs. \n",
         "", {{OUT, "file:fifteen_all.txt"}}},
        {"-a with one sequence: empty output", {"-a", "@D/single.fa", OUT}, 0, "", "",
         {{OUT, ""}}},
        // the sequence array grows past a million records
        {"1,000,001 records", {"@T/million.fa", "@T/pairs.txt", OUT}, 0, "",
         "Unknown Sequences 1000001-0\ngapdist: 1 pair skipped as Unknown Sequences\n",
         {{OUT, "1000000 0     0.000000\n"}}, {},
         {{"@T/million.fa", million}, {"@T/pairs.txt", "1000000 0\n1000001 0\n"}}},
        {"unknown sequences are skipped", {"@D/ex.fa", "@D/pairs_unknown.txt", OUT}, 0, "",
         "Unknown Sequences 14-2\nUnknown Sequences -1-3\nUnknown Sequences 99999999999-0\n"
         "gapdist: 3 pairs skipped as Unknown Sequences\n",
         {{OUT, "0 1     0.090909\n"}}},
        // negative penalties are used as given: two opened gaps (+20) beat a match (+5)
        {"negative penalties", {"-a", "-g", "-10", "-e", "-10", "-d", ROWS, "@D/one_letter.fa", OUT},
         0, "", "", {{OUT, "0 1    -1.000000\n"}, {ROWS, ">0\n-A\n>1\nA-\n"}}},
        // a row of gaps only: four mismatches (-16) beat two gaps (-23); empty window
        {"row of gaps only", {"-a", "-d", ROWS, "@D/gaponly.fa", OUT}, 0, "", "",
         {{OUT, "0 1    -1.000000\n"}, {ROWS, ">0\n----\n>1\nACGT\n"}}},
        {"row of gaps only, untrimmed", {"-a", "-x", "@D/gaponly.fa", OUT}, 0, "", "",
         {{OUT, "0 1     1.000000\n"}}},
        {"dropped letters warn once", {"-a", "@D/dropped.fa", OUT}, 0, "",
         "gapdist: warning: dropped 2 letters other than A, C, G, T, N from '@D/dropped.fa', "
         "the first in record 1\n",
         {{OUT, "0 1     0.000000\n"}}},

        // --- usage errors: status 2, the message then the usage text on standard error,
        // nothing on standard output ---
        {"no arguments", {}, 2, "", "gapdist: missing operand: 3 file names needed, 0 given\n" + USAGE},
        {"too few with -a", {"-a", "@D/three.fa"}, 2, "",
         "gapdist: missing operand: 2 file names needed with -a, 1 given\n" + USAGE, {}, {}},
        {"too few without -a", {"@D/three.fa", OUT}, 2, "",
         "gapdist: missing operand: 3 file names needed, 2 given\n" + USAGE, {}, {OUT}},
        {"surplus argument never overwrites the pair file",
         {"-a", "@D/three.fa", "@T/pairs.txt", OUT}, 2, "",
         "gapdist: unexpected argument '@T/out.txt'\n" + USAGE, {{"@T/pairs.txt", "0 1\n"}}, {OUT},
         {{"@T/pairs.txt", "0 1\n"}}},
        {"unknown option", {"-z", "-a", "@D/three.fa", OUT}, 2, "", "Unknown option -z\n" + USAGE, {},
         {OUT}},
        {"option missing its value", {"-a", "@D/three.fa", OUT, "-g"}, 2, "",
         "gapdist: option -g needs a value\n" + USAGE, {}, {OUT}},
        {"-g not a number", {"-g", "abc", "-a", "@D/three.fa", OUT}, 2, "",
         "gapdist: -g needs a number, not 'abc'\n" + USAGE, {}, {OUT}},
        {"-e not a number", {"-e", "0.5x", "-a", "@D/three.fa", OUT}, 2, "",
         "gapdist: -e needs a number, not '0.5x'\n" + USAGE, {}, {OUT}},
        {"-h wins over everything", {"-z", "-a", "-h", "@D/three.fa", OUT}, 0, USAGE, "", {},
         {OUT}},

        // --- errors that end the run: status 1, no output created ---
        {"sequence file missing", {"-a", "@D/missing.fa", OUT}, 1, "",
         "FASTA Open File Failed\ngapdist: cannot read sequence file '@D/missing.fa': No such "
         "file or directory\n",
         {}, {OUT}},
        {"sequence file is a directory", {"-a", "@D", OUT}, 1, "",
         "FASTA Open File Failed\ngapdist: cannot read sequence file '@D': Is a directory\n", {},
         {OUT}},
        {"not FASTA", {"-a", "@D/not_fasta.fa", OUT}, 1, "",
         "Invalid file format, expected '>' to start FASTA label\n"
         "gapdist: error in sequence file '@D/not_fasta.fa' at record 1\n",
         {}, {OUT}},
        {"sequence too long", {"-a", "@T/long.fa", OUT}, 1, "",
         "Error Seq Length Exceed 65535!\ngapdist: error in sequence file '@T/long.fa' at "
         "record 2\n",
         {}, {OUT}, {{"@T/long.fa", ">short\nACGT\n" + tooLong}}},
        {"record without letters", {"-a", "@D/empty_record.fa", OUT}, 1, "",
         "gapdist: record 2 of sequence file '@D/empty_record.fa' has no letters A, C, G, T, N "
         "or '-'\n",
         {}, {OUT}},
        {"pair file missing", {"-d", ROWS, "@D/ex.fa", "@T/nope.txt", OUT}, 1, "",
         "Open Dist File Error\ngapdist: cannot read pair file '@T/nope.txt': No such file or "
         "directory\n",
         {}, {OUT, ROWS}},
        {"-d file cannot be created", {"-d", "@T/no/rows.fa", "-a", "@D/three.fa", OUT}, 1, "",
         "FASTA Create File Failed\ngapdist: cannot create alignment file '@T/no/rows.fa': No "
         "such file or directory\n",
         {}, {OUT}},
        {"output cannot be created", {"-a", "@D/three.fa", "@T/no/out.txt"}, 1, "",
         "Create Output File Error\ngapdist: cannot create output file '@T/no/out.txt': No such "
         "file or directory\n"},
        // 20000 x 20000 cells of traceback do not fit in 150 MB of address space
        {"out of memory", {"-a", "@T/two_long.fa", OUT}, 1, "", "Out of Memory!\n", {}, {},
         {{"@T/two_long.fa", twoLong}}, "ulimit -v 150000; "},
        {"write error on the output", {"-a", "@D/three.fa", "/dev/full"}, 1, "",
         "gapdist: error writing output file '/dev/full': No space left on device\n"},
        // the output is whole, so it is not written when the -d file cannot be
        {"write error on the -d file", {"-a", "-d", "/dev/full", "@D/three.fa", OUT}, 1, "",
         "gapdist: error writing alignment file '/dev/full': No space left on device\n", {},
         {OUT}},
        {"write error on the -d file keeps the old output",
         {"-a", "-d", "/dev/full", "@D/three.fa", OUT}, 1, "",
         "gapdist: error writing alignment file '/dev/full': No space left on device\n",
         {{OUT, "old\n"}}, {}, {{OUT, "old\n"}}},

        // --- pair file content errors after good pairs: status 1, no output written, an
        // old one left as it was ---
        {"pair file with a non-number", {"@D/ex.fa", "@D/pairs_bad.txt", OUT}, 1, "",
         "gapdist: pair file '@D/pairs_bad.txt', line 2: 'x3' is not a sequence index\n", {},
         {OUT}},
        {"pair file error keeps the old outputs", {"-d", ROWS, "@D/ex.fa", "@D/pairs_bad.txt", OUT},
         1, "", "gapdist: pair file '@D/pairs_bad.txt', line 2: 'x3' is not a sequence index\n",
         {{OUT, "old\n"}, {ROWS, ">old\nA\n"}}, {}, {{OUT, "old\n"}, {ROWS, ">old\nA\n"}}},
        {"pair file with an odd count", {"-v", "@D/ex.fa", "@D/pairs_odd.txt", OUT}, 1,
         "14 Seqs Loaded in T secs. \n\n",
         "gapdist: pair file '@D/pairs_odd.txt', line 2: index 2 has no partner\n", {}, {OUT}},
        // Pair-file text in a message: control bytes escaped, at most 60 bytes shown.
        {"pair file token of control bytes", {"@D/ex.fa", "@T/p.txt", OUT}, 1, "",
         "gapdist: pair file '@T/p.txt', line 2: '\\x1b[2J\\x01\\xffx' is not a sequence index\n",
         {}, {OUT}, {{"@T/p.txt", "0 1\n\x1b[2J\x01\xff" "x 2\n"}}},
        {"pair file token of a megabyte", {"@D/ex.fa", "@T/p.txt", OUT}, 1, "",
         "gapdist: pair file '@T/p.txt', line 1: '" + std::string(60, 'y') +
             "...' is not a sequence index\n",
         {}, {OUT}, {{"@T/p.txt", std::string(1 << 20, 'y') + " 1\n"}}},
        // Escapes count toward the 60 bytes shown, so a token of zero bytes makes a line
        // no longer than one of letters.
        {"pair file token of seventy zero bytes", {"@D/ex.fa", "@T/p.txt", OUT}, 1, "",
         "gapdist: pair file '@T/p.txt', line 1: '" + Zeros(15) + "...' is not a sequence index\n",
         {}, {OUT}, {{"@T/p.txt", std::string(70, '\0') + " 1\n"}}},
        {"pair file index of a hundred digits", {"@D/ex.fa", "@T/p.txt", OUT}, 0, "",
         "Unknown Sequences " + std::string(60, '9') + "...-0\n"
         "gapdist: 1 pair skipped as Unknown Sequences\n",
         {{OUT, ""}}, {}, {{"@T/p.txt", std::string(100, '9') + " 0\n"}}},
    };
}

class GapdistCommand : public testing::TestWithParam<Case> {
};

TEST_P(GapdistCommand, Run)
{
    RunCase(GetParam());
}

std::string CaseName(const testing::TestParamInfo<Case> &info)
{
    std::string name;
    for (const char *p = info.param.m_Name; *p != 0; ++p)
        name.push_back(isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, GapdistCommand, testing::ValuesIn(Cases()), CaseName);

// Standard output on a full device: the usage text of -h and the -v timings cannot be
// written, and the run says so with status 1 instead of reporting success.
TEST(GapdistStdout, FullDeviceFails)
{
    char dirTemplate[] = "/tmp/gapdist_cmd_XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string tmp = dirTemplate;
    const struct {
        std::string m_Args;
        std::string m_Output;
    } runs[] = {
        {"-h", ""},
        {"-v -a '" + DATA + "/three.fa' '" + tmp + "/out.txt'", tmp + "/out.txt"},
    };
    for (const auto &r : runs) {
        const std::string cmd = "'" GAPDIST_BIN "' " + r.m_Args + " >/dev/full 2>'" + tmp +
                                "/stderr' </dev/null";
        const int raw = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << cmd;
        EXPECT_EQ(WEXITSTATUS(raw), 1) << cmd;
        EXPECT_EQ(Slurp(tmp + "/stderr"),
                  "gapdist: error writing standard output: No space left on device\n")
            << cmd;
        // a failed run leaves no output behind
        if (!r.m_Output.empty()) {
            EXPECT_FALSE(Exists(r.m_Output));
        }
    }
    std::system(("rm -rf '" + tmp + "'").c_str());
}

} // namespace
