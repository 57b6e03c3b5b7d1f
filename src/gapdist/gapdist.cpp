// gapdist: global alignment distances between the sequences of a FASTA file,
// for all pairs or for the pairs a file lists by index.
#include "fasta.h"
#include "needle.h"
#include "outfile.h"
#include "seqs.h"
#include "util.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The aligner behind the pair loop. The plain build of this file runs the
// reference aligner, so whole runs of both can be compared.
#ifdef GAPDIST_PLAIN_ALIGNER
typedef NeedlePlain PairAligner;
#else
typedef Needle PairAligner;
#endif

double gap_o = 10.0;
double gap_e = 0.5;
int trim_space = 1;
int ComputeAll = 0;
int verbose = 0;
const char *logfile = nullptr;


// The usage text: to standard output when asked for with -h, to standard error
// after a usage error, so that nothing of a failed run reaches the output stream.
static void Usage(FILE *f)
{
    fputs("Needleman Wunsh Algorithm for aligning and comparing sequences\n"
          "gapdist [-x] [-v] [-d align_output] [-g gap_open] [-e gap_extend] <seq_file> "
          "<dist_file> <output>\n"
          "\tcomputes the distances of each pairs listed in dist_file with sequences in seq_file\n"
          "gapdist [-a] [-v] [-x] [-d align_output] [-g gap_open] [-e gap_extend] <seq_file> "
          "<output>\n"
          "\tcomputes pairwise distances for all sequences in seq_file\n"
          "\t-x:\t\t do not trim terminal gaps\n"
          "\t-v:\t\t verbose output.\n"
          "\t-d:\t\t print the detailed alignments to align_output\n"
          "\tgap_open:\t penalty for each alignment gap, default 10\n"
          "\tgap_extend:\t penalty for extend existing alignment gap, default 0.5\n",
          f);
}

static double Seconds(clock_t since)
{
    return static_cast<double>(clock() - since) / 1000000.0;
}

// Penalties are used as given, negative ones included, but must be finite
// numbers: text that is not one is a mistake on the command line, not 0.
static bool ParsePenalty(const char *text, double *value)
{
    if (*text == 0 || isspace(static_cast<unsigned char>(*text)))
        return false;
    char *end = nullptr;
    errno = 0;
    double v = strtod(text, &end);
    if (*end != 0 || errno == ERANGE || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

static void LoadSeqs(const char *seqFile)
{
    FASTA fasta;
    if (!fasta.OpenRead(seqFile))
        Die("gapdist: cannot read sequence file '%s': %s", seqFile, strerror(fasta.m_Errno));
    std::string label, seq;
    for (;;) {
        const int count = fasta.GetFastaSeq(&label, &seq, 0, 0);
        if (fasta.m_State == FASTA::ReadState::End)
            break;
        if (fasta.m_State == FASTA::ReadState::FormatError)
            Die("gapdist: error in sequence file '%s' at record %d", seqFile,
                fasta.m_RecordCount == 0 ? 1 : fasta.m_RecordCount);
        if (fasta.m_State == FASTA::ReadState::ReadError)
            Die("gapdist: error reading sequence file '%s': %s", seqFile,
                strerror(fasta.m_Errno));
        if (count == 0)
            Die("gapdist: record %d of sequence file '%s' has no letters A, C, G, T, N or '-'",
                fasta.m_RecordCount, seqFile);
        if (SeqStrs.size() == static_cast<size_t>(INT_MAX))
            Die("gapdist: sequence file '%s' holds more than %d records", seqFile, INT_MAX);
        if (2 * static_cast<size_t>(count) > seq_max)
            seq_max = 2 * static_cast<size_t>(count);
        SeqStrs.push_back(std::move(seq));
        seq.clear();
    }
    fasta.Close();
    if (fasta.m_DroppedLetters > 0)
        fprintf(stderr,
                "gapdist: warning: dropped %zu letters other than A, C, G, T, N from '%s', "
                "the first in record %d\n",
                fasta.m_DroppedLetters, seqFile, fasta.m_FirstDroppedRecord);
    SeqNum = static_cast<int>(SeqStrs.size());
}

namespace {

// Whitespace-separated tokens of the pair file, with the line each starts on.
class PairFile {
public:
    FILE *m_File = nullptr;
    const char *m_Path;
    int m_Line = 1;

    explicit PairFile(const char *path) : m_Path(path) {}
    ~PairFile()
    {
        if (m_File != nullptr)
            fclose(m_File);
    }

    bool Open()
    {
        m_File = fopen(m_Path, "r");
        struct stat st;
        if (m_File != nullptr && fstat(fileno(m_File), &st) == 0 && S_ISDIR(st.st_mode)) {
            fclose(m_File);
            m_File = nullptr;
            errno = EISDIR;
        }
        return m_File != nullptr;
    }

    // False at the end of the file. A read failure ends the run.
    bool Next(std::string *token, int *line)
    {
        token->clear();
        int c;
        while ((c = getc_unlocked(m_File)) != EOF && isspace(c))
            if (c == '\n')
                ++m_Line;
        *line = m_Line;
        while (c != EOF && !isspace(c)) {
            token->push_back(static_cast<char>(c));
            c = getc_unlocked(m_File);
        }
        if (c == '\n')
            ++m_Line;
        if (c == EOF && ferror(m_File))
            Die("gapdist: error reading pair file '%s': %s", m_Path, strerror(errno));
        return !token->empty();
    }
};

// An optionally signed run of decimal digits. Values beyond int are kept as
// text; they can only name an unknown sequence.
struct Index {
    bool m_FitsInt = false;
    int m_Value = 0;
    std::string m_Text;
};

bool ParseIndex(const std::string &token, Index *index)
{
    size_t k = (token[0] == '+' || token[0] == '-') ? 1 : 0;
    if (k == token.size())
        return false;
    long long magnitude = 0;
    bool big = false;
    for (; k < token.size(); ++k) {
        if (!isdigit(static_cast<unsigned char>(token[k])))
            return false;
        if (!big) {
            magnitude = magnitude * 10 + (token[k] - '0');
            big = magnitude > static_cast<long long>(INT_MAX) + 1;
        }
    }
    const long long value = token[0] == '-' ? -magnitude : magnitude;
    index->m_FitsInt = !big && value >= INT_MIN && value <= INT_MAX;
    index->m_Value = index->m_FitsInt ? static_cast<int>(value) : 0;
    index->m_Text = index->m_FitsInt ? std::to_string(value) : token;
    return true;
}

// The pair loop's outputs: the distance lines and, with -d, the aligned rows.
// They take their names only at the commit at the end of a successful run.
class PairOutputs {
public:
    OutFile m_OutFile;
    FILE *m_Out = nullptr;
    const char *m_OutPath = nullptr;
    FASTA m_Align;
    long m_Computed = 0;

    void Open(const char *output)
    {
        if (logfile != nullptr && !m_Align.OpenWrite(logfile))
            Die("gapdist: cannot create alignment file '%s': %s", logfile,
                strerror(m_Align.m_Errno));
        m_OutPath = output;
        if (!m_OutFile.Open(output)) {
            fputs("Create Output File Error\n", stderr);
            Die("gapdist: cannot create output file '%s': %s", output,
                strerror(m_OutFile.m_Errno));
        }
        m_Out = m_OutFile.m_File;
    }

    void Write(int i, int j, double d, const char *rowA, const char *rowB)
    {
        fprintf(m_Out, "%d %d %12.6f\n", i, j, d);
        if (ferror(m_Out))
            Die("gapdist: error writing output file '%s': %s", m_OutPath, strerror(errno));
        if (logfile != nullptr) {
            char label[16];
            snprintf(label, sizeof(label), "%d", i);
            m_Align.WriteFastaSeq(label, rowA);
            snprintf(label, sizeof(label), "%d", j);
            m_Align.WriteFastaSeq(label, rowB);
            if (ferror(m_Align.m_File))
                Die("gapdist: error writing alignment file '%s': %s", logfile, strerror(errno));
        }
        if (verbose && ++m_Computed % 100 == 0) {
            printf("\r%ld Pairs Computed", m_Computed);
            fflush(stdout);
        }
    }

    // Buffered bytes can still fail to reach the disk here, so the closes
    // are checked too.
    void Close()
    {
        m_Out = nullptr;
        if (!m_OutFile.Close())
            Die("gapdist: error writing output file '%s': %s", m_OutPath,
                strerror(m_OutFile.m_Errno));
        if (logfile != nullptr && !m_Align.Close())
            Die("gapdist: error writing alignment file '%s': %s", logfile,
                strerror(m_Align.m_Errno));
        EndProgressLine();
    }

    // The progress line is ended before a message about the pair file.
    void EndProgressLine()
    {
        if (verbose)
            putchar('\n');
    }
};

} // namespace

// An output that is one of the inputs would destroy what the run reads, and
// two outputs in one file would leave one of them or a mix of both: refused
// before anything is opened. The files are named as the usage text names them.
static void RefuseSharedFiles(const char *seqFile, const char *pairFile, const char *outputFile)
{
    struct Named {
        const char *m_Role;
        const char *m_Path;
    };
    std::vector<Named> outputs, inputs = {{"seq_file", seqFile}};
    if (logfile != nullptr)
        outputs.push_back({"-d", logfile});
    outputs.push_back({"output", outputFile});
    if (pairFile != nullptr)
        inputs.push_back({"dist_file", pairFile});
    for (const Named &out : outputs)
        for (const Named &in : inputs)
            if (SameFile(out.m_Path, in.m_Path, false))
                Die("gapdist: %s and %s name the same file '%s': the output would overwrite the "
                    "input",
                    out.m_Role, in.m_Role, out.m_Path);
    if (outputs.size() == 2 && SameFile(outputs[0].m_Path, outputs[1].m_Path, true))
        Die("gapdist: %s and %s name the same file '%s': one output would overwrite the other",
            outputs[0].m_Role, outputs[1].m_Role, outputs[0].m_Path);
}

// The files are all opened before the sequences are loaded, so a wrong name
// or an output the run may not write is reported before any work.
static void OpenFiles(PairFile *pairs, PairOutputs *outputs, const char *outputFile)
{
    if (!ComputeAll && !pairs->Open()) {
        const int err = errno;
        fputs("Open Dist File Error\n", stderr);
        Die("gapdist: cannot read pair file '%s': %s", pairs->m_Path, strerror(err));
    }
    outputs->Open(outputFile);
}

static void CalcDist(PairFile &pairs, PairOutputs &outputs)
{
    const char *pairFile = pairs.m_Path;
    std::vector<char> rowA(seq_max + 1), rowB(seq_max + 1);
    PairAligner needle(gap_o, gap_e);

    auto computePair = [&](int i, int j) {
        needle.Align(SeqStrs[i].c_str(), SeqStrs[j].c_str(), rowA.data(), rowB.data());
        const double d = calc_Distance(rowA.data(), rowB.data(), trim_space, 0);
        outputs.Write(i, j, d, rowA.data(), rowB.data());
    };

    if (ComputeAll) {
        for (int i = 0; i + 1 < SeqNum; ++i)
            for (int j = i + 1; j < SeqNum; ++j)
                computePair(i, j);
        outputs.Close();
        return;
    }

    std::string first, second;
    int firstLine, secondLine;
    Index a, b;
    // Skipped pairs are each named as met and counted once more at the end, so a
    // long run's skips are not lost among its other messages.
    long long unknownPairs = 0;
    while (pairs.Next(&first, &firstLine)) {
        if (!ParseIndex(first, &a)) {
            outputs.EndProgressLine();
            Die("gapdist: pair file '%s', line %d: '%s' is not a sequence index", pairFile,
                firstLine, EchoText(first).c_str());
        }
        if (!pairs.Next(&second, &secondLine)) {
            outputs.EndProgressLine();
            Die("gapdist: pair file '%s', line %d: index %s has no partner", pairFile, firstLine,
                EchoText(first).c_str());
        }
        if (!ParseIndex(second, &b)) {
            outputs.EndProgressLine();
            Die("gapdist: pair file '%s', line %d: '%s' is not a sequence index", pairFile,
                secondLine, EchoText(second).c_str());
        }
        const bool known = a.m_FitsInt && b.m_FitsInt && a.m_Value >= 0 && a.m_Value < SeqNum &&
                           b.m_Value >= 0 && b.m_Value < SeqNum;
        if (!known) {
            fprintf(stderr, "Unknown Sequences %s-%s\n", EchoText(a.m_Text).c_str(),
                    EchoText(b.m_Text).c_str());
            ++unknownPairs;
            continue;
        }
        computePair(a.m_Value, b.m_Value);
    }
    outputs.Close();
    if (unknownPairs > 0)
        fprintf(stderr, "gapdist: %lld pair%s skipped as Unknown Sequences\n", unknownPairs,
                unknownPairs == 1 ? "" : "s");
}

// Standard output is written through its buffer, so a full disk or a closed pipe shows
// only when it is flushed: the run fails then rather than report success.
static void FlushStdout()
{
    errno = 0;
    const int rc = fflush(stdout);
    const int err = errno;
    if (rc != 0 || ferror(stdout))
        Die("gapdist: error writing standard output: %s", err != 0 ? strerror(err) : "write error");
}

int main(int argc, char **argv)
{
    InstallOutOfMemoryHandler();
    InstallStopSignalCleanup();

    // Option problems are collected so that -h anywhere still wins, and all
    // of them are reported at once.
    std::vector<std::string> problems;
    bool help = false;
    opterr = 0;
    int c;
    while ((c = getopt(argc, argv, ":avhxd:g:e:")) != -1) {
        switch (c) {
        case 'a': ComputeAll = 1; break;
        case 'v': verbose = 1; break;
        case 'h': help = true; break;
        case 'x': trim_space = 0; break;
        case 'd': logfile = optarg; break;
        case 'g':
        case 'e':
            if (!ParsePenalty(optarg, c == 'g' ? &gap_o : &gap_e))
                problems.push_back(std::string("gapdist: -") + static_cast<char>(c) +
                                   " needs a number, not '" + optarg + "'");
            break;
        case ':':
            problems.push_back(std::string("gapdist: option -") + static_cast<char>(optopt) +
                               " needs a value");
            break;
        default: {
            char text[32];
            snprintf(text, sizeof(text), "Unknown option -%c", optopt);
            problems.push_back(text);
            break;
        }
        }
    }
    if (help) {
        Usage(stdout);
        FlushStdout();
        return 0;
    }
    const int needed = ComputeAll ? 2 : 3;
    const int given = argc - optind;
    if (problems.empty() && given > needed)
        problems.push_back(std::string("gapdist: unexpected argument '") +
                           argv[optind + needed] + "'");
    if (problems.empty() && given < needed)
        problems.push_back(std::string("gapdist: missing operand: ") + std::to_string(needed) +
                           " file names needed" + (ComputeAll ? " with -a" : "") + ", " +
                           std::to_string(given) + " given");
    if (!problems.empty()) {
        for (const std::string &p : problems)
            fprintf(stderr, "%s\n", p.c_str());
        Usage(stderr);
        return EXIT_USAGE;
    }
    const char *seqFile = argv[optind];
    const char *pairFile = ComputeAll ? nullptr : argv[optind + 1];
    const char *outputFile = argv[optind + needed - 1];

    RefuseSharedFiles(seqFile, pairFile, outputFile);
    PairFile pairs(pairFile);
    PairOutputs outputs;
    OpenFiles(&pairs, &outputs, outputFile);

    clock_t start = verbose ? clock() : 0;
    LoadSeqs(seqFile);
    if (verbose) {
        printf("%d Seqs Loaded in %10.3g secs. \n", SeqNum, Seconds(start));
        start = clock();
    }
    CalcDist(pairs, outputs);
    if (verbose)
        printf("Needleman Dist Computed in %10.3g secs. \n", Seconds(start));
    // Everything is written and checked before the first output takes its
    // name, so a run that fails leaves all of them as they were.
    FlushStdout();
    std::string failed, temp;
    int err = 0;
    if (!CommitOutputs(&failed, &err, &temp)) {
        if (err == OUTPUT_STRANDED)
            Die("gapdist: cannot replace output file '%s': its directory has been made "
                "append-only or immutable, so '%s' can be neither renamed nor removed",
                failed.c_str(), temp.c_str());
        Die("gapdist: cannot replace output file '%s': %s", failed.c_str(),
            err == OUTPUT_SWAPPED ? "another file was put under its name during the run"
            : err == OUTPUT_TAKEN ? "another file took its name during the copy, so the result "
                                    "is not there"
                                  : strerror(err));
    }
    return 0;
}
