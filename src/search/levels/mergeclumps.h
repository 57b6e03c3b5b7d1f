#pragma once

// Joining clump alignments into one multiple alignment through their masters. The
// master alignment fixes where the clumps sit against each other; each clump is laid
// into it along its master's letters, and the columns where a clump has letters but
// its master a gap become new columns, shared by all clumps at the same place.

#include <cstdio>
#include <string>
#include <vector>

#include "seq/alpha.h"

class SeqDB;

// The column maps of one gapped row of ColCount columns ('-' and '.' are gaps):
// ColToPos per column the letter's position among the row's letters or UINT_MAX on a
// gap, PosToCol per letter its column. Returns the position of the last letter,
// UINT_MAX for a row of gaps only.
unsigned MakeColPosMaps(const byte *Row, unsigned ColCount, std::vector<unsigned> &PosToCol,
  std::vector<unsigned> &ColToPos);

// Whether the two rows hold the same letters in the same order, gaps and case ignored.
bool SameLetters(const byte *Row1, unsigned L1, const byte *Row2, unsigned L2);

// Asserts that Row2 holds the letters of Row1, in order, gaps and case ignored, and
// nothing but gaps after them.
void CheckSameLetters(const byte *Row1, unsigned L1, const byte *Row2, unsigned L2);

// Splits a master label "M<clump>|<label>": returns the clump number and sets Label to
// everything after the first '|' (which may itself hold '|', or be empty).
unsigned ParseMasterLabel(const char *MasterLabel, std::string &Label);

// The row of Clump that is clump ClumpNr's master: it bears Label and holds the same
// letters as MasterRow. FileName names the clump alignment in the messages.
unsigned FindMasterRow(const SeqDB &Clump, unsigned ClumpNr, const char *Label,
  const byte *MasterRow, unsigned MasterL, const std::string &FileName);

// Reads the master labels of an aligned master set: MasterIds[c] is the row of clump
// c's master, Labels[c] its label. Every clump 0..K-1 (K rows) has exactly one row.
void GetMasterIds(const SeqDB &Master, std::vector<unsigned> &MasterIds,
  std::vector<std::string> &Labels);

// Merges aligned sets: Master is the master alignment (MasterIds and Labels from
// GetMasterIds), Clumps[c] clump c's alignment, named ClumpNames[c] in messages.
// Writes every clump row, clump by clump, to fOut.
void MergeClumpAlns(FILE *fOut, const SeqDB &Master, const std::vector<unsigned> &MasterIds,
  const std::vector<std::string> &Labels, const std::vector<const SeqDB *> &Clumps,
  const std::vector<std::string> &ClumpNames);
