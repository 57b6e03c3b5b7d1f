// Global alignment with affine gaps (three states, full traceback) and the
// distance of two aligned rows.
//
// Conventions shared by both aligners below:
//  - penalties are given positive and held as scores: open 10 is score -10;
//    a gap of k letters scores open + (k - 1) * extend, end gaps included;
//  - letter codes: A 0, G 1, C 2, T 3, N 4, anything else (in practice '-')
//    -1; N against N scores 0, two equal codes +5, any other pair -4;
//  - states: 0 match, 1 horizontal gap (letter of b against '-'),
//    2 vertical gap (letter of a against '-');
//  - every maximum starts from the horizontal candidate, lets the vertical
//    one replace it when greater or equal and the match one only when
//    strictly greater, so ties go vertical, then horizontal, then match;
//  - Align writes both rows NUL-terminated into the caller's buffers, which
//    need room for strlen(a) + strlen(b) + 1 bytes, and returns the score.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Score of an impossible state.
constexpr double NEEDLE_IMPOSSIBLE = -1e100;

// The aligner gapdist runs. It keeps one traceback byte per cell (the three
// predecessor states packed) in a buffer allocated once and grown to the
// largest pair, and fills the matrix in strips of rows with SIMD integers
// whenever the penalties make integer arithmetic exact (the defaults do);
// otherwise it fills row by row in doubles. Either way the rows and the score
// are those of NeedlePlain, bit for bit.
class Needle {
public:
    double m_GapOpen;    // minus the gap-open penalty
    double m_GapExtend;  // minus the gap-extend penalty

    Needle(double gapOpen, double gapExtend);
    ~Needle();
    Needle(const Needle &) = delete;
    Needle &operator=(const Needle &) = delete;

    double Align(const char *a, const char *b, char *rowA, char *rowB);

    static void StrToCode(const char *s, size_t len, int32_t *codes);
    static double Score(int codeA, int codeB);

    // Bytes of traceback held now; one per cell of the largest pair so far,
    // plus strip padding.
    size_t TrackBytes() const { return m_TrackCapacity; }

    // The fill engines. Best picks the widest integer strips this processor
    // runs, and doubles when integers cannot be exact. Tests pin each engine
    // in turn to hold all of them to the same answers.
    enum class Kernel { Best, Strips16Avx512, Strips8Avx2, Strips4Portable, Doubles };
    Kernel m_Kernel = Kernel::Best;
    static bool Supports(Kernel kernel);

    // How the last Align filled its matrix, for tests and benchmarks.
    enum class Fill { Empty, Integer, Double };
    Fill LastFill() const { return m_LastFill; }

    // Bytes of traceback a pair needs when filled in strips of `lanes` rows
    // (1 for row-major); computed in size_t so no product of two int
    // lengths can wrap.
    static size_t TrackBytesFor(size_t lenA, size_t lenB, size_t lanes);

private:
    uint8_t *m_Tracks = nullptr;
    size_t m_TrackCapacity = 0;
    Fill m_LastFill = Fill::Empty;
    std::vector<int32_t> m_CodesA, m_CodesB, m_Carry;
    std::vector<double> m_RowValues;

    uint8_t *TracksFor(size_t bytes);
    double FillDouble(int lenA, int lenB, int *endState);
    bool FillInteger(int lenA, int lenB, double *score, int *endState, int *lanes);
    void Traceback(int lenA, int lenB, int endState, int lanes,
                   const char *a, const char *b, char *rowA, char *rowB);
};

// One traceback record per cell as the straightforward formulation keeps it:
// the state the traceback is in (end cell and traced cells only), then the
// best predecessor of the match, horizontal and vertical states.
struct DIRTracks {
    int32_t m_State;
    int32_t m_FromMatch;
    int32_t m_FromHoriz;
    int32_t m_FromVert;
};

// One value per state (match, horizontal gap, vertical gap). GetMaxInc adds a,
// b and c to the match, horizontal and vertical values and returns the state
// of the best sum, best set to it: ties go vertical, then horizontal, then
// match, as everywhere in the fill (which does this step inline).
struct VTracks {
    double m_Match;
    double m_Horiz;
    double m_Vert;

    int GetMaxInc(double a, double b, double c, double &best) const;
};

// The plain full-matrix aligner: one double at a time, 16 bytes of traceback
// per cell allocated per call. It defines the answer Needle must reproduce.
class NeedlePlain {
public:
    double m_GapOpen;
    double m_GapExtend;

    NeedlePlain(double gapOpen, double gapExtend);

    double Align(const char *a, const char *b, char *rowA, char *rowB);
    double CalculateMatrix(const int32_t *codesA, const int32_t *codesB, int lenA, int lenB,
                           DIRTracks *tracks);
    void GetAlignments(DIRTracks *tracks, int lenB, const char *a, const char *b,
                       char *rowA, char *rowB);
};

// Proportion of differing positions of two aligned rows; -1 when no position
// is compared. trim 1 leaves out end gaps; correct not 0 applies the Kimura
// formula below 0.75 and dayhoff_pams from 0.75 on.
double calc_Distance(const char *rowA, const char *rowB, int trim, int correct);

// 100 times the corrected distance for D = 0.750 + k / 1000, k = 0 ... 180.
extern const int32_t dayhoff_pams[181];
