#pragma once

// The one run-wide substitution matrix: 256 by 256 floats indexed directly by letter
// bytes, so case, stop symbols and any other byte score without a lookup step.

#include <string>

#include "seq/mx.h"

extern Mx<float> g_SubstMxf;
extern float **g_SubstMx;

// Acts only on its first call in the process.
void SetNucSubstMx(double Match, double Mismatch);
// Sets BLOSUM62 unless some matrix is already set (under mutex 4).
void InitBLOSUM62();
void SetBLOSUM62(Mx<float> &Mxf);
void ReadSubstMx(const std::string &FileName, Mx<float> &Mxf);
float **GetSubstMx();

// Back to no run-wide matrix and no nucleotide set-up done, as at the start of a
// process, for tests that run many set-ups in one process. The storage is kept: the
// next set-up fills it again.
void ResetSubstMxForTest();
