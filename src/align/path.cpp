#include "align/path.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "runtime/myutils.h"

namespace
{

// The compression buffer of one thread. Compressed text is never longer than the
// path (a run of n > 1 letters takes at most n characters), so path length + 1 bytes
// always suffice.
struct CompBuffer
{
	char *Data = nullptr;
	size_t Bytes = 0;

	~CompBuffer() { myfree(Data); }

	void Grow(size_t PathLength)
	{
		if (PathLength + 1 <= Bytes)
			return;
		myfree(Data);
		Data = nullptr;
		Bytes = PathLength + 4096;
		Data = myalloc<char>(Bytes, ALLOC_comppath);
	}
};

thread_local CompBuffer t_CompBuffer;

const char *CompressPathLen(const char *Path, size_t L)
{
	CompBuffer &Buf = t_CompBuffer;
	Buf.Grow(L);
	char *p = Buf.Data;
	size_t i = 0;
	while (i < L)
	{
		const char c = Path[i];
		size_t n = 1;
		while (i + n < L && Path[i + n] == c)
			++n;
		if (n > 1)
			p += sprintf(p, "%zu", n);
		*p++ = c;
		i += n;
	}
	*p = 0;
	return Buf.Data;
}

// Reads the compressed form run by run: OnRun(Letter, Count) for each run. A letter
// without a count is one column and a count of 0 is read as 1; digits at the very end
// without a letter are dropped. A count that does not fit in 32 bits ends the run,
// since every path length downstream is an unsigned.
template<class F> void ForEachRun(const char *CPath, F OnRun)
{
	asserta(CPath != 0);
	uint64_t n = 0;
	bool HaveDigits = false;
	for (const char *p = CPath; *p != 0; ++p)
	{
		const char c = *p;
		if (c >= '0' && c <= '9')
		{
			n = n*10 + unsigned(c - '0');
			if (n > UINT_MAX)
				Die("Invalid compressed path, run count overflow: %s", EchoText(CPath).c_str());
			HaveDigits = true;
			continue;
		}
		const unsigned Count = (!HaveDigits || n == 0) ? 1 : unsigned(n);
		OnRun(c, Count);
		n = 0;
		HaveDigits = false;
	}
}

} // namespace

const char *CompressPath(const char *Path)
{
	if (Path == 0)
		return "?";
	return CompressPathLen(Path, strlen(Path));
}

const char *CompressPathStr(const std::string &Path)
{
	return CompressPathLen(Path.c_str(), Path.size());
}

void DecompressPath(const char *CPath, std::string &Path, unsigned LA, unsigned LB)
{
	// Everything is checked before the first byte is appended, so a damaged count
	// can never make the string ask for gigabytes.
	uint64_t M = 0, D = 0, I = 0, Cols = 0;
	bool Other = false;
	char OtherLetter = 0;
	ForEachRun(CPath, [&](char c, unsigned n)
	  {
		if (c == 'M')
			M += n;
		else if (c == 'D')
			D += n;
		else if (c == 'I')
			I += n;
		else if (!Other)
		{
			Other = true;
			OtherLetter = c;
		}
		Cols += n;
	  });
	if (Cols > UINT_MAX)
		Die("Invalid compressed path, %llu columns: %s", (unsigned long long) Cols,
		  EchoText(CPath).c_str());
	const bool Known = (LA != UINT_MAX || LB != UINT_MAX);
	if (Known && Other)
		Die("Invalid compressed path, letter '%s' is not M, D or I: %s",
		  EchoText(&OtherLetter, 1).c_str(), EchoText(CPath).c_str());
	if (LA != UINT_MAX && M + D != LA)
		Die("Invalid compressed path, M+D=%llu but query length is %u: %s",
		  (unsigned long long) (M + D), LA, EchoText(CPath).c_str());
	if (LB != UINT_MAX && M + I != LB)
		Die("Invalid compressed path, M+I=%llu but target length is %u: %s",
		  (unsigned long long) (M + I), LB, EchoText(CPath).c_str());

	Path.clear();
	Path.reserve(size_t(Cols));
	ForEachRun(CPath, [&](char c, unsigned n) { Path.append(n, c); });
}

void DecompressPathRuns(const char *CPath, std::vector<char> &Letters, std::vector<unsigned> &Counts)
{
	Letters.clear();
	Counts.clear();
	ForEachRun(CPath, [&](char c, unsigned n)
	  {
		Letters.push_back(c);
		Counts.push_back(n);
	  });
}

void GetCompressedPathLengths(const char *CPath, unsigned &LA, unsigned &LB)
{
	uint64_t A = 0, B = 0;
	ForEachRun(CPath, [&](char c, unsigned n)
	  {
		if (c == 'M')
		{
			A += n;
			B += n;
		}
		else if (c == 'D')
			A += n;
		else if (c == 'I')
			B += n;
		else
			asserta(false);
	  });
	if (A > UINT_MAX || B > UINT_MAX)
		Die("Invalid compressed path, segment longer than %u: %s", UINT_MAX,
		  EchoText(CPath).c_str());
	LA = unsigned(A);
	LB = unsigned(B);
}

unsigned GetCompressedPathRunCounts(const char *CPath, unsigned &M, unsigned &D, unsigned &I)
{
	M = 0;
	D = 0;
	I = 0;
	ForEachRun(CPath, [&](char c, unsigned)
	  {
		if (c == 'M')
			++M;
		else if (c == 'D')
			++D;
		else if (c == 'I')
			++I;
		else
			asserta(false);
	  });
	return M + D + I;
}

void GetPathCounts(const char *Path, unsigned &M, unsigned &D, unsigned &I)
{
	M = 0;
	D = 0;
	I = 0;
	for (const char *p = Path; *p != 0; ++p)
	{
		const char c = *p;
		if (c == 'M')
			++M;
		else if (c == 'D')
			++D;
		else if (c == 'I')
			++I;
		else
			asserta(false);
	}
}

void GetPathMBounds(const char *Path, unsigned &LoA, unsigned &HiA, unsigned &LoB,
  unsigned &HiB, unsigned &ColLo, unsigned &ColHi)
{
	LoA = 0;
	HiA = 0;
	LoB = 0;
	HiB = 0;
	ColLo = UINT_MAX;
	ColHi = UINT_MAX;
	unsigned PosA = 0;
	unsigned PosB = 0;
	for (unsigned Col = 0; Path[Col] != 0; ++Col)
	{
		const char c = Path[Col];
		if (c == 'M')
		{
			if (ColLo == UINT_MAX)
			{
				ColLo = Col;
				LoA = PosA;
				LoB = PosB;
			}
			ColHi = Col;
			HiA = PosA;
			HiB = PosB;
			++PosA;
			++PosB;
		}
		else if (c == 'D')
			++PosA;
		else if (c == 'I')
			++PosB;
		else
			Die("GetPathMBounds, invalid letter '%c' in path", c);
	}
}

void GetDiagEnds(unsigned LA, unsigned LB, unsigned d, unsigned &mini, unsigned &minj,
  unsigned &maxi, unsigned &maxj)
{
	// Diagonals of an LA by LB matrix run from 1 to LA + LB - 1; outside that range
	// (or in an empty matrix) there is no cell to report.
	if (LA == 0 || LB == 0 || d == 0 || uint64_t(d) >= uint64_t(LA) + LB)
		Die("GetDiagEnds, no diagonal %u in a %u by %u matrix", d, LA, LB);
	if (d < LA)
	{
		mini = LA - d;
		minj = 0;
	}
	else
	{
		mini = 0;
		minj = d - LA;
	}
	const uint64_t EndI = uint64_t(LA) - 1 + LB - d;
	maxi = unsigned(EndI < LA - 1 ? EndI : LA - 1);
	maxj = (LB - 1 < d - 1 ? LB - 1 : d - 1);
}

void GetPathDiagRange(unsigned LA, unsigned LB, const char *Path, unsigned &DiagLo,
  unsigned &DiagHi)
{
	DiagLo = UINT_MAX;
	DiagHi = UINT_MAX;
	// Diagonal LA - i + j is at least 1 inside the matrix; the 64-bit sum keeps a
	// path that strays past row LA from wrapping instead of failing.
	uint64_t i = 0;
	uint64_t j = 0;
	for (const char *p = Path; *p != 0; ++p)
	{
		const char c = *p;
		if (c == 'M')
		{
			const uint64_t d64 = uint64_t(LA) + j - i;
			if (i > uint64_t(LA) + j || d64 > UINT_MAX)
				Die("GetPathDiagRange, path leaves the %u by %u matrix", LA, LB);
			const unsigned d = unsigned(d64);
			if (DiagLo == UINT_MAX || d < DiagLo)
				DiagLo = d;
			if (DiagHi == UINT_MAX || d > DiagHi)
				DiagHi = d;
			++i;
			++j;
		}
		else if (c == 'D')
			++i;
		else if (c == 'I')
			++j;
		else
			Die("GetPathDiagRange, invalid letter '%c' in path", c);
	}
}

void LogPath(const std::string &Path, bool Mark)
{
	if (Path.empty())
	{
		Log("(Path empty)\n");
		return;
	}
	Log("%s%s\n", Path.c_str(), Mark ? "*" : "");
	std::string RowA;
	std::string RowB;
	for (char c : Path)
	{
		RowA += (c == 'M' || c == 'D') ? 'A' : '-';
		RowB += (c == 'M' || c == 'I') ? 'B' : '-';
	}
	Log("%s\n", RowA.c_str());
	Log("%s\n", RowB.c_str());
	Log("\n");
}

namespace
{

// Depth-first; the path is passed down by value so that each branch extends its own
// copy. D never follows I and I never follows D, as in the paths the dynamic
// programming engines can produce, so the exhaustive aligner searches the same set.
void EnumPathsRecurse(unsigned LA, unsigned LB, bool All, OnPathFn OnPath, unsigned i,
  unsigned j, std::string Path)
{
	const bool Complete = (i == LA && j == LB);
	if (All)
		OnPath(Path, Complete);
	else if (Complete)
		OnPath(Path, true);

	const char Last = Path.empty() ? 0 : Path.back();
	if (i < LA && j < LB)
		EnumPathsRecurse(LA, LB, All, OnPath, i + 1, j + 1, Path + 'M');
	if (Last != 'I' && i < LA)
		EnumPathsRecurse(LA, LB, All, OnPath, i + 1, j, Path + 'D');
	if (Last != 'D' && j < LB)
		EnumPathsRecurse(LA, LB, All, OnPath, i, j + 1, Path + 'I');
}

} // namespace

void EnumPaths(unsigned LA, unsigned LB, bool All, OnPathFn OnPath)
{
	EnumPathsRecurse(LA, LB, All, OnPath, 0, 0, std::string());
}

void TestEnumPaths()
{
	EnumPaths(4, 3, false, LogPath);
}
