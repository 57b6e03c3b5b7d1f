#pragma once

// The parent search of the chimera commands: candidate parents of one query from word
// counts on a few chunks of it, a global alignment to each, the few parents that
// together explain the query best position by position, and the three-way score of
// every pair of them.
//
// The chunk search asks for the seeds sharing the highest number of distinct chunk
// words, T, or T - 1. The fast form (GetChunkTopSeeds) gets that set without walking
// every seed list of every word; the plain form (GetChunkTopSeedsRef) runs the engine's
// plain count and hot list and reads the top two levels, and is the one used with
// --log_hothits, which logs that list.

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "chimera/chimehit.h"

class Ultra;
class HSPFinder;
class AlnParams;
class AlnHeuristics;
struct SeqData;

// The option rules both chimera commands share; Cmd names the command in messages.
// Ends the run on an option that would break the search (a zero divisor, a chunk start
// before the query, a NaN score, the hashed index).
void CheckChimeOptions(const char *Cmd);

// The ";size=" abundance of a label (strict: a missing or malformed field, or a value
// above 32 bits, ends the run).
unsigned GetLabelSize(const std::string &Label);

// Chunk length and chunk starts of a query of QL letters (--chunks, --minchunk).
void GetChunks(unsigned QL, unsigned &ChunkLength, std::vector<unsigned> &Los);

// The seeds whose count of distinct words shared with the engine's current query
// (words set with step 1) is the highest count T or T - 1 (at least 1), ascending.
// The fast form counts some seeds from their own letters, so every seed must have been
// entered under the distinct words of its letters taken every --dbstep letters, as
// Ultra::AddSeed and Ultra::FromFasta enter them (a .wdb index, built with a step of
// its own, does not qualify); a seed found otherwise ends the run at an assertion.
void GetChunkTopSeeds(Ultra &U, std::vector<unsigned> &Seeds);
void GetChunkTopSeedsRef(Ultra &U, std::vector<unsigned> &Seeds);

// Adds the top seeds of one chunk to Targets (kept ascending, each once); with --self
// a seed labelled as the chunk is not added.
void AddTargets(Ultra &U, const SeqData &ChunkQuery, std::vector<unsigned> &Targets);

// Candidate parents of Query, ascending. QuerySize 0: no abundance filter; otherwise a
// seed must have an abundance of at least --abskew x QuerySize. SeedSizes, when given,
// holds the abundance of every seed (so labels are not parsed again); otherwise each
// candidate's label is parsed.
void GetParents(Ultra &U, const SeqData &Query, unsigned QuerySize,
  std::vector<unsigned> &Parents, const std::vector<unsigned> *SeedSizes = nullptr);

// Smoothed per-position identity of Query to Parent along Path (query first).
void GetIdVec(const SeqData &Query, const SeqData &Parent, const std::string &Path,
  unsigned W, std::vector<unsigned> &IdVec);

// Best-parent selection over the identity vectors (an empty vector: no alignment),
// at most MaxPasses passes; returns positions in IdVecs in the order chosen.
void GetBestParents(const std::vector<std::vector<unsigned>> &IdVecs, unsigned QL,
  unsigned MaxPasses, std::vector<unsigned> &Best);

// True when Query is chimeric. TopParent receives the seed of the closest aligned
// candidate, UINT_MAX when none.
bool SearchChime(Ultra &U, const SeqData &Query, unsigned QuerySize, const AlnParams &AP,
  const AlnHeuristics &AH, HSPFinder &HF, ChimeHit &Hit, unsigned &TopParent,
  const std::vector<unsigned> *SeedSizes = nullptr);

// SearchChime, then the query's line of the chimera report.
bool SearchChimeAndWrite(Ultra &U, const SeqData &Query, unsigned QuerySize,
  const AlnParams &AP, const AlnHeuristics &AH, HSPFinder &HF, ChimeHit &Hit,
  unsigned &TopParent, const std::vector<unsigned> *SeedSizes = nullptr);

// The "@L" trace line of a scored record (verbose log of both commands).
void LogChimeHitLine(const char *Prefix, const ChimeHit &Hit);

// Closes a report stream and nulls it; a stream whose writes failed ends the run.
void CloseChimeReport(FILE *&f, const std::string &FileName);

// ---- Read pairs ----

// Read pair joining: First then Second (already oriented), with Pad letters 'n'
// between them, or overlapping by -Pad letters (half taken from the end of First,
// rounded down when Read1First, and the rest from the start of Second). False when
// the overlap n has n + 64 above the shorter read.
bool JoinMates(const std::string &First, const std::string &Second, bool Read1First,
  int64_t Pad, std::string &Joined);

// The first '.'-separated field of a reference label ("" for an empty label).
std::string GetSpeciesField(const char *Label);

// Mate labels: equal lengths, at least 3, equal but for the last two characters.
bool MateLabelsMatch(const char *Label1, const char *Label2);

bool SearchChimePair(Ultra &U, const AlnParams &AP, const AlnHeuristics &AH,
  HSPFinder &HF, const SeqData &Read1, const SeqData &Read2, unsigned t1, unsigned t2,
  ChimeHit &Hit, unsigned &TopParent);
