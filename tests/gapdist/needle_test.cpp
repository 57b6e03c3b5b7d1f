#include "needle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

struct Aligned {
    double m_Score;
    std::string m_RowA, m_RowB;
};

template <class Aligner>
Aligned AlignWith(Aligner &aligner, const std::string &a, const std::string &b)
{
    std::vector<char> rowA(a.size() + b.size() + 1), rowB(a.size() + b.size() + 1);
    Aligned out;
    out.m_Score = aligner.Align(a.c_str(), b.c_str(), rowA.data(), rowB.data());
    out.m_RowA = rowA.data();
    out.m_RowB = rowB.data();
    return out;
}

const Needle::Kernel ALL_KERNELS[] = {
    Needle::Kernel::Best,           Needle::Kernel::Strips16Avx512, Needle::Kernel::Strips8Avx2,
    Needle::Kernel::Strips4Portable, Needle::Kernel::Doubles,
};

const char *KernelName(Needle::Kernel k)
{
    switch (k) {
    case Needle::Kernel::Best: return "best";
    case Needle::Kernel::Strips16Avx512: return "strips16-avx512";
    case Needle::Kernel::Strips8Avx2: return "strips8-avx2";
    case Needle::Kernel::Strips4Portable: return "strips4-portable";
    case Needle::Kernel::Doubles: return "doubles";
    }
    return "?";
}

// Worked examples with the default penalties (open 10, extend 0.5).
struct Example {
    const char *m_A, *m_B;
    double m_Score;
    const char *m_RowA, *m_RowB;
    double m_Trimmed, m_Untrimmed;
};

const Example EXAMPLES[] = {
    {"ACGTACGT", "ACGTACGT", 40, "ACGTACGT", "ACGTACGT", 0, 0},
    {"ACGTACGTAC", "ACGTTACGTAC", 40, "ACGT-ACGTAC", "ACGTTACGTAC", 1.0 / 11, 1.0 / 11},
    // the swapped pair: the tie at (5, 4) goes to the vertical gap
    {"ACGTTACGTAC", "ACGTACGTAC", 40, "ACGTTACGTAC", "ACGT-ACGTAC", 1.0 / 11, 1.0 / 11},
    {"ACGTTTTACG", "ACGTACG", 24, "ACGTTTTACG", "ACGT---ACG", 0.125, 0.125},
    // two gaps (-26) beat seven mismatches (-28); the gap orders tie
    {"AAAAAAA", "CCCCCCC", -26, "-------AAAAAAA", "CCCCCCC-------", -1, 1.0},
    {"AAAAAA", "CCCCCC", -24, "AAAAAA", "CCCCCC", 1.0, 1.0},
    // eight matches, two end gaps of two letters: 40 - 2 * 10.5
    {"TTACGTACGTAA", "ACGTACGT", 19, "TTACGTACGTAA", "--ACGTACGT--", 0, 0.2},
    // one match and a three-letter gap: 5 - 11
    {"AAAA", "A", -6, "AAAA", "A---", 0, 0.5},
    {"ANA", "ANA", 10, "ANA", "ANA", 0, 0},
    {"ANA", "ACA", 6, "ANA", "ACA", 1.0 / 3, 1.0 / 3},
    // letters are upper-cased for scoring, kept as given in the rows, and
    // the distance compares the bytes of the rows
    {"acgt", "ACGT", 20, "acgt", "ACGT", 1.0, 1.0},
};

void CheckExample(const Example &ex, const Aligned &got, const std::string &engine)
{
    SCOPED_TRACE(engine + ": " + ex.m_A + " / " + ex.m_B);
    EXPECT_EQ(got.m_Score, ex.m_Score);
    EXPECT_EQ(got.m_RowA, ex.m_RowA);
    EXPECT_EQ(got.m_RowB, ex.m_RowB);
    EXPECT_DOUBLE_EQ(calc_Distance(got.m_RowA.c_str(), got.m_RowB.c_str(), 1, 0), ex.m_Trimmed);
    EXPECT_DOUBLE_EQ(calc_Distance(got.m_RowA.c_str(), got.m_RowB.c_str(), 0, 0),
                     ex.m_Untrimmed);
}

TEST(GapdistNeedle, WorkedExamplesPlain)
{
    NeedlePlain plain(10, 0.5);
    for (const Example &ex : EXAMPLES)
        CheckExample(ex, AlignWith(plain, ex.m_A, ex.m_B), "plain");
}

TEST(GapdistNeedle, WorkedExamplesEveryKernel)
{
    for (Needle::Kernel kernel : ALL_KERNELS) {
        if (!Needle::Supports(kernel))
            continue;
        Needle needle(10, 0.5);
        needle.m_Kernel = kernel;
        for (const Example &ex : EXAMPLES)
            CheckExample(ex, AlignWith(needle, ex.m_A, ex.m_B), KernelName(kernel));
    }
}

// Rows of p columns with d differences, so calc_Distance sees D = d / p.
double Corrected(int d, int p)
{
    std::string a(p, 'A'), b = std::string(d, 'C') + std::string(p - d, 'A');
    return calc_Distance(a.c_str(), b.c_str(), 1, 1);
}

TEST(GapdistDistance, Correction)
{
    struct Row {
        int m_Diffs, m_Positions;
        double m_Expected;
    };
    const Row rows[] = {
        {1, 2, 0.798508},     // -ln(1 - 0.5 - 0.05)
        {1, 10, 0.107585},    // -ln(0.898)
        {3, 4, 1.95},         // table entry 0, below the formula's 1.983
        {749, 1000, 1.974723}, // just below 0.75 the formula still holds
        {4, 5, 2.46},         // entry 50
        {93, 100, 9.88},      // entry 180
        {931, 1000, 10.0},
        {1, 1, 10.0},
        {0, 5, 0.0},
    };
    for (const Row &r : rows)
        EXPECT_NEAR(Corrected(r.m_Diffs, r.m_Positions), r.m_Expected, 5e-6)
            << r.m_Diffs << "/" << r.m_Positions;
    // an empty window keeps its -1 through the correction
    EXPECT_EQ(calc_Distance("-A", "A-", 1, 1), -1);
}

TEST(GapdistDistance, TableEnds)
{
    const int32_t first[8] = {195, 196, 197, 198, 199, 200, 200, 201};
    const int32_t last[6] = {819, 845, 874, 907, 945, 988};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(dayhoff_pams[k], first[k]);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(dayhoff_pams[175 + k], last[k]);
    for (int k = 1; k < 181; ++k)
        EXPECT_GE(dayhoff_pams[k], dayhoff_pams[k - 1]) << k;
}

TEST(GapdistDistance, WindowsAndRuns)
{
    struct Row {
        const char *m_A, *m_B;
        int m_Trim;
        double m_Expected;
    };
    const Row rows[] = {
        // a row of gaps only has an empty trimmed window
        {"----", "ACGT", 1, -1},
        {"ACGT", "----", 1, -1},
        {"----", "----", 1, -1},
        {"----", "ACGT", 0, 1.0},  // one run, one position
        {"----", "----", 0, -1},   // nothing compared
        {"", "", 0, -1},
        // a gap column in both rows keeps the run going
        {"AC--GT", "A---GT", 0, 0.25},
        // a run that switches rows counts again
        {"A-T", "AG-", 0, 2.0 / 3},
        // N against N and '.' against '.' are skipped; N against a base is a difference
        {"A.C", "A.G", 0, 0.5},
        {"ANNA", "ANCA", 0, 1.0 / 3},
        // the trimmed window ends at the first row end that has no letter
        {"AAAA", "A---", 1, 0},
        {"-AAA", "AAA-", 1, 0},
        // any trim other than 1 keeps the end gaps
        {"AAAA", "A---", 2, 0.5},
        // untrimmed rows of unequal length compare the shorter length
        {"ACGT", "AC", 0, 0},
    };
    for (const Row &r : rows)
        EXPECT_DOUBLE_EQ(calc_Distance(r.m_A, r.m_B, r.m_Trim, 0), r.m_Expected)
            << "'" << r.m_A << "' / '" << r.m_B << "' trim " << r.m_Trim;
}

// The fast engines must give the plain engine's score, rows and distances
// bit for bit, ties included: small alphabets and repeats make many ties.
std::string RandomSeq(std::mt19937 &rng, int len, const std::string &alphabet)
{
    std::string s;
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
    std::uniform_int_distribution<int> mode(0, 3);
    for (int k = 0; k < len; ++k) {
        if (k > 0 && mode(rng) == 0)
            s.push_back(s[k - 1]); // runs
        else
            s.push_back(alphabet[pick(rng)]);
    }
    return s;
}

std::string Mutate(std::mt19937 &rng, const std::string &s, const std::string &alphabet)
{
    std::string out;
    std::uniform_int_distribution<int> op(0, 9);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
    for (char c : s) {
        switch (op(rng)) {
        case 0: break;                                     // deletion
        case 1: out.push_back(alphabet[pick(rng)]); break; // substitution
        case 2: out.push_back(c); out.push_back(alphabet[pick(rng)]); break;
        default: out.push_back(c); break;
        }
    }
    return out;
}

struct Penalties {
    double m_Open, m_Extend;
    bool m_Integer; // whether the strip kernels can take them
};

const Penalties PENALTIES[] = {
    {10, 0.5, true},  {3, 1, true},    {0, 0, true},      {1, 0.25, true},
    {5, 7, true},     {-2, 1, true},   {-10, -10, true},  {2.5, 0.125, true},
    {0.3, 0.1, false}, {4.1, 0.7, false},
    // integers, but too large for exact int32 sums: doubles again
    {4194304, 1, false},
};

TEST(GapdistNeedle, FastMatchesPlainOnRandomPairs)
{
    std::mt19937 rng(20240611);
    const std::string alphabets[] = {"ACGT", "AC", "ACGTN-", "ACGTNacgtn"};
    std::uniform_int_distribution<int> lenDist(0, 140);
    std::uniform_int_distribution<int> coin(0, 9);
    int compared = 0;
    for (const Penalties &pen : PENALTIES) {
        NeedlePlain plain(pen.m_Open, pen.m_Extend);
        for (int round = 0; round < 40; ++round) {
            const std::string &alphabet = alphabets[round % 4];
            int lenA = lenDist(rng);
            if (coin(rng) == 0)
                lenA = 300 + lenDist(rng);
            const std::string a = RandomSeq(rng, lenA, alphabet);
            const std::string b = coin(rng) < 6 ? Mutate(rng, a, alphabet)
                                                : RandomSeq(rng, lenDist(rng), alphabet);
            const Aligned want = AlignWith(plain, a, b);
            for (Needle::Kernel kernel : ALL_KERNELS) {
                if (!Needle::Supports(kernel))
                    continue;
                Needle needle(pen.m_Open, pen.m_Extend);
                needle.m_Kernel = kernel;
                const Aligned got = AlignWith(needle, a, b);
                SCOPED_TRACE(std::string(KernelName(kernel)) + " open " +
                             std::to_string(pen.m_Open) + " extend " +
                             std::to_string(pen.m_Extend) + "\na " + a + "\nb " + b);
                ASSERT_EQ(got.m_Score, want.m_Score);
                ASSERT_EQ(got.m_RowA, want.m_RowA);
                ASSERT_EQ(got.m_RowB, want.m_RowB);
                for (int trim = 0; trim <= 1; ++trim)
                    for (int correct = 0; correct <= 1; ++correct)
                        ASSERT_EQ(calc_Distance(got.m_RowA.c_str(), got.m_RowB.c_str(), trim,
                                                correct),
                                  calc_Distance(want.m_RowA.c_str(), want.m_RowB.c_str(), trim,
                                                correct));
                if (!a.empty() && !b.empty()) {
                    const bool integer = pen.m_Integer && kernel != Needle::Kernel::Doubles;
                    ASSERT_EQ(needle.LastFill(),
                              integer ? Needle::Fill::Integer : Needle::Fill::Double);
                }
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 400);
}

// One Needle serves a whole run: rows of different shapes one after the
// other must not see each other's traceback.
TEST(GapdistNeedle, ReusedAcrossShapes)
{
    std::mt19937 rng(7);
    Needle needle(10, 0.5);
    NeedlePlain plain(10, 0.5);
    const int lens[][2] = {{300, 17}, {5, 290}, {1, 1}, {64, 64}, {17, 16}, {250, 260}, {3, 0}};
    for (const auto &l : lens) {
        const std::string a = RandomSeq(rng, l[0], "ACGT"), b = RandomSeq(rng, l[1], "ACGT");
        const Aligned got = AlignWith(needle, a, b), want = AlignWith(plain, a, b);
        EXPECT_EQ(got.m_Score, want.m_Score);
        EXPECT_EQ(got.m_RowA, want.m_RowA);
        EXPECT_EQ(got.m_RowB, want.m_RowB);
    }
}

// One traceback byte per cell, in one buffer sized for the largest pair.
TEST(GapdistNeedle, TracebackMemory)
{
    std::mt19937 rng(3);
    Needle needle(10, 0.5);
    const std::string big1 = RandomSeq(rng, 400, "ACGT"), big2 = RandomSeq(rng, 380, "ACGT");
    AlignWith(needle, big1, big2);
    const size_t afterBig = needle.TrackBytes();
    EXPECT_GE(afterBig, 400u * 380u);
    EXPECT_LE(afterBig, (400u + 16u) * (380u + 16u)); // about one byte a cell
    AlignWith(needle, RandomSeq(rng, 30, "ACGT"), RandomSeq(rng, 20, "ACGT"));
    EXPECT_EQ(needle.TrackBytes(), afterBig); // kept, not reallocated per pair

    // The longest pair a record allows passes 2^32 bytes; the size must not wrap.
    EXPECT_EQ(Needle::TrackBytesFor(65534, 65534, 16), size_t(4096) * 65550 * 16);
    EXPECT_EQ(Needle::TrackBytesFor(65534, 65534, 1), size_t(65534) * 65535);
    EXPECT_GT(Needle::TrackBytesFor(65534, 65534, 1), size_t(1) << 31); // past int
}

TEST(GapdistNeedle, EmptySequences)
{
    struct Row {
        const char *m_A, *m_B;
        double m_Score;
        const char *m_RowA, *m_RowB;
    };
    const Row rows[] = {
        {"", "", 0, "", ""},
        {"ACG", "", -11, "ACG", "---"},
        {"", "AC", -10.5, "--", "AC"},
    };
    for (const Row &r : rows) {
        Needle needle(10, 0.5);
        NeedlePlain plain(10, 0.5);
        for (const Aligned &got : {AlignWith(needle, r.m_A, r.m_B), AlignWith(plain, r.m_A, r.m_B)}) {
            EXPECT_EQ(got.m_Score, r.m_Score);
            EXPECT_EQ(got.m_RowA, r.m_RowA);
            EXPECT_EQ(got.m_RowB, r.m_RowB);
        }
    }
}

} // namespace

namespace {

// GetMaxInc: the best of a + match, b + horizontal and c + vertical, ties going
// to the vertical state, then the horizontal one, and the match state last.
TEST(GapdistVTracks, GetMaxIncPicksTheBestSumWithTheFillsTieOrder)
{
    const struct {
        double m_Match, m_Horiz, m_Vert, a, b, c;
        int m_Code;
        double m_Best;
    } rows[] = {
        {1, 2, 3, 10, 10, 10, 2, 13},
        {1, 2, 3, 20, 10, 10, 0, 21},
        {1, 2, 3, 10, 12, 10, 1, 14},
        // All equal: vertical.
        {0, 0, 0, 5, 5, 5, 2, 5},
        // Horizontal equal to vertical: vertical; match equal to horizontal: horizontal.
        {0, 0, 0, 1, 5, 5, 2, 5},
        {0, 0, 0, 6, 6, 5, 1, 6},
        {0, 0, 0, 7, 6, 5, 0, 7},
        // Impossible states lose against any real value.
        {0, 0, 0, -4, -1e100, -1e100, 0, -4},
        {0, 0, -1e100, -1e100, -1e100, 0, 2, -1e100},
        {-10, -0.5, -10, -1e100, -3, -1e100, 1, -3.5},
    };
    for (const auto &r : rows) {
        const VTracks t{r.m_Match, r.m_Horiz, r.m_Vert};
        double best = 12345;
        EXPECT_EQ(t.GetMaxInc(r.a, r.b, r.c, best), r.m_Code)
            << r.a << " " << r.b << " " << r.c;
        EXPECT_EQ(best, r.m_Best) << r.a << " " << r.b << " " << r.c;
    }
}

} // namespace
