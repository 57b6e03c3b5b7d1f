#include "seq/mx.h"

#include "runtime/myutils.h"
#include "seq/seqdb.h"

#include <cmath>
#include <cstring>
#include <list>
#include <mutex>

unsigned MxBase::m_AllocCount;
unsigned MxBase::m_ZeroAllocCount;
unsigned MxBase::m_GrowAllocCount;
double MxBase::m_TotalBytes;
double MxBase::m_MaxBytes;

// Worker threads build and drop matrices of their own, so the live list and the
// run-wide counters are shared state. std::mutex is constant-initialised, so matrices
// built by static initialisers in any order may take it.
static std::mutex g_MxLock;
static std::list<MxBase *> *g_Matrices;

static const float MX_UNCOMPUTED = -800000000.0f;
static const float MX_BELOW_MINUS_INF = -4499999744.0f;

// Rows and columns grow independently: a long thin matrix must not allocate a square.
// A dimension is never left at 0 once the matrix has storage.
static unsigned GrowDim(unsigned Needed, unsigned Allocated)
{
	if (Needed <= Allocated && Allocated > 0)
		return Allocated;
	uint64_t n = (uint64_t(Needed) & ~uint64_t(15)) + 16;
	if (n > UINT_MAX)
		Die("Matrix too large, %u rows or columns", Needed);
	return unsigned(n);
}

void MxBase::Alloc(const char *Name, unsigned RowCount, unsigned ColCount, const SeqDB *DB,
  unsigned IdA, unsigned IdB, const char *A, const char *B)
{
	{
		std::lock_guard<std::mutex> Lock(g_MxLock);
		++m_AllocCount;
		if (m_AllocatedRowCount == 0)
			++m_ZeroAllocCount;
	}

	if (DB != nullptr)
	{
		asserta(IdA != UINT_MAX);
		asserta(IdB != UINT_MAX);
		asserta(RowCount >= DB->GetSeqLength(IdA) + 1);
		asserta(ColCount >= DB->GetSeqLength(IdB) + 1);
	}

	if (RowCount > m_AllocatedRowCount || ColCount > m_AllocatedColCount)
	{
		unsigned NewRowCount = GrowDim(RowCount, m_AllocatedRowCount);
		unsigned NewColCount = GrowDim(ColCount, m_AllocatedColCount);
		if (m_AllocatedRowCount > 0)
		{
			if (opt_logmemgrows)
				Log("MxBase::Alloc grow %s %u x %u -> %u x %u, %s bytes\n", Name,
				  m_AllocatedRowCount, m_AllocatedColCount, RowCount, ColCount,
				  IntToStr(GetBytes()));
			std::lock_guard<std::mutex> Lock(g_MxLock);
			++m_GrowAllocCount;
		}

		uint64_t OldBytes = GetBytes();
		FreeData();
		AllocData(NewRowCount, NewColCount);
		uint64_t NewBytes = GetBytes();

		std::lock_guard<std::mutex> Lock(g_MxLock);
		m_TotalBytes -= double(OldBytes);
		m_TotalBytes += double(NewBytes);
		if (m_TotalBytes > m_MaxBytes)
			m_MaxBytes = m_TotalBytes;
	}

	if (Name != m_Name)
	{
		strncpy(m_Name, Name == nullptr ? "" : Name, sizeof(m_Name) - 1);
		m_Name[sizeof(m_Name) - 1] = 0;
	}
	m_SeqDB = DB;
	m_RowCount = RowCount;
	m_ColCount = ColCount;
	m_IdA = IdA;
	m_IdB = IdB;
	m_A = A;
	m_B = B;
}

void MxBase::OnCtor()
{
	std::lock_guard<std::mutex> Lock(g_MxLock);
	if (g_Matrices == nullptr)
		g_Matrices = new std::list<MxBase *>;
	g_Matrices->push_front(this);
}

void MxBase::OnDtor()
{
	std::unique_lock<std::mutex> Lock(g_MxLock);
	if (g_Matrices == nullptr)
	{
		Lock.unlock();
		Warning("MxBase::OnDtor, m_Matrices = 0");
		return;
	}
	for (auto p = g_Matrices->begin(); p != g_Matrices->end(); ++p)
	{
		if (*p == this)
		{
			g_Matrices->erase(p);
			if (g_Matrices->empty())
			{
				delete g_Matrices;
				g_Matrices = nullptr;
			}
			return;
		}
	}
	Lock.unlock();
	Warning("MxBase::OnDtor, not found");
}

unsigned MxBase::GetLiveCount()
{
	std::lock_guard<std::mutex> Lock(g_MxLock);
	return g_Matrices == nullptr ? 0 : unsigned(g_Matrices->size());
}

void MxBase::LogCounts()
{
	unsigned Allocs, ZeroAllocs, Grows;
	double Bytes, MaxBytes;
	{
		std::lock_guard<std::mutex> Lock(g_MxLock);
		Allocs = m_AllocCount;
		ZeroAllocs = m_ZeroAllocCount;
		Grows = m_GrowAllocCount;
		Bytes = m_TotalBytes;
		MaxBytes = m_MaxBytes;
	}
	Log("\n");
	Log("MxBase::LogCounts()\n");
	Log("      What           N\n");
	Log("----------  ----------\n");
	Log("    Allocs  %10u\n", Allocs);
	Log("ZeroAllocs  %10u\n", ZeroAllocs);
	Log("     Grows  %10u\n", Grows);
	Log("     Bytes  %10.10s\n", MemBytesToStr(Bytes));
	Log(" Max bytes  %10.10s\n", MemBytesToStr(MaxBytes));
}

// The text of a float cell; marks stand for the two sentinel values and zero.
static const char *FloatCellStr(float v)
{
	static thread_local char Str[16];
	if (v == MX_UNCOMPUTED)
		snprintf(Str, sizeof(Str), "%12.12s", "?");
	else if (v < MX_BELOW_MINUS_INF)
		snprintf(Str, sizeof(Str), "%12.12s", "*");
	else if (v == 0.0f)
		snprintf(Str, sizeof(Str), "%12.12s", ".");
	else if (v >= -100000.0f && v <= 100000.0f)
		snprintf(Str, sizeof(Str), "%12.5f", v);
	else
		snprintf(Str, sizeof(Str), "%12.4g", v);
	return Str;
}

template<class T> void Mx<T>::AllocData(unsigned RowCount, unsigned ColCount)
{
	if (opt_logmemgrows)
		Log("MxBase::AllocData(%u,%u) %s bytes, Name=%s\n", RowCount, ColCount,
		  IntToStr(GetBytes()), m_Name);
	asserta(m_Data == nullptr);
	// One cell block per matrix; the slot after the last row pointer keeps the block,
	// so it is found again even when there are no rows.
	size_t Cells = size_t(RowCount)*size_t(ColCount);
	T *Block = myalloc<T>(Cells, ALLOC_mx_h);
	m_Data = myalloc<T *>(size_t(RowCount) + 1, ALLOC_mx_h);
	for (unsigned i = 0; i < RowCount; ++i)
		m_Data[i] = Block + size_t(i)*ColCount;
	m_Data[RowCount] = Block;
	m_AllocatedRowCount = RowCount;
	m_AllocatedColCount = ColCount;
}

template<class T> void Mx<T>::FreeData()
{
	if (m_Data != nullptr)
	{
		myfree(m_Data[m_AllocatedRowCount]);
		myfree(m_Data);
	}
	m_Data = nullptr;
	m_RowCount = 0;
	m_ColCount = 0;
	m_AllocatedRowCount = 0;
	m_AllocatedColCount = 0;
}

static const char *CellStr(float v)
{
	return FloatCellStr(v);
}

static const char *CellStr(int v)
{
	static thread_local char Str[16];
	snprintf(Str, sizeof(Str), "%5d", v);
	return Str;
}

// Byte cells (traceback bits, letters) show as the byte itself.
static const char *CellStr(char c)
{
	static thread_local char Str[2];
	Str[0] = c;
	Str[1] = 0;
	return Str;
}

static const char *CellStr(unsigned char c)
{
	return CellStr(char(c));
}

template<class T> const char *Mx<T>::GetAsStr(unsigned i, unsigned j) const
{
	return CellStr(m_Data[i][j]);
}

template class Mx<float>;
template class Mx<int>;
template class Mx<unsigned char>;
template class Mx<char>;

// Width of one cell's text, for the column headings.
static int GetCellWidth(const MxBase *M)
{
	if (dynamic_cast<const Mx<float> *>(M) != nullptr)
		return 12;
	if (dynamic_cast<const Mx<int> *>(M) != nullptr)
		return 5;
	return 1;
}

static char AlphaChar(const char *Alpha, unsigned i)
{
	return i < strlen(Alpha) ? Alpha[i] : '?';
}

void MxBase::LogMe(bool WithData, unsigned Opts) const
{
	Log("\n");
	if (Opts & 2)
		Log("Exp ");
	else if (Opts & 1)
		Log("Log ");
	// Named, not shown by address: a log is read by people and compared between runs.
	Log("%s Rows %u/%u, Cols %u/%u", m_Name, m_RowCount, m_AllocatedRowCount, m_ColCount,
	  m_AllocatedColCount);
	if (m_SeqDB != nullptr && m_IdA != UINT_MAX)
		Log(", A=%s", m_SeqDB->GetLabel(m_IdA));
	if (m_SeqDB != nullptr && m_IdB != UINT_MAX)
		Log(", B=%s", m_SeqDB->GetLabel(m_IdB));
	Log("\n");
	if (!WithData)
		return;

	const Mx<float> *FloatMx = dynamic_cast<const Mx<float> *>(this);
	const int w = GetCellWidth(this);
	// Exp and Log views apply to values only, so only float matrices have them.
	auto CellStr = [&](unsigned i, unsigned j) -> const char *
	{
		if (FloatMx != nullptr && (Opts & 2))
			return FloatCellStr(expf(FloatMx->m_Data[i][j]));
		if (FloatMx != nullptr && (Opts & 1))
			return FloatCellStr(logf(FloatMx->m_Data[i][j]));
		return GetAsStr(i, j);
	};

	if (m_Alpha[0] != 0)
	{
		const char *ColAlpha = (m_Alpha2[0] != 0 ? m_Alpha2 : m_Alpha);
		Log("// Alphabet=%s\n", m_Alpha);
		Log("//      ");
		for (unsigned j = 0; j < m_ColCount; ++j)
			Log(" %*c", w, AlphaChar(ColAlpha, j));
		Log("\n");
		for (unsigned i = 0; i < m_RowCount; ++i)
		{
			char c = AlphaChar(m_Alpha, i);
			Log("/* %c */ {", c);
			for (unsigned j = 0; j < m_ColCount; ++j)
				Log("%s,", CellStr(i, j));
			Log("},  // %c\n", c);
		}
		return;
	}

	Log("  %5.5s", "");
	for (unsigned j = 0; j < m_ColCount; ++j)
	{
		if (m_Alpha2[0] != 0)
			Log("%*c", w, AlphaChar(m_Alpha2, j));
		else
			Log("%*u", w, j);
	}
	Log("\n");
	for (unsigned i = 0; i < m_RowCount; ++i)
	{
		Log("%4u ", i);
		for (unsigned j = 0; j < m_ColCount; ++j)
			Log("%s", CellStr(i, j));
		Log("\n");
	}
}
