#pragma once

// --getseqs: the records of a FASTA file whose labels are in a label list. Two forms
// that must write the same output: the plain one looks labels up in an ordered set of
// strings, the fast one (the command's) in a hashed set.

#include <string>

void GetSeqsRun(const std::string &InputFileName, const std::string &LabelsFileName,
  const std::string &OutputFileName, bool Plain);
