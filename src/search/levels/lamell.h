#pragma once

// Multi-level clustering: the input is clustered at falling identities, each level
// clustering the seeds of the level above, so the clusters nest into a tree.

#include <string>
#include <vector>

class Ultra;
class SeqDB;
class AlnParams;
class AlnHeuristics;
class HSPFinder;
class HireLevels;

// Reads a comma list of percentages into fractions sorted from highest to lowest.
// Dies on a value that is not wholly a number in [10, 100) and on a repeated value.
void ParseLamellIds(const std::string &Ids, std::vector<double> &Fracts);

// The --seeds file name of a level: the prefix and the rounded percentage.
std::string GetLevelSeedsFileName(const std::string &Prefix, double FractId);

// Clusters the sequences Ids of DB at FractId; SeedIds gets one entry per id, the id
// of the seed it joined (its own id for a seed). Returns the seed count.
unsigned LamellLevel(Ultra &U, SeqDB &DB, AlnParams *AP, AlnHeuristics *AH,
  HSPFinder *HF, float FractId, const std::vector<unsigned> &Ids,
  std::vector<unsigned> &SeedIds);

// Fills an empty HL with one level per fraction (fractions strictly falling).
void BuildLevels(HireLevels &HL, Ultra &U, SeqDB &DB, AlnParams *AP,
  AlnHeuristics *AH, HSPFinder *HF, const std::vector<double> &Fracts);
