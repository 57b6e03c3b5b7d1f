#pragma once

// --getseqs: the records of a FASTA file whose labels are in a label list, then the
// count of listed labels found and a warning naming the first one not found. Two forms
// that must write and report the same: the plain one looks labels up in an ordered map
// of strings, the fast one (the command's) in a hashed set.

#include <string>

void GetSeqsRun(const std::string &InputFileName, const std::string &LabelsFileName,
  const std::string &OutputFileName, bool Plain);
