#pragma once

// The fold-recognition (--pdb40) and labelled-pair (--pdb40id) benchmarks, and what
// they share: labels of the form name:SCOPId, the fold of a SCOP id, the settings,
// the reading of hit lines and the order of hit records.
//
// Each benchmark has two forms that must write the same log: the plain one (line by
// line through ReadLineStdioFile and ParseBlast6Line, ordered maps keyed by strings,
// a stable sort of full records) and the fast one the commands run (block reading,
// labels interned once, compact records sorted by a radix sort, hashed sets). The
// plain form is the reference the fast one is tested against.

#include <cstdint>
#include <string>

void SplitLabel(const std::string &Label, std::string &Name, std::string &SCOPId);
void SCOPIdToFold(const std::string &SCOPId, std::string &Fold);
void LabelToFold(const std::string &Label, std::string &Fold);

struct BenchSettings
{
	std::string HitFileName;
	std::string LabelFileName;
	std::string IdsFileName;
	bool Rap = false;
	double Factor = 1.0;
	bool Verbose = false;
};

// From the options; ends the run on a missing file name. WithIds: --pdb40id, which
// also needs --ids given.
void GetBenchSettings(const std::string &HitFileName, bool WithIds, BenchSettings &S);

// Whether a file name asks for rap E-values: "rap" in its base name.
bool NameSaysRap(const std::string &FileName);

void PDB40Run(const BenchSettings &S, bool Plain);
void PDB40IdRun(const BenchSettings &S, bool Plain);

// The E-value column (a blast6 field) as the single-precision number it is read as:
// "*" is the float maximum like ParseBlast6Line; any other text must be a whole
// decimal number, else Ok is false. NaN is refused (it has no place in the order).
float ParseEvalueField(const char *s, size_t n, bool &Ok);

// E of a hit from the column: 10 to the column with rap, else the column.
double EvalueFromColumn(float Column, bool Rap);

// A 64-bit key whose unsigned order is the numeric order of E (E not NaN).
uint64_t EvalueSortKey(double E);

// Stable LSD radix sort of records whose first 8 bytes are the key and whose Flag
// decides the order at equal key (false first). Tmp holds as many records.
template<class T, class FlagFn> void RadixSortRecs(T *Recs, T *Tmp, uint64_t N, FlagFn Flag);

// Per-mille progress of a position in a file, never reaching the count: ProgressStep
// ends the run at a step equal to it.
unsigned FilePerMille(uint64_t Pos, uint64_t Size);

// The fast reader of hit lines: the file in blocks, one line at a time as a pointer
// and length into the block (or into a copy of a line that holds '\r' bytes, which
// are dropped as ReadLineStdioFile drops them). Lines are those of ReadLineStdioFile:
// a last line without a line end counts unless empty.
class BlockLineReader
{
public:
	std::string m_FileName;
	FILE *m_File = nullptr;
	char *m_Buffer = nullptr;
	uint64_t m_BufferBytes = 0;
	uint64_t m_Size = 0;
	uint64_t m_Start = 0;
	uint64_t m_End = 0;
	bool m_Eof = false;
	std::string m_Line;

	explicit BlockLineReader(const std::string &FileName);
	~BlockLineReader();
	BlockLineReader(const BlockLineReader &) = delete;
	BlockLineReader &operator=(const BlockLineReader &) = delete;

	bool GetLine(const char *&Line, size_t &Bytes);

	// Tests only: a small block puts lines across block edges.
	static void SetBlockBytesForTest(unsigned Bytes);

private:
	void Refill();
};

#include "commands/pdb40/radixsort.h"
