#pragma once

// The degenerate-primer toolkit shared by --primer1, --primer2, --primernorm and
// --primercut: degeneracy, melting temperature, exact primer search over a target set,
// best hit with mismatches in one read, distinct-read counting and the enumeration of
// candidate primers into scored records.
//
// Matching: a target letter and a primer letter agree when g_NucleoCharMask of the
// target letter and g_IUPACCharMask of the primer letter share a bit, so N (or any
// IUPAC code) in a target never matches, and a primer letter matches in either case.
// Each fast search has a plain form beside it that defines its answer.

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "seq/alpha.h"

class SeqDB;

// Degeneracy is saturated here rather than wrapped, so a very degenerate primer can
// never look like a specific one.
const unsigned MAX_DEG = 4294967295u;

// Buckets of the distinct-read table (a prime).
const unsigned UNIQUE_BUCKETS = 10000019u;

struct PrimerData
{
	std::string Label;
	std::string Seq;
	bool Fwd = false;
	double CovPct = 0;
	double SensPct = 0;
	double Score = 0;
	unsigned *Pos = nullptr;	// one entry per target, UINT_MAX: no hit; myalloc'd
	unsigned AvgPos = 0;
};

unsigned GetDegChar(char c);
unsigned GetDeg(const byte *Seq, unsigned L);
unsigned GetDeg(const std::string &Seq);
double GetTm(const byte *Seq, unsigned L);
double GetTm(const std::string &Seq);

// Exact search of the primer in every target (given strand only); Pos gets the first
// hit offset of each target or UINT_MAX. Returns the number of targets hit.
unsigned SearchPrimer(const SeqDB &Targets, const byte *Primer, unsigned PrimerL,
  unsigned *Pos, unsigned &AvgPos);
unsigned SearchPrimerRef(const SeqDB &Targets, const byte *Primer, unsigned PrimerL,
  unsigned *Pos, unsigned &AvgPos);
// First offset of an exact hit in one sequence, UINT_MAX when none.
unsigned FindPrimer(const byte *Seq, unsigned L, const byte *Primer, unsigned PrimerL);
unsigned FindPrimerRef(const byte *Seq, unsigned L, const byte *Primer, unsigned PrimerL);

// Best hit with mismatches: the first offset with the lowest mismatch count. A
// sequence shorter than the primer gives Pos UINT_MAX and Diffs UINT_MAX.
void GetBestHitRef(const byte *Seq, unsigned L, const byte *Primer, unsigned PrimerL,
  unsigned &Pos, unsigned &Diffs);

// The bit-parallel best-hit search: per sequence, one match bit vector per distinct
// primer-letter mask; 64 offsets at a time, mismatch counts held in bit planes.
class PrimerHitFinder
{
public:
	// Primers are copied; at most 8 per finder.
	void SetPrimers(const std::vector<std::string> &Primers);
	void SetSeq(const byte *Seq, unsigned L);
	void GetBestHit(unsigned PrimerIndex, unsigned &Pos, unsigned &Diffs) const;
	~PrimerHitFinder();

private:
	std::vector<std::string> m_Primers;
	std::vector<std::vector<unsigned>> m_MaskSlot;	// per primer, per letter: slot or UINT_MAX
	std::vector<byte> m_SlotMask;
	unsigned m_L = 0;
	unsigned m_Words = 0;
	unsigned m_MaxWords = 0;
	uint64_t *m_Vecs = nullptr;	// slot-major, m_MaxWords words each
};

// Bucket of one read in the distinct-read table (the read's letters upper-cased).
unsigned GetReadBucket(const byte *Seq, unsigned L);

// Distinct reads by bucket. The table is allocated once per run; only the buckets
// marked by a count are cleared after it, which keeps every count starting from an
// all-zero table.
class UniqueCounter
{
public:
	void Begin();
	void Add(const byte *Seq, unsigned L);
	unsigned End();
};

unsigned CountUniqueSeqs(const SeqDB &Reads);
// Plain form: a fresh set of buckets every time.
unsigned CountUniqueSeqsRef(const SeqDB &Reads);

double GetReadSens(const SeqDB &Targets, unsigned ReadLength, unsigned PrimerL, bool Fwd,
  const unsigned *Pos);

// --fc and --fs must give a defined score: finite, not negative, not both 0.
void CheckPrimerWeights();

// What EnumPrimers is asked.
struct PrimerEnumParams
{
	unsigned ReadLength = 0;
	double MinCovPct = 0;
	// A candidate above it is left out and named in a warning (the first
	// MAX_DEG_WARNINGS of them, then their count); 0: no limit.
	unsigned MaxDeg = 0;
	// Each candidate is also searched reverse-complemented, and that strand kept when
	// it hits strictly more targets.
	bool RevComp = false;
	// Read sensitivity of each primer kept, with MaxCov and MaxSens.
	bool WantSens = false;
};
const unsigned MAX_DEG_WARNINGS = 10;

// The search as the options ask it (--readlength, --mincov, --maxdeg), forward strand
// only and without sensitivities; each command sets what it wants beyond that.
PrimerEnumParams GetPrimerEnumParams();

// What EnumPrimers found.
struct PrimerEnumResult
{
	// Highest score first; FreePrimerDatas frees them.
	std::vector<PrimerData> PDs;
	double MaxCov = 0;
	double MaxSens = 0;
	// Targets hit by at least one candidate searched (in its chosen orientation),
	// whatever its coverage.
	unsigned TargetsHit = 0;
	unsigned CandCount = 0;
	// Candidates left out above MaxDeg, and that limit.
	unsigned DegSkipped = 0;
	unsigned MaxDeg = 0;
};

PrimerEnumResult EnumPrimers(const SeqDB &Cands, const SeqDB &Targets,
  const PrimerEnumParams &Params);

// The primers a command needs to match a target.
enum class PrimersPerMatch { One = 1, Pair = 2 };

// The zero-match warning of a primer command: Head, then, when the candidates left out
// above --maxdeg leave fewer than Need (so that nothing else can be the cause), their
// count and how to let them in; else UsualCause, with the count of those left out, if
// any, after it.
std::string ZeroMatchText(const PrimerEnumResult &Enum, PrimersPerMatch Need,
  const std::string &Head, const std::string &UsualCause);
void FreePrimerDatas(std::vector<PrimerData> &PDs);

// The closing line of a primer command on standard error: Count of Total and What
// ("reads cut", say); when Count is 0, the warning WhyNone instead of silence.
void ReportPrimerCount(uint64_t Count, uint64_t Total, const char *What,
  const std::string &WhyNone);

// Reads the candidate file with --minlen 1 (restored afterwards).
void ReadPrimerFile(const std::string &FileName, SeqDB &DB);
