#pragma once

// The blast6 hit table: one line of twelve TAB-separated fields per hit, no header.
// Written from the hit record of the single-threaded roads (AlnData) and from the
// pooled hit of the threaded index search (AlignResult), and read back for the
// benchmark commands. An E-value or bit score that was not computed (the float
// maximum) is written "*", and "*" reads back as the float maximum.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "seq/alpha.h"

struct AlnData;
class AlignResult;

struct Blast6Rec
{
	std::string QueryLabel;
	std::string TargetLabel;
	float PctId = 0;
	unsigned Cols = 0;
	unsigned Mismatches = 0;
	unsigned GapOpens = 0;
	unsigned QLo = 0;
	unsigned QHi = 0;
	unsigned TLo = 0;
	unsigned THi = 0;
	float Evalue = 0;
	float BitScore = 0;
	unsigned TargetLen = 0;
	unsigned QueryLen = 0;
};

// What the table shows of one path: every column, the M columns with the same letter
// in either case, the other M columns, and the gap columns that follow an M column
// (the column before the first counts as M). A and B are the letters from the segment
// starts, LA and LB how many letters each has from there; a path that runs past
// them, or holds a letter other than M, D and I, ends the run.
struct Blast6Counts
{
	unsigned Cols = 0;
	unsigned Ids = 0;
	unsigned Mismatches = 0;
	unsigned GapOpens = 0;
};
void GetBlast6Counts(const byte *A, uint64_t LA, const byte *B, uint64_t LB, const char *Path,
  Blast6Counts &C);

// A hit of a single-threaded road. Nothing when f is null or the segment is shorter
// than 2 on either side. Query coordinates are 1-based, or for a query translated
// from a reading frame the 0-based nucleotide positions of its first and last codon
// (start above end on a minus frame); a reverse-complemented nucleotide target is
// shown in the coordinates of its own strand, start above end.
void WriteBlast6(FILE *f, const AlnData &AD);

// A hit of the threaded index search, coordinates 1-based on the sequences as
// searched. Nothing when f is null; BitScore is not read when Evalue is the float
// maximum.
void WriteBlast6AR(FILE *f, const AlignResult &AR, float Evalue, float BitScore);

// Fewer than 12 fields end the run; a 13th field is the query length and a 14th the
// target length, else --querylen and --targetlen. Numbers are read leniently (a
// non-number reads as 0).
void ParseBlast6Line(const std::string &Line, Blast6Rec &Rec);
// Every line of the file in order, no comment or blank-line skipping.
void ReadBlast6(const std::string &FileName, std::vector<Blast6Rec> &Recs);
