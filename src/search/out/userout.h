#pragma once

// The user-field hit table (--userout with --userfields): columns chosen by name from a
// fixed list of 48, a header line of the chosen names and one TAB-separated line per
// written hit.

#include <cstdio>
#include <string>

struct AlnData;

const unsigned USER_FIELD_COUNT = 48;

// The chosen fields, in the order given; a field may be chosen more than once.
extern unsigned g_UserFieldCount;
extern unsigned *g_UserFieldIndexes;

// Splits the --userfields value at '+' and looks every name up; an empty list or an
// unknown name ends the run.
void ParseUserFields(const std::string &Value);
unsigned UserFieldNameToIndex(const char *Name);
const char *UserFieldIndexToName(unsigned Index);

// Ends the run when a name of --userfields is unknown, or is one of the two fields
// that no hit line carries (ins, del); run before the first output is created.
void CheckUserFieldNames();

// The header line: the chosen names, TAB-separated. Nothing when f is null.
void WriteUserFieldsHeader(FILE *f);
// One line for one hit. Nothing when f is null.
void WriteUserFields(FILE *f, const AlnData &AD);

// What one walk over a hit's path counts. A path without an M column counts every
// column as a left terminal gap.
struct UserPathCounts
{
	unsigned Cols = 0;
	unsigned Pairs = 0;
	unsigned QSeg = 0;
	unsigned TSeg = 0;
	unsigned Gaps = 0;
	unsigned Opens = 0;
	unsigned Exts = 0;
	unsigned LeftTermGaps = 0;
	unsigned RightTermGaps = 0;
	unsigned TermGaps = 0;
	unsigned IntGaps = 0;
	unsigned IntCols = 0;
	// M columns whose substitution score is above 0, and 0 or more; counted only
	// when asked for.
	unsigned Positives = 0;
	unsigned PositivesZ = 0;
};

void GetUserPathCounts(const AlnData &AD, bool WithScores, UserPathCounts &C);
