#pragma once

// Star alignment of clusters whose members are already laid out along their seed
// (one upper-case letter or '-' per seed letter, lower-case letters inserted between
// seed columns): each cluster becomes one multiple alignment with room made before
// every seed column for the longest insertion any member has there.

#include <cstdio>
#include <string>

class SeqDB;

// Clusters whose insertions need more columns than this are not written.
const unsigned STAR_MAX_TOTAL_INSERT = 1024;

// The cluster number at the start of a label: its leading decimal digits, 0 when it
// has none. A number past UINT_MAX ends the run, naming FileName and the label.
unsigned GetStarClusterNr(const char *Label, const std::string &FileName);

// Aligns sequences First..Last (inclusive) of DB as one cluster and writes them to f,
// members in set order and the seed last. Every row is checked against the seed before
// anything of the cluster is written.
void StarAlignCluster(FILE *f, const SeqDB &DB, unsigned ClusterNr, unsigned First,
  unsigned Last);
