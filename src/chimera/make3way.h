#pragma once

// Merges the global alignments query-A and query-B (query first in both paths) into
// three rows of one length. Every query letter gets exactly one column; inserts of
// either parent before a query letter share a block of columns, left-justified, that
// is as wide as the longer insert. Letters are upper-cased, gaps written as '-'. A
// path that does not fit the lengths ends the run through the assertion path.

#include <string>

struct SeqData;

void Make3Way(const SeqData &Query, const SeqData &A, const SeqData &B,
  const std::string &PathQA, const std::string &PathQB,
  std::string &Q3, std::string &A3, std::string &B3);
