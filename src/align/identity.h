#pragma once

// Identity of an aligned pair as a fraction 0 to 1, by one of six definitions (--iddef),
// after the shape filters --leftjust, --rightjust, --maxqgap and --maxtgap, which give 0
// to an alignment of the wrong shape. A and B are the letters from the start of the
// aligned segment, Path its M/D/I columns.
//
// Explanation, when not null, receives a short NUL-terminated text of the computation
// and must have room for IDENTITY_EXPLANATION_BYTES. The functions keep no state of
// their own, so worker threads may call them at the same time.

#include <string>

const unsigned IDENTITY_EXPLANATION_BYTES = 128;

// Whether a letter counts in the identity definitions. A column with any other letter
// on either side (an ambiguity code, X) is a wildcard column, neither an identity nor
// a difference (except for definition 3, which compares every letter).
bool IsIdentityLetter(unsigned char c, bool Nucleo);

double GetFractIdPathEx(const unsigned char *A, const unsigned char *B, const char *Path,
  bool Nucleo, char *Explanation, unsigned IdDef);
double GetFractIdPath(const unsigned char *A, const unsigned char *B, const char *Path,
  bool Nucleo, char *Explanation);
double GetFractIdNoText(const unsigned char *A, const unsigned char *B, const char *Path,
  bool Nucleo, unsigned IdDef);
double GetFractId(const unsigned char *A, const unsigned char *B, const char *Path,
  bool Nucleo);
double GetFractIdNucleo(const unsigned char *A, const unsigned char *B, const char *Path);
double GetFractIdNucleoStr(const unsigned char *A, const unsigned char *B,
  const std::string &Path);

// By the current --iddef, without an explanation. The Flag form is for nucleotides.
double GetFractIdRowsDef(const unsigned char *A, const unsigned char *B, const char *Path,
  bool Nucleo);
double GetFractIdRowsDefFlag(const unsigned char *A, const unsigned char *B,
  const char *Path);
