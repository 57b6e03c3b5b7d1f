#pragma once

// Alignment paths: one letter per column, M (A letter against B letter), D (A letter
// against a gap) and I (B letter against a gap). Over segments of lengths LA and LB,
// M + D = LA and M + I = LB.

#include <climits>
#include <string>
#include <vector>

// A growing path buffer. Tracebacks write backwards from End, so Start points into
// Buffer; Start is null when no path is held. The owner releases Buffer with myfree.
struct PathData
{
	char *Start = nullptr;
	char *Buffer = nullptr;
	char *End = nullptr;
	unsigned Bytes = 0;

	PathData() = default;
	PathData(const PathData &) = delete;
	PathData &operator=(const PathData &) = delete;
	~PathData() { Free(); }

	void Free();
	// Makes room for a path of at least Bytes - 1 letters and its NUL; the buffer is
	// replaced (old contents dropped) when it is too small.
	void Alloc(unsigned Bytes);
};

// Run-length form: a run of n > 1 equal letters is "%u%c", a run of one the bare
// letter. The result is in one static buffer per thread, overwritten by the next call.
const char *CompressPath(const char *Path);
const char *CompressPathStr(const std::string &Path);
// A letter without a count is one column, a count of 0 is read as 1, and digits at the
// end without a letter are dropped. A count or total beyond 32 bits ends the run. With
// a length given (UINT_MAX: not known), the path must hold only M, D and I and its
// M + D must equal LA, its M + I equal LB, or the run ends with a message.
void DecompressPath(const char *CPath, std::string &Path, unsigned LA = UINT_MAX,
  unsigned LB = UINT_MAX);
void DecompressPathRuns(const char *CPath, std::vector<char> &Letters, std::vector<unsigned> &Counts);
void GetCompressedPathLengths(const char *CPath, unsigned &LA, unsigned &LB);
unsigned GetCompressedPathRunCounts(const char *CPath, unsigned &M, unsigned &D, unsigned &I);
void GetPathCounts(const char *Path, unsigned &M, unsigned &D, unsigned &I);
void GetPathMBounds(const char *Path, unsigned &LoA, unsigned &HiA, unsigned &LoB,
  unsigned &HiB, unsigned &ColLo, unsigned &ColHi);
void GetDiagEnds(unsigned LA, unsigned LB, unsigned d, unsigned &mini, unsigned &minj,
  unsigned &maxi, unsigned &maxj);
void GetPathDiagRange(unsigned LA, unsigned LB, const char *Path, unsigned &DiagLo,
  unsigned &DiagHi);
void LogPath(const std::string &Path, bool Mark);

typedef void (*OnPathFn)(const std::string &Path, bool Complete);
void EnumPaths(unsigned LA, unsigned LB, bool All, OnPathFn OnPath);
// Logs every complete path of a 4 by 3 matrix (LogPath, each marked).
void TestEnumPaths();

// Band of the banded engines: diagonal d of an LA by LB matrix holds the cells (i, j)
// with LA - i + j = d, from 1 (cell (LA-1, 0)) to LA + LB - 1 (cell (0, LB-1)).
struct DiagBox
{
	unsigned LA = 0;
	unsigned LB = 0;
	unsigned DiagLo = 0;
	unsigned DiagHi = 0;
	unsigned dlo_mini = 0, dlo_minj = 0, dlo_maxi = 0, dlo_maxj = 0;
	unsigned dhi_mini = 0, dhi_minj = 0, dhi_maxi = 0, dhi_maxj = 0;

	void Init(unsigned LA, unsigned LB, unsigned DiagLo, unsigned DiagHi);
	unsigned GetDiag(unsigned i, unsigned j) const { return LA - i + j; }
	bool InBox(unsigned i, unsigned j) const
	{
		unsigned d = GetDiag(i, j);
		return d >= DiagLo && d <= DiagHi;
	}
};
