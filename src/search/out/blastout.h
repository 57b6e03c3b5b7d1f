#pragma once

// The verbose alignment report (--blastout): each hit as a heading (when the query or
// target changes), the aligned rows in blocks of --rowlen columns with a match row
// between them, and a summary of columns, identities, differences, gaps and scores.

#include <cstdio>
#include <string>

struct AlnData;

// The least --rowlen the report can lay out; 0 would leave no column in a block.
const unsigned MIN_BLASTOUT_ROWLEN = 8;

// Ends the run when --rowlen is below MIN_BLASTOUT_ROWLEN. Called whenever the
// report file is opened, so that a bad value fails before any hit is aligned.
void CheckRowLen();

// Checks --rowlen, creates the report file and writes its two header lines (the
// command line and the version). The caller owns the stream (CloseStdioFile).
FILE *OpenBlastOut(const std::string &FileName);

// Appends the report of one hit; nothing when f is null or either segment is empty.
// The hit's path must hold at least one column.
void WriteBlastOut(FILE *f, const AlnData &AD);

// Forgets the labels of the last heading, so that the next hit gets one (tests).
void ResetBlastOutLabels();
