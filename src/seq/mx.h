/*
 * Declares the matrix base and its typed storage. Mx<T> joins the shared live list in its
 * constructor and leaves it in its destructor. The base Alloc decides whether to grow, calls the
 * virtual FreeData and AllocData of Mx<T>, then records the size in use and the sequence context.
 * Cells are read and written as m_Data[i][j], each row pointing into one block.
 */
#pragma once

// Named dense two-dimensional matrices. A matrix is allocated once and grown only when
// a larger size is asked for; rows and columns each grow to a multiple of 16. The base
// keeps run-wide counters and the list of live matrices, both under a private lock.

#include <climits>
#include <cstdint>

class SeqDB;

class MxBase
{
public:
	char m_Name[32] = {};
	char m_Alpha[32] = {};
	char m_Alpha2[32] = {};
	// Sizes in use. The allocated counts beside them may be larger, and GetBytes and FreeData go
	// by those.
	unsigned m_RowCount = 0;
	unsigned m_ColCount = 0;
	unsigned m_AllocatedRowCount = 0;
	unsigned m_AllocatedColCount = 0;
	const SeqDB *m_SeqDB = nullptr;
	// UINT_MAX means no sequence, and LogMe then prints no label for it.
	unsigned m_IdA = UINT_MAX;
	unsigned m_IdB = UINT_MAX;
	const char *m_A = nullptr;
	const char *m_B = nullptr;

	static unsigned m_AllocCount;
	static unsigned m_ZeroAllocCount;
	static unsigned m_GrowAllocCount;
	static double m_TotalBytes;
	static double m_MaxBytes;

public:
	MxBase() {}
	virtual ~MxBase() {}
	MxBase(const MxBase &) = delete;
	MxBase &operator=(const MxBase &) = delete;

	virtual unsigned GetTypeSize() const = 0;
	virtual uint64_t GetBytes() const = 0;
	virtual void AllocData(unsigned RowCount, unsigned ColCount) = 0;
	virtual void FreeData() = 0;
	virtual const char *GetAsStr(unsigned i, unsigned j) const = 0;

	void Alloc(const char *Name, unsigned RowCount, unsigned ColCount, const SeqDB *DB,
	  unsigned IdA, unsigned IdB, const char *A, const char *B);
	void Alloc(const char *Name, unsigned RowCount, unsigned ColCount, const SeqDB *DB,
	  unsigned IdA, unsigned IdB)
	{
		Alloc(Name, RowCount, ColCount, DB, IdA, IdB, nullptr, nullptr);
	}
	void Alloc(const char *Name, unsigned RowCount, unsigned ColCount,
	  const char *A = nullptr, const char *B = nullptr)
	{
		Alloc(Name, RowCount, ColCount, nullptr, UINT_MAX, UINT_MAX, A, B);
	}

	void OnCtor();
	void OnDtor();
	void LogMe(bool WithData = true, unsigned Opts = 0) const;
	static void LogCounts();
	static unsigned GetLiveCount();
};

template<class T> class Mx : public MxBase
{
public:
	T **m_Data = nullptr;

public:
	Mx() { OnCtor(); }
	~Mx() override
	{
		FreeData();
		OnDtor();
	}

	unsigned GetTypeSize() const override { return sizeof(T); }
	uint64_t GetBytes() const override
	{
		// Allocated cells times sizeof(T), plus 4 bytes per allocated row for the row table. For a
		// 32 x 32 float matrix that is 4096 + 128 = 4224.
		return uint64_t(m_AllocatedRowCount)*m_AllocatedColCount*sizeof(T) +
		  uint64_t(m_AllocatedRowCount)*4;
	}
	void AllocData(unsigned RowCount, unsigned ColCount) override;
	void FreeData() override;
	const char *GetAsStr(unsigned i, unsigned j) const override;

	T **GetData() { return m_Data; }
	T Get(unsigned i, unsigned j) const { return m_Data[i][j]; }
	void Put(unsigned i, unsigned j, T v) { m_Data[i][j] = v; }
};

void LogMurphy10();
extern bool g_Murphy10Initialized;
