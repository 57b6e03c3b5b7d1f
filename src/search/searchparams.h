#pragma once

// The summary of a search or clustering run's algorithm and parameters, written to the
// log before the first alignment.

class SFasta;
class SeqDB;
class AlnParams;
class AlnHeuristics;

// Query may be null (no query set section); it must be open, as its alphabet is
// asked. DB counts as empty when it is null or holds no sequence. Writes nothing
// when no log is open.
void LogAlgorithmParams(SFasta *Query, SeqDB *DB, bool Cluster, bool Global,
  bool Translated, bool Clumping, const AlnParams &AP, const AlnHeuristics &AH);
