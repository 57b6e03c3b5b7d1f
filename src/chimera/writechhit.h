#pragma once

// The chimera report (--tandraout, one 17-column line per query) and the chimera
// alignment report (--tandraalns, one block per scored pair with positive divergence).
// Both streams are run-wide: the chimera command creates them when their options name
// a file and closes them at its end; a stream that is not open is null and every
// writer given a null stream writes nothing.

#include <cstdio>

struct ChimeHit;

// Run-wide report streams, null until the command creates them.
extern FILE *g_fTandraOut;
extern FILE *g_fTandraAlns;

// The heading line of the report's columns (the first, the score, has no name);
// nothing when f is null.
void WriteChimeraHeader(FILE *f);

// One report line; the form follows Score (below 0, exactly 0, above 0).
void WriteChimeraLine(FILE *f, const ChimeHit &Hit);

// One alignment block in pieces of 80 columns; nothing when f is null or Div <= 0.
void WriteChimeraAln(FILE *f, const ChimeHit &Hit);
