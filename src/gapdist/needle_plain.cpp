// The straightforward aligner, kept as the oracle for the fast one: every
// value a double, every cell's decisions in a 16-byte record.
#include "needle.h"
#include "util.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Scores of one cell for the match, horizontal-gap and vertical-gap states; NEEDLE_IMPOSSIBLE
// marks a state the cell cannot be in.
struct Values {
    double m_Match, m_Horiz, m_Vert;
};

// Horizontal first; vertical replaces on >=; match only on >.
inline int Best3(double h, double v, double m, double *best)
{
    // Example of the tie order: h = v = m = -5 returns 2 with best -5; h = -5, v = -6, m = -5
    // returns 1.
    double r = h;
    int code = 1;
    if (v >= r) {
        r = v;
        code = 2;
    }
    if (m > r) {
        r = m;
        code = 0;
    }
    *best = r;
    return code;
}

} // namespace

// Starts from vertical and lets horizontal, then match, replace it only when strictly greater,
// which gives the same tie order as Best3.
int VTracks::GetMaxInc(double a, double b, double c, double &best) const
{
    best = c + m_Vert;
    int code = 2;
    if (b + m_Horiz > best) {
        best = b + m_Horiz;
        code = 1;
    }
    if (a + m_Match > best) {
        best = a + m_Match;
        code = 0;
    }
    return code;
}

// Penalties are stored negated, so every gap term below is added.
NeedlePlain::NeedlePlain(double gapOpen, double gapExtend)
    : m_GapOpen(-gapOpen), m_GapExtend(-gapExtend)
{
}

double NeedlePlain::CalculateMatrix(const int32_t *codesA, const int32_t *codesB, int lenA,
                                    int lenB, DIRTracks *tracks)
{
    const double O = m_GapOpen, E = m_GapExtend;
    // A single row of width lenB + 1 is reused: before column j is overwritten it still holds row
    // i - 1.
    const size_t width = static_cast<size_t>(lenB) + 1;
    std::vector<Values> row(width);
    // Row 0 is reachable only through horizontal gaps. With open 10 and extend 1, j = 3 scores -10
    // + 2 * -1 = -12.
    row[0] = {0, NEEDLE_IMPOSSIBLE, NEEDLE_IMPOSSIBLE};
    for (int j = 1; j <= lenB; ++j)
        row[j] = {NEEDLE_IMPOSSIBLE, O + (j - 1) * E, NEEDLE_IMPOSSIBLE};

    for (int i = 1; i <= lenA; ++i) {
        // Keeps row i - 1's column 0 before it is overwritten, as the diagonal neighbour of column
        // 1.
        Values diag = row[0];
        row[0] = {NEEDLE_IMPOSSIBLE, NEEDLE_IMPOSSIBLE, O + (i - 1) * E};
        DIRTracks *t = tracks + static_cast<size_t>(i) * width;
        for (int j = 1; j <= lenB; ++j) {
            const Values up = row[j];
            const Values left = row[j - 1];
            Values cur;
            double best;
            // Placeholder only: the traceback overwrites m_State with the state it arrives in.
            t[j].m_State = 0;
            t[j].m_FromMatch = Best3(diag.m_Horiz, diag.m_Vert, diag.m_Match, &best);
            cur.m_Match = Needle::Score(codesA[i - 1], codesB[j - 1]) + best;
            // A gap continues from its own state with E and opens from either other state with O.
            t[j].m_FromHoriz =
                Best3(left.m_Horiz + E, left.m_Vert + O, left.m_Match + O, &cur.m_Horiz);
            t[j].m_FromVert = Best3(up.m_Horiz + O, up.m_Vert + E, up.m_Match + O, &cur.m_Vert);
            // The old up value becomes the diagonal for column j + 1.
            diag = up;
            row[j] = cur;
        }
    }
    const Values &end = row[lenB];
    double score;
    int state = Best3(end.m_Horiz, end.m_Vert, end.m_Match, &score);
    // Only the end cell gets a state here. Row 0 and column 0 of tracks are never written, and the
    // traceback loop stops before reading them.
    tracks[static_cast<size_t>(lenA) * width + lenB].m_State = state;
    return score;
}

void NeedlePlain::GetAlignments(DIRTracks *tracks, int lenB, const char *a, const char *b,
                                char *rowA, char *rowB)
{
    const int lenA = static_cast<int>(strlen(a));
    const size_t width = static_cast<size_t>(lenB) + 1;
    std::vector<char> workA, workB;
    workA.reserve(static_cast<size_t>(lenA) + lenB + 10);
    workB.reserve(static_cast<size_t>(lenA) + lenB + 10);
    int i = lenA, j = lenB;
    // Each cell's m_State tells which state the path is in. That state's predecessor is then
    // stored into the cell the step lands on.
    while (i >= 1 && j >= 1) {
        const DIRTracks &cell = tracks[static_cast<size_t>(i) * width + j];
        int p;
        switch (cell.m_State) {
        case 0:
            p = cell.m_FromMatch;
            workA.push_back(a[i - 1]);
            workB.push_back(b[j - 1]);
            --i;
            --j;
            break;
        case 2:
            p = cell.m_FromVert;
            workA.push_back(a[i - 1]);
            workB.push_back('-');
            --i;
            break;
        case 1:
            p = cell.m_FromHoriz;
            workA.push_back('-');
            workB.push_back(b[j - 1]);
            --j;
            break;
        default:
            Die("Error No Match %d %d", i, j);
        }
        // i and j have already moved, so this records the state of the next cell to be read. On
        // row 0 or column 0 it is written but never read.
        tracks[static_cast<size_t>(i) * width + j].m_State = p;
    }
    // Leading letters of a left over after the walk are set against gaps, then those of b.
    for (; i >= 1; --i) {
        workA.push_back(a[i - 1]);
        workB.push_back('-');
    }
    for (; j >= 1; --j) {
        workA.push_back('-');
        workB.push_back(b[j - 1]);
    }
    // Letters were gathered end first. At most lenA + lenB of them are copied, within the buffer
    // size the header requires.
    std::reverse_copy(workA.begin(), workA.end(), rowA);
    std::reverse_copy(workB.begin(), workB.end(), rowB);
    rowA[workA.size()] = 0;
    rowB[workB.size()] = 0;
}

double NeedlePlain::Align(const char *a, const char *b, char *rowA, char *rowB)
{
    const size_t lenA = strlen(a), lenB = strlen(b);
    std::vector<int32_t> codesA(lenA + 1), codesB(lenB + 1);
    Needle::StrToCode(a, lenA, codesA.data());
    Needle::StrToCode(b, lenB, codesB.data());
    // Not zeroed: the fill writes every cell the traceback reads.
    std::unique_ptr<DIRTracks[]> tracks(new DIRTracks[(lenA + 1) * (lenB + 1)]);
    double score = CalculateMatrix(codesA.data(), codesB.data(), static_cast<int>(lenA),
                                   static_cast<int>(lenB), tracks.get());
    GetAlignments(tracks.get(), static_cast<int>(lenB), a, b, rowA, rowB);
    return score;
}
