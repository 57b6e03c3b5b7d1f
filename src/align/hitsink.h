#pragma once

// Where the ungapped pair aligner sends each HSP it finds: the hit output dispatch
// fills the hit record (views, HSP, a path of M over the HSP, identity, raw score =
// HSP score, ungapped bit score and E-value), applies the accept test, writes an
// accepted hit to the outputs and says whether it was accepted.
//
// The dispatch lives with the hit writers; until they install it, the default only
// counts its calls and accepts nothing.

#include "align/alndata.h"
#include "align/highscorepair.h"
#include "seq/seqdata.h"

typedef bool (*WriteHitHSPFn)(const SeqData &Query, const SeqData &Target, const HSP &HSP,
  AlnData &AD);

// The installed dispatch; never null (SetWriteHitHSP(nullptr) restores the default).
extern WriteHitHSPFn g_WriteHitHSP;
void SetWriteHitHSP(WriteHitHSPFn Fn);

// The default: counts the call, leaves AD as it is, returns false.
bool WriteHitHSPCountOnly(const SeqData &Query, const SeqData &Target, const HSP &HSP,
  AlnData &AD);
unsigned GetWriteHitHSPCountOnlyCalls();
void ResetWriteHitHSPCountOnlyCalls();
