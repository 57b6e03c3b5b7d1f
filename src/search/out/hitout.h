#pragma once

// Hit output dispatch of the single-threaded roads. A finished pairwise alignment is
// turned into an AlnData hit record, judged by the accept, weak and coverage options,
// and sent to every open hit output in one fixed order: the cluster-record file (H for
// an accepted hit, R for a reject under --output_rejects), then --blastout,
// --blast6out, --fastapairs and --userout. The threaded index search has sinks of its
// own and never comes here.
//
// Everything here belongs to the main thread.

#include <cstdint>
#include <cstdio>

#include "align/alndata.h"
#include "align/highscorepair.h"
#include "seq/seqdata.h"

// The four hit streams; null while closed. Only OpenOutputFiles opens them and only
// CloseOutputFiles closes them.
extern FILE *g_fBlastOut;
extern FILE *g_fBlast6Out;
extern FILE *g_fFastaPairs;
extern FILE *g_fUserOut;

// While true an accepted hit also writes its H record to the cluster-record file. The
// search driver clears it when it clusters with --maxaccepts other than 1 and writes
// one H record per query itself.
extern bool g_PXHitRecords;
// The same flag under the name the driver's side uses.
extern bool &g_WriteHitRecords;

// Opens each hit output an option names (--px, --blastout, --blast6out, --fastapairs,
// --userout, in that order) and makes this dispatch the judge of the ungapped pair
// aligner's HSPs. --userout needs --userfields. Warns when no output at all is named
// (--seedsout and --consout count as outputs).
void OpenOutputFiles();
// The warning of a search that names no output at all, which then runs all the same;
// the threaded index search gives it too.
void WarnNoOutputFile();
// Closes the cluster-record file and every open hit stream, and gives the ungapped
// pair aligner back its default judge (which accepts nothing).
void CloseOutputFiles();

// The accept test and the fan-out of one filled hit. Returns whether the hit was
// accepted; a weak hit is written to the outputs but counts as not accepted.
bool WriteHit(const AlnData &AD);

// Fillers: the hit takes both views (label, letters, length, index, strand, alphabet
// and ORF link), the segment, a private copy of the path, the identity by --iddef and
// the scores.
// An ungapped HSP (Leni == Lenj): path of Leni 'M', raw score = HSP score, ungapped
// bit score and E-value.
void HSPToAD(const SeqData &Query, const SeqData &Target, const HSP &HSP, AlnData &AD);
// A path over both whole sequences: the segment is (0, 0, LA, LB), the identity note is
// kept, and the three scores are FLT_MAX (not computed).
void PathToAD(const SeqData &Query, const SeqData &Target, const char *Path, AlnData &AD);
// A gapped HSP with its path: raw score = HSP score, gapped bit score and E-value.
void HSPPathToAD(const SeqData &Query, const SeqData &Target, const HSP &HSP,
  const char *Path, AlnData &AD);

bool WriteHitHSP(const SeqData &Query, const SeqData &Target, const HSP &HSP, AlnData &AD);
bool WriteHitPath(const SeqData &Query, const SeqData &Target, const char *Path,
  AlnData &AD);
bool WriteHitHSPPath(const SeqData &Query, const SeqData &Target, const HSP &HSP,
  const char *Path, AlnData &AD);

// Forwarders to the cluster-record file; each writes nothing while it is closed.
// An R record with the hit's identity and path, only under --output_rejects.
void OutputReject(const SeqData &Query, const SeqData &Target, const AlnData &AD);
// The same, under the name the pair search step uses.
void WriteRejectRecord(const SeqData &Query, const SeqData &Target, const AlnData &AD);
void OutputNewCluster(unsigned ClusterIndex, uint64_t Size, double AvgFractId,
  const char *Label);
void OutputLibCluster(unsigned ClusterIndex, uint64_t Size, double AvgFractId,
  const char *Label);
void OutputLibSeed(unsigned ClusterIndex, const char *Label, unsigned L);
void OutputNewSeed(unsigned ClusterIndex, const char *Label, unsigned L);
void OutputNoHit(const char *Label, unsigned L);

// Ends the run unless the path's M + D columns equal LA and its M + I columns LB, or
// when it holds any letter other than M, D and I.
void CheckPathLengths(const char *Path, unsigned LA, unsigned LB);

// The M, D and I columns among the n letters of Path, for CheckPathLengths. The SSE2
// form (only where VEXOR_X86_KERNELS is 1) counts sixteen letters a step; the plain
// loop is its reference.
void CountPathLettersPlain(const char *Path, size_t n, uint64_t &Ms, uint64_t &Ds,
  uint64_t &Is);
void CountPathLetters_sse2(const char *Path, size_t n, uint64_t &Ms, uint64_t &Ds,
  uint64_t &Is);
