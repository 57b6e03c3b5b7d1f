#pragma once

// The conservation profile of a nucleotide alignment along a reference row, and the
// windowed functions it is smoothed and searched with. W is a window width; its
// half-width H is W/2 rounded down.

#include <vector>

// False when i has fewer than H values on either side; otherwise true when no value
// within H of i is greater (IsLocalMax) or smaller (IsLocalMin) than V[i].
bool IsLocalMax(const std::vector<double> &V, unsigned i, unsigned W);
bool IsLocalMin(const std::vector<double> &V, unsigned i, unsigned W);

// Result[i] is the mean of V[i - H] to V[i + H], the window cut at both ends.
void GetMovingAverage(const std::vector<double> &V, unsigned W, std::vector<double> &Result);

// Positions of S (the smoothed profile) that are variable (at most 0.8 and a local
// minimum in a window of 50) and conserved (at least 0.8 and a local maximum), each
// in increasing order. A flat stretch at exactly 0.8 is both.
void FindRegions(const std::vector<double> &S, std::vector<unsigned> &Conserved,
  std::vector<unsigned> &Variable);
