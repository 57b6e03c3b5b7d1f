#pragma once

// Diagnostic printers that write an alignment to the log as rows of letters with a
// match row between them ("|" identical, "+" positive score, blank otherwise), and the
// maximum-scoring segment of a score array.

// Blocks of 80 columns with positions counted from 1; with MOnly only the columns from
// the first to the last M.
void LogAln(const unsigned char *A, const unsigned char *B, const char *Path, bool MOnly);
// The whole alignment as three single lines; S columns count as aligned.
void LogAlnRows(const unsigned char *A, const unsigned char *B, const char *Path);
void LogAlnRowsN(const unsigned char *A, const unsigned char *B, const char *Path,
  unsigned ColCount);

// The first of the maximum-scoring contiguous segments: its score, with Lo and Hi its
// first and last index. When no element is positive, returns -1 and leaves Lo and Hi
// unchanged. N must be at least 1.
float MaxSegment(const float *Scores, unsigned N, unsigned &Lo, unsigned &Hi);
