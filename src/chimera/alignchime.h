#pragma once

// Scores one query against one ordered pair of candidate parents as a chimera: left
// part copied from one parent, right part from the other. The caller sets Hit.IdQT
// before the call; every other field of Hit is filled here (a pair without chimeric
// signal leaves Hit reset, Score -1.0, which loses against any scored pair).
// Whenever a scoring finds Div > 0 and g_fTandraAlns is open, the scored record is
// written there as one alignment block.

#include <string>

struct SeqData;
struct ChimeHit;

// y / ((n + --dn) * --xn + a * --xa)
double GetHalfScore(double y, double n, double a);

// Query, A and B with the global paths of the query (first) against A and against B.
// Builds the three rows and scores them globally, or locally with --pxl.
void AlignChime(const SeqData &Query, const SeqData &A, const SeqData &B,
  const std::string &PathQA, const std::string &PathQB, ChimeHit &Hit);

// Three ready rows of one length scored as AlignChime scores the rows it builds:
// globally, or locally with --pxl.
void AlignChime3(const std::string &Q3, const std::string &A3, const std::string &B3,
  const std::string &QLabel, const std::string &ALabel, const std::string &BLabel,
  ChimeHit &Hit);

// Three gapped rows of one length ('-' and '.' are gaps, either case): the columns
// where not all three hold a gap, upper-cased, scored by AlignChime3. With --realign
// the rows go to AlignChimeRealign instead.
void AlignChimeRows(const SeqData &QSD3, const SeqData &ASD3, const SeqData &BSD3,
  ChimeHit &Hit);

// The letters of the three rows without their gaps, each parent aligned to the query
// again (GlobalAlignStr) and scored by AlignChime. When a row has no letters or an
// alignment gives up there is nothing to score: Hit is reset (IdQT kept) with the
// query's label, as a pair without chimeric signal leaves it.
void AlignChimeRealign(const SeqData &QSD3, const SeqData &ASD3, const SeqData &BSD3,
  ChimeHit &Hit);

// Global scoring of three rows of one length.
void AlignChimeGlobal3(const std::string &Q3, const std::string &A3,
  const std::string &B3, const std::string &QLabel, const std::string &ALabel,
  const std::string &BLabel, ChimeHit &Hit);

// The best stretch between two diff columns, each scored by AlignChimeGlobal3 and
// scaled by its share of the query letters; keeps the caller's IdQT so that
// Div = IdQM - IdQT as in the global scoring.
void AlignChimeLocal(const std::string &Q3, const std::string &A3,
  const std::string &B3, const std::string &QLabel, const std::string &ALabel,
  const std::string &BLabel, ChimeHit &Hit);

// A scoring of three rows into Hit (AlignChimeGlobal3, AlignChimeLocal).
typedef void (*ChimeScoreFn)(const std::string &Q3, const std::string &A3,
  const std::string &B3, const std::string &QLabel, const std::string &ALabel,
  const std::string &BLabel, ChimeHit &Hit);

// When one of the rows or labels is a field of Hit itself, which the scoring's reset
// would clear, runs Score on copies of them and returns true (so a record can be
// rescored from its own rows); otherwise does nothing and returns false.
bool ScoreCopiesIfAliased(ChimeScoreFn Score, const std::string &Q3, const std::string &A3,
  const std::string &B3, const std::string &QLabel, const std::string &ALabel,
  const std::string &BLabel, ChimeHit &Hit);
