#include "needle.h"
#include "util.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The strip kernel passes SIMD vectors only between inlined functions; the
// ABI note GCC attaches to such signatures is irrelevant here.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Traceback byte: predecessor of the match state in bits 0-1, of the
// horizontal state in bits 2-3, of the vertical state in bits 4-5, so the
// predecessor of state s sits at bits 2s and 2s + 1.
inline int PredOf(uint8_t packed, int state)
{
    return (packed >> (2 * state)) & 3;
}

// Horizontal first; vertical replaces on >=; match only on >.
inline int Best3(double h, double v, double m, double *best)
{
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

// Offset of cell (i, j), i, j >= 1, when rows are filled in strips of
// `lanes` rows, lane k of a strip handling row i0 + 1 + k at column t - k in
// step t; each step stores its `lanes` bytes together. lanes 1 is row-major.
inline size_t TrackOffset(int i, int j, int lenB, int lanes)
{
    const size_t stripBytes = (static_cast<size_t>(lenB) + lanes) * lanes;
    const int k = (i - 1) % lanes;
    return static_cast<size_t>((i - 1) / lanes) * stripBytes +
           (static_cast<size_t>(j) + k) * lanes + k;
}

// Integer fill. With every score and penalty a multiple of 2^-s and all
// reachable sums far inside int32, the double recurrence adds exactly, so
// integers scaled by 2^s make the same comparisons, ties included. The
// impossible value stays far below every reachable one and far above
// INT32_MIN even after the few additions garbage lanes make.
constexpr int32_t INT_IMPOSSIBLE = -(1 << 30);
constexpr double INT_REACH = static_cast<double>(1 << 28);
constexpr int MAX_LANES = 16;
constexpr int32_t PAD_CODE_A = 100; // rows past the end of a
constexpr int32_t PAD_CODE_B = 101; // columns outside b

struct IntScores {
    int32_t m_Open, m_Extend, m_Match, m_Mismatch;
};

bool IntegerScores(double open, double extend, int lenA, int lenB, IntScores *s)
{
    for (int shift = 0; shift <= 16; ++shift) {
        const double scale = std::ldexp(1.0, shift);
        const double o = open * scale, e = extend * scale;
        if (!(o == std::floor(o) && e == std::floor(e)))
            continue;
        const double step = std::max({5 * scale, std::fabs(o), std::fabs(e)});
        // Every value is a sum of at most lenA + lenB steps (plus the strip
        // padding), so this bounds all of them.
        if (step * (static_cast<double>(lenA) + lenB + 4 * MAX_LANES) >= INT_REACH)
            return false;
        s->m_Open = static_cast<int32_t>(o);
        s->m_Extend = static_cast<int32_t>(e);
        s->m_Match = static_cast<int32_t>(5 * scale);
        s->m_Mismatch = static_cast<int32_t>(-4 * scale);
        return true;
    }
    return false;
}

struct StripArgs {
    const int32_t *m_CodesA;  // padded with PAD_CODE_A to whole strips
    const int32_t *m_RevB;    // see FillStrips
    int m_LenA, m_LenB;
    IntScores m_Scores;
    uint8_t *m_Tracks;
    int32_t *m_CarryM, *m_CarryH, *m_CarryV;
    // results: values at the end cell
    int32_t m_EndMatch = 0, m_EndHoriz = 0, m_EndVert = 0;
};

#if defined(__GNUC__)
#define GAPDIST_SIMD 1

// Lanes of two vectors picked by constant indices: GCC takes them as a vector, clang
// as arguments.
#ifdef __clang__
#define GAPDIST_SHUFFLE(V, a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define GAPDIST_SHUFFLE(V, a, b, ...) __builtin_shuffle(a, b, V{__VA_ARGS__})
#endif

template <int W> struct Lanes;

template <> struct Lanes<4> {
    typedef int32_t V __attribute__((vector_size(16)));
    typedef uint8_t Bytes __attribute__((vector_size(4)));
    static inline __attribute__((always_inline)) V Iota() { return V{0, 1, 2, 3}; }
    static inline __attribute__((always_inline)) V ShiftIn(const V &v, int32_t x)
    {
        V xs = V{} + x;
        return GAPDIST_SHUFFLE(V, v, xs, 4, 0, 1, 2);
    }
};

template <> struct Lanes<8> {
    typedef int32_t V __attribute__((vector_size(32)));
    typedef uint8_t Bytes __attribute__((vector_size(8)));
    static inline __attribute__((always_inline)) V Iota() { return V{0, 1, 2, 3, 4, 5, 6, 7}; }
    // Lane k takes lane k - 1 of v; lane 0 takes x.
    static inline __attribute__((always_inline)) V ShiftIn(const V &v, int32_t x)
    {
        V xs = V{} + x;
        return GAPDIST_SHUFFLE(V, v, xs, 8, 0, 1, 2, 3, 4, 5, 6);
    }
};

template <> struct Lanes<16> {
    typedef int32_t V __attribute__((vector_size(64)));
    typedef uint8_t Bytes __attribute__((vector_size(16)));
    static inline __attribute__((always_inline)) V Iota()
    {
        return V{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    }
    // v by reference in every width: a 64-byte vector by value draws GCC's note on the
    // ABI change of 4.6, which the -Wpsabi pragma at the top does not silence.
    static inline __attribute__((always_inline)) V ShiftIn(const V &v, int32_t x)
    {
        V xs = V{} + x;
        return GAPDIST_SHUFFLE(V, v, xs, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
    }
};

// Strips of W rows, swept by anti-diagonal steps: in step t lane k holds
// cell (i0 + 1 + k, t - k). Its left neighbour is the same lane one step
// back, its upper neighbour lane k - 1 one step back, its diagonal one lane
// k - 1 two steps back, which is the upper vector of the previous step. Lane
// 0 takes its upper neighbour from the carry: the vectors the previous strip
// stored per step, whose last lane is that strip's last row, at column
// t - (W - 1) in slot t. A strip reads slot t + W - 1 before it overwrites
// slot t, so one carry serves all strips.
//
// m_RevB[m + W - j] is the code of column j (PAD_CODE_B outside 1 ... m),
// so lane k of step t loads column t - k from m_RevB + m + W - t.
template <int W>
static inline __attribute__((always_inline)) void FillStrips(StripArgs &args)
{
    typedef typename Lanes<W>::V V;
    typedef typename Lanes<W>::Bytes Bytes;
    const int n = args.m_LenA, m = args.m_LenB;
    const int32_t O = args.m_Scores.m_Open, E = args.m_Scores.m_Extend;
    const V vO = V{} + O, vE = V{} + E;
    const V vNeg = V{} + INT_IMPOSSIBLE;
    const V vMis = V{} + args.m_Scores.m_Mismatch;
    const V iota = Lanes<W>::Iota();
    const size_t stripBytes = (static_cast<size_t>(m) + W) * W;
    int32_t *const carryM = args.m_CarryM;
    int32_t *const carryH = args.m_CarryH;
    int32_t *const carryV = args.m_CarryV;

    const int lastStrip = (n - 1) / W;
    const int endLane = (n - 1) % W;
    const int endStep = m + endLane;

    for (int strip = 0; strip <= lastStrip; ++strip) {
        const int i0 = strip * W;
        V ca, border;
        std::memcpy(&ca, args.m_CodesA + i0, sizeof(V));
        // Column 0 of row i0 + 1 + k: only the vertical state is possible.
        border = O + (iota + i0) * E;
        const V eq = (ca == 4) ? V{} : (V{} + args.m_Scores.m_Match);

        // Step 0: lane 0 sits on column 0; the other lanes are before the
        // matrix and their values never reach a real cell.
        V curM = vNeg, curH = vNeg, curV = (iota == 0) ? border : vNeg;
        const size_t col0 = static_cast<size_t>(W - 1) * W + (W - 1);
        V upM = Lanes<W>::ShiftIn(vNeg, carryM[col0]);
        V upH = Lanes<W>::ShiftIn(vNeg, carryH[col0]);
        V upV = Lanes<W>::ShiftIn(vNeg, carryV[col0]);

        uint8_t *tracks = args.m_Tracks + strip * stripBytes;
        const int32_t *revB = args.m_RevB + m + W;
        const int lastStep = m + W - 1;
        for (int t = 1; t <= lastStep; ++t) {
            const size_t from = (static_cast<size_t>(t) + W - 1) * W + (W - 1);
            const V nUpM = Lanes<W>::ShiftIn(curM, carryM[from]);
            const V nUpH = Lanes<W>::ShiftIn(curH, carryH[from]);
            const V nUpV = Lanes<W>::ShiftIn(curV, carryV[from]);

            // Match: best of the diagonal cell's states plus the pair score.
            V best = (upH > upV) ? upH : upV;
            V codeM = 2 + (upH > upV);
            V gt = upM > best;
            codeM &= ~gt;
            best = gt ? upM : best;
            V cb;
            std::memcpy(&cb, revB - t, sizeof(V));
            const V newM = best + ((cb == ca) ? eq : vMis);

            // Horizontal: from the left cell.
            V h1 = curH + vE, h2 = curV + vO, h3 = curM + vO;
            V newH = (h1 > h2) ? h1 : h2;
            V codeH = 2 + (h1 > h2);
            gt = h3 > newH;
            codeH &= ~gt;
            newH = gt ? h3 : newH;

            // Vertical: from the cell above.
            V v1 = nUpH + vO, v2 = nUpV + vE, v3 = nUpM + vO;
            V newV = (v1 > v2) ? v1 : v2;
            V codeV = 2 + (v1 > v2);
            gt = v3 > newV;
            codeV &= ~gt;
            newV = gt ? v3 : newV;

            V outM = newM, outH = newH, outV = newV;
            if (t < W) {
                // Lane t is on column 0 now.
                const V atBorder = iota == t;
                outM = atBorder ? vNeg : outM;
                outH = atBorder ? vNeg : outH;
                outV = atBorder ? border : outV;
            }

            const V packed = codeM | (codeH << 2) | (codeV << 4);
            const Bytes bytes = __builtin_convertvector(packed, Bytes);
            std::memcpy(tracks + static_cast<size_t>(t) * W, &bytes, sizeof(Bytes));

            std::memcpy(carryM + static_cast<size_t>(t) * W, &outM, sizeof(V));
            std::memcpy(carryH + static_cast<size_t>(t) * W, &outH, sizeof(V));
            std::memcpy(carryV + static_cast<size_t>(t) * W, &outV, sizeof(V));

            if (strip == lastStrip && t == endStep) {
                args.m_EndMatch = outM[endLane];
                args.m_EndHoriz = outH[endLane];
                args.m_EndVert = outV[endLane];
            }
            curM = outM;
            curH = outH;
            curV = outV;
            upM = nUpM;
            upH = nUpH;
            upV = nUpV;
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) void FillAvx512(StripArgs &args)
{
    FillStrips<16>(args);
}

__attribute__((target("avx2"))) void FillAvx2(StripArgs &args)
{
    FillStrips<8>(args);
}
#endif

// Any x86-64 or other GCC target: 128-bit vectors, which every such target
// has natively; wider generic vectors would be split lane by lane.
void FillBaseline(StripArgs &args)
{
    FillStrips<4>(args);
}

bool HaveAvx512()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
#else
    return false;
#endif
}

bool HaveAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// The lane count a kernel fills with; 0 when it cannot run here.
int LanesOf(Needle::Kernel kernel)
{
    static const bool avx512 = HaveAvx512(), avx2 = HaveAvx2();
    switch (kernel) {
    case Needle::Kernel::Best: return avx512 ? 16 : avx2 ? 8 : 4;
    case Needle::Kernel::Strips16Avx512: return avx512 ? 16 : 0;
    case Needle::Kernel::Strips8Avx2: return avx2 ? 8 : 0;
    case Needle::Kernel::Strips4Portable: return 4;
    case Needle::Kernel::Doubles: return 0;
    }
    return 0;
}

void RunStrips(Needle::Kernel kernel, StripArgs &args)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx512 = HaveAvx512(), avx2 = HaveAvx2();
    if (kernel == Needle::Kernel::Strips16Avx512 || (kernel == Needle::Kernel::Best && avx512)) {
        FillAvx512(args);
        return;
    }
    if (kernel == Needle::Kernel::Strips8Avx2 || (kernel == Needle::Kernel::Best && avx2)) {
        FillAvx2(args);
        return;
    }
#endif
    FillBaseline(args);
}
#endif // GNU vector extensions

} // namespace

Needle::Needle(double gapOpen, double gapExtend) : m_GapOpen(-gapOpen), m_GapExtend(-gapExtend)
{
}

Needle::~Needle()
{
    free(m_Tracks);
}

void Needle::StrToCode(const char *s, size_t len, int32_t *codes)
{
    for (size_t k = 0; k < len; ++k) {
        switch (s[k]) {
        case 'A': case 'a': codes[k] = 0; break;
        case 'G': case 'g': codes[k] = 1; break;
        case 'C': case 'c': codes[k] = 2; break;
        case 'T': case 't': codes[k] = 3; break;
        case 'N': case 'n': codes[k] = 4; break;
        default: codes[k] = -1; break;
        }
    }
}

double Needle::Score(int codeA, int codeB)
{
    if (codeA == 4 && codeB == 4)
        return 0;
    return codeA == codeB ? 5 : -4;
}

bool Needle::Supports(Kernel kernel)
{
#ifdef GAPDIST_SIMD
    return kernel == Kernel::Doubles || LanesOf(kernel) != 0;
#else
    return kernel == Kernel::Best || kernel == Kernel::Doubles;
#endif
}

size_t Needle::TrackBytesFor(size_t lenA, size_t lenB, size_t lanes)
{
    const size_t strips = (lenA + lanes - 1) / lanes;
    return strips * (lenB + lanes) * lanes;
}

uint8_t *Needle::TracksFor(size_t bytes)
{
    if (bytes > m_TrackCapacity) {
        // The old contents are dead, so no copy: free first to keep the peak
        // at one matrix.
        free(m_Tracks);
        m_Tracks = nullptr;
        m_Tracks = reinterpret_cast<uint8_t *>(Malloc(bytes));
        m_TrackCapacity = bytes;
    }
    return m_Tracks;
}

// Row-major fill in doubles, for penalties integers cannot mirror exactly.
// Same operations in the same order as NeedlePlain, so the same values.
double Needle::FillDouble(int lenA, int lenB, int *endState)
{
    const double O = m_GapOpen, E = m_GapExtend;
    const size_t width = static_cast<size_t>(lenB) + 1;
    uint8_t *tracks = TracksFor(TrackBytesFor(lenA, lenB, 1));
    m_RowValues.resize(3 * width);
    double *rowM = m_RowValues.data(), *rowH = rowM + width, *rowV = rowH + width;
    rowM[0] = 0;
    rowH[0] = NEEDLE_IMPOSSIBLE;
    rowV[0] = NEEDLE_IMPOSSIBLE;
    for (int j = 1; j <= lenB; ++j) {
        rowM[j] = NEEDLE_IMPOSSIBLE;
        rowH[j] = O + (j - 1) * E;
        rowV[j] = NEEDLE_IMPOSSIBLE;
    }
    const int32_t *codesA = m_CodesA.data(), *codesB = m_CodesB.data();
    for (int i = 1; i <= lenA; ++i) {
        double dM = rowM[0], dH = rowH[0], dV = rowV[0];
        rowM[0] = NEEDLE_IMPOSSIBLE;
        rowH[0] = NEEDLE_IMPOSSIBLE;
        rowV[0] = O + (i - 1) * E;
        uint8_t *t = tracks + TrackOffset(i, 0, lenB, 1);
        for (int j = 1; j <= lenB; ++j) {
            const double uM = rowM[j], uH = rowH[j], uV = rowV[j];
            const double lM = rowM[j - 1], lH = rowH[j - 1], lV = rowV[j - 1];
            double best, h, v;
            const int pm = Best3(dH, dV, dM, &best);
            const double m = Score(codesA[i - 1], codesB[j - 1]) + best;
            const int ph = Best3(lH + E, lV + O, lM + O, &h);
            const int pv = Best3(uH + O, uV + E, uM + O, &v);
            t[j] = static_cast<uint8_t>(pm | ph << 2 | pv << 4);
            dM = uM;
            dH = uH;
            dV = uV;
            rowM[j] = m;
            rowH[j] = h;
            rowV[j] = v;
        }
    }
    double score;
    *endState = Best3(rowH[lenB], rowV[lenB], rowM[lenB], &score);
    return score;
}

bool Needle::FillInteger(int lenA, int lenB, double *score, int *endState, int *lanes)
{
#ifdef GAPDIST_SIMD
    IntScores scores;
    if (!IntegerScores(m_GapOpen, m_GapExtend, lenA, lenB, &scores))
        return false;
    const int W = LanesOf(m_Kernel);
    if (W == 0)
        return false;
    const size_t n = lenA, m = lenB;

    // Rows past the end of a fill the last strip with codes nothing equals.
    m_CodesA.resize((n + W - 1) / W * W, PAD_CODE_A);
    std::vector<int32_t> &revB = m_Carry; // reused: codes first, carry after
    const size_t revLen = m + 2 * W;
    const size_t carryLen = (m + 2 * W) * W;
    revB.assign(revLen + 3 * carryLen, INT_IMPOSSIBLE);
    for (size_t r = 0; r < revLen; ++r) {
        const long j = static_cast<long>(m + W) - static_cast<long>(r);
        revB[r] = (j >= 1 && j <= static_cast<long>(m)) ? m_CodesB[j - 1] : PAD_CODE_B;
    }
    StripArgs args;
    args.m_CodesA = m_CodesA.data();
    args.m_RevB = revB.data();
    args.m_LenA = lenA;
    args.m_LenB = lenB;
    args.m_Scores = scores;
    args.m_Tracks = TracksFor(TrackBytesFor(n, m, W));
    args.m_CarryM = revB.data() + revLen;
    args.m_CarryH = args.m_CarryM + carryLen;
    args.m_CarryV = args.m_CarryH + carryLen;
    // Row 0 sits in the last lane of the carry, column j in slot j + W - 1.
    for (size_t j = 0; j <= m; ++j) {
        const size_t slot = (j + W - 1) * W + (W - 1);
        args.m_CarryM[slot] = (j == 0) ? 0 : INT_IMPOSSIBLE;
        args.m_CarryH[slot] =
            (j == 0) ? INT_IMPOSSIBLE : scores.m_Open + static_cast<int32_t>(j - 1) * scores.m_Extend;
        args.m_CarryV[slot] = INT_IMPOSSIBLE;
    }
    RunStrips(m_Kernel, args);

    // Same choice as the double end cell; the integers are exact multiples.
    double best;
    *endState = Best3(args.m_EndHoriz, args.m_EndVert, args.m_EndMatch, &best);
    const double scale = static_cast<double>(scores.m_Match) / 5;
    *score = best / scale;
    *lanes = W;
    return true;
#else
    (void)lenA; (void)lenB; (void)score; (void)endState; (void)lanes;
    return false;
#endif
}

void Needle::Traceback(int lenA, int lenB, int endState, int lanes, const char *a,
                       const char *b, char *rowA, char *rowB)
{
    size_t cols = 0;
    int i = lenA, j = lenB, state = endState;
    while (i >= 1 && j >= 1) {
        const uint8_t packed = m_Tracks[TrackOffset(i, j, lenB, lanes)];
        const int pred = PredOf(packed, state);
        switch (state) {
        case 0:
            rowA[cols] = a[i - 1];
            rowB[cols] = b[j - 1];
            --i;
            --j;
            break;
        case 2:
            rowA[cols] = a[i - 1];
            rowB[cols] = '-';
            --i;
            break;
        case 1:
            rowA[cols] = '-';
            rowB[cols] = b[j - 1];
            --j;
            break;
        default:
            Die("Error No Match %d %d", i, j);
        }
        ++cols;
        state = pred;
    }
    for (; i >= 1; --i, ++cols) {
        rowA[cols] = a[i - 1];
        rowB[cols] = '-';
    }
    for (; j >= 1; --j, ++cols) {
        rowA[cols] = '-';
        rowB[cols] = b[j - 1];
    }
    std::reverse(rowA, rowA + cols);
    std::reverse(rowB, rowB + cols);
    rowA[cols] = 0;
    rowB[cols] = 0;
}

double Needle::Align(const char *a, const char *b, char *rowA, char *rowB)
{
    const size_t lenA = strlen(a), lenB = strlen(b);
    m_CodesA.resize(lenA);
    m_CodesB.resize(lenB);
    StrToCode(a, lenA, m_CodesA.data());
    StrToCode(b, lenB, m_CodesB.data());

    double score;
    int endState;
    int lanes = 1;
    if (lenA == 0 || lenB == 0) {
        // No cell to fill: the end cell is a border cell.
        const double O = m_GapOpen, E = m_GapExtend;
        if (lenA == 0 && lenB == 0)
            endState = Best3(NEEDLE_IMPOSSIBLE, NEEDLE_IMPOSSIBLE, 0, &score);
        else if (lenA == 0)
            endState = Best3(O + (static_cast<int>(lenB) - 1) * E, NEEDLE_IMPOSSIBLE,
                             NEEDLE_IMPOSSIBLE, &score);
        else
            endState = Best3(NEEDLE_IMPOSSIBLE, O + (static_cast<int>(lenA) - 1) * E,
                             NEEDLE_IMPOSSIBLE, &score);
        m_LastFill = Fill::Empty;
    } else if (FillInteger(static_cast<int>(lenA), static_cast<int>(lenB), &score, &endState,
                           &lanes)) {
        m_LastFill = Fill::Integer;
    } else {
        score = FillDouble(static_cast<int>(lenA), static_cast<int>(lenB), &endState);
        lanes = 1;
        m_LastFill = Fill::Double;
    }
    Traceback(static_cast<int>(lenA), static_cast<int>(lenB), endState, lanes, a, b, rowA, rowB);
    return score;
}

double calc_Distance(const char *rowA, const char *rowB, int trim, int correct)
{
    const long lenA = static_cast<long>(strlen(rowA)), lenB = static_cast<long>(strlen(rowB));
    long start, end; // window [start, end)
    if (trim == 1) {
        long leadA = 0, leadB = 0;
        while (leadA < lenA && rowA[leadA] == '-')
            ++leadA;
        while (leadB < lenB && rowB[leadB] == '-')
            ++leadB;
        // A row of gaps only has no last letter: its window is empty.
        long lastA = lenA - 1, lastB = lenB - 1;
        while (lastA >= 0 && rowA[lastA] == '-')
            --lastA;
        while (lastB >= 0 && rowB[lastB] == '-')
            --lastB;
        start = std::max(leadA, leadB);
        end = std::min(lastA, lastB) + 1;
    } else {
        start = 0;
        end = std::min(lenA, lenB);
    }

    long positions = 0, differences = 0;
    bool inGapA = false, inGapB = false;
    for (long k = start; k < end; ++k) {
        const char x = rowA[k], y = rowB[k];
        if (x == '-' && y != '-') {
            if (!inGapA) {
                ++positions;
                ++differences;
            }
            inGapA = true;
            inGapB = false;
        } else if (x == '-' && y == '-') {
            // a column of two gaps changes nothing
        } else if ((x == 'N' && y == 'N') || (x == '.' && y == '.')) {
            inGapA = false;
            inGapB = false;
        } else if (y == '-') {
            if (!inGapB) {
                ++positions;
                ++differences;
            }
            inGapB = true;
            inGapA = false;
        } else {
            ++positions;
            if (x != y)
                ++differences;
            inGapA = false;
            inGapB = false;
        }
    }
    if (positions == 0)
        return -1;
    const double d = static_cast<double>(differences) / static_cast<double>(positions);
    if (correct == 0)
        return d;
    if (d >= 0.75) {
        if (d > 0.93)
            return 10.0;
        const int k = static_cast<int>(1000 * d - 750);
        return dayhoff_pams[k] / 100.0;
    }
    if (d > 0)
        return -std::log(1 - d - 0.2 * d * d);
    return d;
}

const int32_t dayhoff_pams[181] = {
    195, 196, 197, 198, 199, 200, 200, 201, 202, 203, //   0
    204, 205, 206, 207, 208, 209, 209, 210, 211, 212, //  10
    213, 214, 215, 216, 217, 218, 219, 220, 221, 222, //  20
    223, 224, 226, 227, 228, 229, 230, 231, 232, 233, //  30
    234, 236, 237, 238, 239, 240, 241, 243, 244, 245, //  40
    246, 248, 249, 250, 252, 253, 254, 255, 257, 258, //  50
    260, 261, 262, 264, 265, 267, 268, 270, 271, 273, //  60
    274, 276, 277, 279, 281, 282, 284, 285, 287, 289, //  70
    291, 292, 294, 296, 298, 299, 301, 303, 305, 307, //  80
    309, 311, 313, 315, 317, 319, 321, 323, 325, 328, //  90
    330, 332, 335, 337, 339, 342, 344, 347, 349, 352, // 100
    354, 357, 360, 362, 365, 368, 371, 374, 377, 380, // 110
    383, 386, 389, 393, 396, 399, 403, 407, 410, 414, // 120
    418, 422, 426, 430, 434, 438, 442, 447, 451, 456, // 130
    461, 466, 471, 476, 482, 487, 493, 498, 504, 511, // 140
    517, 524, 531, 538, 545, 553, 560, 569, 577, 586, // 150
    595, 605, 615, 626, 637, 649, 661, 675, 688, 703, // 160
    719, 736, 754, 775, 796, 819, 845, 874, 907, 945, // 170
    988,                                              // 180
};
