// Named matrices: growth by rows and columns separately, reuse of storage, the cell
// texts, the log dumps, the live-matrix list and the run-wide counters under threads.

#include <gtest/gtest.h>

#include "runtime/myutils.h"
#include "seq/mx.h"
#include "seq/seqdb.h"

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Runs Body with the global log pointed at an anonymous temporary file, puts the previous log
// back, then reads everything written from the start of the file into a string; closing the file
// also removes it.
template<class F> std::string CaptureLog(F Body)
{
	FILE *Saved = g_fLog;
	FILE *f = tmpfile();
	g_fLog = f;
	Body();
	g_fLog = Saved;
	std::string Text;
	// The write position is at the end after Body, so the file must be rewound before reading or
	// the result would be empty.
	rewind(f);
	int c;
	while ((c = fgetc(f)) != EOF)
		Text += char(c);
	fclose(f);
	return Text;
}

// A snapshot of the process-wide MxBase counters; tests compare two snapshots rather than absolute
// values, because every other test in the process also moves these counters.
struct Counts
{
	unsigned Allocs;
	unsigned ZeroAllocs;
	unsigned Grows;
	double Bytes;
};

Counts GetCounts()
{
	return { MxBase::m_AllocCount, MxBase::m_ZeroAllocCount, MxBase::m_GrowAllocCount,
	  MxBase::m_TotalBytes };
}

} // namespace

// The expected sizes follow one rule: a dimension that fits its current allocation keeps it, and
// one that does not becomes the next multiple of 16 strictly above the request. For example, 17
// rows gives 32 and 100 gives 112, while 16 columns already allocated still take 5 or 16.
TEST(Mx, GrowthSteps)
{
	// Each step: the size asked for, then the allocation expected and whether the
	// storage was replaced.
	const struct { unsigned Rows, Cols, AllocRows, AllocCols; bool Grows; } Steps[] =
	{
		{ 10, 10, 16, 16, false },
		{ 16, 5, 16, 16, false },
		{ 17, 5, 32, 16, true },
		{ 32, 16, 32, 16, false },
		{ 20, 17, 32, 32, true },
		{ 100, 3, 112, 32, true },
		{ 3, 100, 112, 112, true },
		{ 112, 112, 112, 112, false },
		{ 0, 0, 112, 112, false },
	};
	Mx<float> M;
	Counts c0 = GetCounts();
	// Row 0's address from the previous step; where no grow is expected it must not change, which
	// shows the storage was reused rather than replaced.
	const float *Data = nullptr;
	unsigned n = 0;
	for (const auto &s : Steps)
	{
		Counts Before = GetCounts();
		M.Alloc("steps", s.Rows, s.Cols);
		++n;
		EXPECT_EQ(M.m_AllocatedRowCount, s.AllocRows) << s.Rows << "x" << s.Cols;
		EXPECT_EQ(M.m_AllocatedColCount, s.AllocCols) << s.Rows << "x" << s.Cols;
		EXPECT_EQ(M.m_RowCount, s.Rows);
		EXPECT_EQ(M.m_ColCount, s.Cols);
		EXPECT_EQ(GetCounts().Grows - Before.Grows, s.Grows ? 1u : 0u) << s.Rows << "x" << s.Cols;
		// The first step has no earlier storage to compare with.
		if (n > 1 && !s.Grows)
		{
			EXPECT_EQ(M.m_Data[0], Data);
		}
		Data = M.m_Data[0];
	}
	Counts c1 = GetCounts();
	// Every Alloc call counts, including the 0 x 0 step and the steps that fit.
	EXPECT_EQ(c1.Allocs - c0.Allocs, n);
	// Only the first Alloc on the empty matrix counts as a zero alloc; later grows count
	// separately, here steps 17x5, 20x17, 100x3 and 3x100.
	EXPECT_EQ(c1.ZeroAllocs - c0.ZeroAllocs, 1u);
	EXPECT_EQ(c1.Grows - c0.Grows, 4u);

	// A fresh 100 x 3 is no longer made square.
	Mx<float> Thin;
	// On a fresh matrix each dimension is sized on its own: 100 rows become 112 and 3 columns
	// become 16.
	Thin.Alloc("thin", 100, 3);
	EXPECT_EQ(Thin.m_AllocatedRowCount, 112u);
	EXPECT_EQ(Thin.m_AllocatedColCount, 16u);
	Mx<char> NoCols;
	// Zero columns still gets the minimum allocation of 16.
	NoCols.Alloc("nocols", 5, 0);
	EXPECT_EQ(NoCols.m_AllocatedRowCount, 16u);
	EXPECT_EQ(NoCols.m_AllocatedColCount, 16u);
	Mx<int> Exact;
	// A request that is already a multiple of 16 still goes to the next one up: 16 becomes 32.
	Exact.Alloc("exact", 16, 16);
	EXPECT_EQ(Exact.m_AllocatedRowCount, 32u);
	EXPECT_EQ(Exact.m_AllocatedColCount, 32u);
}

// The figure is allocated rows times allocated columns times the element size, plus 4 bytes per
// allocated row. For 10 x 10 floats this is 16*16*4 + 16*4 = 1088.
TEST(Mx, GetBytes)
{
	Mx<float> F;
	F.Alloc("f", 10, 10);
	EXPECT_EQ(F.GetBytes(), 1088u);
	Mx<int> I;
	I.Alloc("i", 16, 1);
	EXPECT_EQ(I.GetBytes(), 32u*16*4 + 32*4);
	Mx<unsigned char> U;
	U.Alloc("u", 1, 1);
	EXPECT_EQ(U.GetBytes(), 16u*16 + 16*4);
	Mx<char> C;
	C.Alloc("c", 40, 3);
	EXPECT_EQ(C.GetBytes(), 48u*16 + 48*4);
	EXPECT_EQ(F.GetTypeSize(), 4u);
	EXPECT_EQ(I.GetTypeSize(), 4u);
	EXPECT_EQ(U.GetTypeSize(), 1u);
	EXPECT_EQ(C.GetTypeSize(), 1u);

	// The figure is 64-bit: 70,000 squared floats do not wrap.
	Mx<float> Big;
	// The allocated counts are set directly, with no storage behind them, only to test the
	// arithmetic: 70000*70000*4 = 19,600,000,000 does not fit in 32 bits. The counts go back to
	// zero before the matrix leaves scope.
	Big.m_AllocatedRowCount = 70000;
	Big.m_AllocatedColCount = 70000;
	EXPECT_EQ(Big.GetBytes(), uint64_t(19600000000) + 280000);
	Big.m_AllocatedRowCount = 0;
	Big.m_AllocatedColCount = 0;
}

TEST(Mx, LongThinTracebackIsNotSquare)
{
	// Two views of memory are compared: the MxBase byte counter, which follows GetBytes, and the
	// allocation tracker for this source, which sees the real blocks.
	AllocStats Before = GetAllocStats(ALLOC_mx_h);
	Counts c0 = GetCounts();
	{
		Mx<unsigned char> TB;
		TB.Alloc("traceback", 1000, 100000);
		EXPECT_EQ(TB.m_AllocatedRowCount, 1008u);
		EXPECT_EQ(TB.m_AllocatedColCount, 100016u);
		EXPECT_EQ(TB.GetBytes(), uint64_t(1008)*100016 + 1008*4);
		EXPECT_EQ(GetCounts().Bytes - c0.Bytes, double(uint64_t(1008)*100016 + 1008*4));
		// Cells and one row-pointer array, nothing near a square.
		int64_t Used = GetAllocStats(ALLOC_mx_h).Bytes - Before.Bytes;
		// The cells take 1008*100016 = 100,816,128 bytes. The pointer block holds one more entry
		// than the 1008 allocated rows, at 8 bytes each.
		EXPECT_EQ(Used, int64_t(1008)*100016 + 1009*8);

		// Every row is its own span of the allocated width.
		for (unsigned i = 0; i < 1008; ++i)
		{
			// All 1008 allocated rows are written, including the 8 beyond the 1000 asked for, at
			// the first and last allocated column. Values wrap at 256, which is harmless because
			// each is read back from its own cell.
			TB.Put(i, 0, byte(i));
			TB.Put(i, 100015, byte(i + 1));
		}
		for (unsigned i = 0; i < 1008; ++i)
		{
			ASSERT_EQ(TB.Get(i, 0), byte(i));
			ASSERT_EQ(TB.Get(i, 100015), byte(i + 1));
			if (i > 0)
			{
				// Consecutive row pointers lie exactly one allocated width apart, so the rows
				// share a single contiguous block.
				ASSERT_EQ(TB.m_Data[i] - TB.m_Data[i - 1], 100016);
			}
		}

		// Growing rows keeps the columns already allocated.
		TB.Alloc("traceback", 1010, 5);
		// 1010 rows exceed the 1008 allocated, so rows go to 1024; 5 columns fit, so the 100016
		// columns are kept rather than shrunk.
		EXPECT_EQ(TB.m_AllocatedRowCount, 1024u);
		EXPECT_EQ(TB.m_AllocatedColCount, 100016u);
	}
	// Once TB is destroyed the tracker is back to its starting figure, so every block was freed.
	EXPECT_EQ(GetAllocStats(ALLOC_mx_h).Bytes, Before.Bytes);
}

// Each value i*1000 + j is different for each cell because j stays below 21, so any overlap
// between cells would show up as a wrong value.
TEST(Mx, CellsAreIndependent)
{
	Mx<int> M;
	M.Alloc("cells", 37, 21);
	for (unsigned i = 0; i < 37; ++i)
		for (unsigned j = 0; j < 21; ++j)
			M.Put(i, j, int(i*1000 + j));
	for (unsigned i = 0; i < 37; ++i)
		for (unsigned j = 0; j < 21; ++j)
			ASSERT_EQ(M.Get(i, j), int(i*1000 + j));
	EXPECT_EQ(M.GetData(), M.m_Data);
}

// Floats are right-aligned in 12 characters with five decimals, and zero of either sign prints as
// a dot. A magnitude of 100000 is the largest printed in fixed form, so the negative one runs to
// 13 characters; 123456 switches to a short exponent form. The first two cases map particular
// negative values to single marker characters.
TEST(Mx, CellTexts)
{
	const struct { float v; const char *Str; } FloatCases[] =
	{
		{ -800000000.0f, "           ?" },
		{ -5e9f, "           *" },
		{ -4499999744.0f, "    -4.5e+09" },
		{ 0.0f, "           ." },
		{ -0.0f, "           ." },
		{ 1.5f, "     1.50000" },
		{ -2.25f, "    -2.25000" },
		{ 100000.0f, "100000.00000" },
		{ -100000.0f, "-100000.00000" },
		{ 123456.0f, "   1.235e+05" },
		{ -700000000.0f, "      -7e+08" },
	};
	Mx<float> F;
	F.Alloc("f", 1, 1);
	for (const auto &c : FloatCases)
	{
		F.Put(0, 0, c.v);
		EXPECT_STREQ(F.GetAsStr(0, 0), c.Str) << c.v;
	}

	Mx<int> I;
	I.Alloc("i", 1, 1);
	// Integers are right-aligned in 5 characters and wider values simply run longer.
	const struct { int v; const char *Str; } IntCases[] =
	{
		{ 42, "   42" }, { -7, "   -7" }, { 123456, "123456" }, { 0, "    0" },
	};
	for (const auto &c : IntCases)
	{
		I.Put(0, 0, c.v);
		EXPECT_STREQ(I.GetAsStr(0, 0), c.Str) << c.v;
	}

	// Byte cells print as the character itself, with no padding.
	Mx<unsigned char> U;
	U.Alloc("u", 1, 1);
	U.Put(0, 0, 'M');
	EXPECT_STREQ(U.GetAsStr(0, 0), "M");
	Mx<char> C;
	C.Alloc("c", 1, 1);
	C.Put(0, 0, '-');
	EXPECT_STREQ(C.GetAsStr(0, 0), "-");
}

// Cell (i, j) holds 10*i + j - 3, giving -3..-1 and 7..9. The header shows each size as
// used/allocated.
TEST(Mx, LogMeNumberedTable)
{
	Mx<int> M;
	M.Alloc("numbered", 2, 3);
	for (unsigned i = 0; i < 2; ++i)
		for (unsigned j = 0; j < 3; ++j)
			M.Put(i, j, int(10*i + j) - 3);
	std::string Text = CaptureLog([&] { M.LogMe(); });
	std::string Expected =
	  "\n"
	  "numbered Rows 2/16, Cols 3/16\n"
	  "           0    1    2\n"
	  "   0    -3   -2   -1\n"
	  "   1     7    8    9\n";
	EXPECT_EQ(Text, Expected);

	// With false, only the header is printed and the table is left out.
	EXPECT_EQ(CaptureLog([&] { M.LogMe(false); }),
	  "\nnumbered Rows 2/16, Cols 3/16\n");

	// Once m_Alpha2 is set, its letters replace the numeric column headings, while the row labels
	// stay numeric.
	strcpy(M.m_Alpha2, "XYZ");
	EXPECT_EQ(CaptureLog([&] { M.LogMe(); }),
	  "\n"
	  "numbered Rows 2/16, Cols 3/16\n"
	  "           X    Y    Z\n"
	  "   0    -3   -2   -1\n"
	  "   1     7    8    9\n");
}

// With m_Alpha set, each row prints as a C initializer, labelled with its letter in a comment on
// both sides. Zero cells print as a dot.
TEST(Mx, LogMeAlphabetTable)
{
	Mx<float> M;
	M.Alloc("scores", 2, 2);
	strcpy(M.m_Alpha, "AC");
	M.Put(0, 0, 1.0f);
	M.Put(0, 1, 0.0f);
	M.Put(1, 0, 0.0f);
	M.Put(1, 1, 2.5f);
	std::string Head = "scores Rows 2/16, Cols 2/16\n";
	// The exponential view below gives exp(1) = 2.71828, exp(0) = 1 and exp(2.5) = 12.18249; the
	// header gains an "Exp " prefix.
	EXPECT_EQ(CaptureLog([&] { M.LogMe(); }),
	  "\n" + Head +
	  "// Alphabet=AC\n"
	  "//                  A            C\n"
	  "/* A */ {     1.00000,           .,},  // A\n"
	  "/* C */ {           .,     2.50000,},  // C\n");

	// The exponential and logarithm views show values derived from each cell.
	EXPECT_EQ(CaptureLog([&] { M.LogMe(true, 2); }),
	  "\nExp " + Head +
	  "// Alphabet=AC\n"
	  "//                  A            C\n"
	  "/* A */ {     2.71828,     1.00000,},  // A\n"
	  "/* C */ {     1.00000,    12.18249,},  // C\n");
	// Setting all four cells to 1 makes the logarithm view zero everywhere, since ln 1 = 0, and
	// each zero prints as a dot.
	M.Put(0, 1, 1.0f);
	M.Put(1, 0, 1.0f);
	M.Put(1, 1, 1.0f);
	EXPECT_EQ(CaptureLog([&] { M.LogMe(true, 1); }),
	  "\nLog " + Head +
	  "// Alphabet=AC\n"
	  "//                  A            C\n"
	  "/* A */ {           .,           .,},  // A\n"
	  "/* C */ {           .,           .,},  // C\n");
}

// Only two of the three calls log anything. The first call's AllocData line still shows an empty
// name. The 16 x 5 request fits and logs nothing. The 17 x 5 request logs the old allocation, the
// new request and the old byte figure, 1088, before allocating 32 x 16.
TEST(Mx, LogMemGrows)
{
	bool Saved = opt_logmemgrows;
	opt_logmemgrows = true;
	Mx<float> M;
	std::string Text = CaptureLog([&]
	{
		M.Alloc("g", 10, 10);
		M.Alloc("g", 16, 5);
		M.Alloc("g", 17, 5);
	});
	opt_logmemgrows = Saved;
	EXPECT_EQ(Text,
	  "MxBase::AllocData(16,16) 0 bytes, Name=\n"
	  "MxBase::Alloc grow g 16 x 16 -> 17 x 5, 1088 bytes\n"
	  "MxBase::AllocData(32,16) 0 bytes, Name=g\n");
}

// The snapshot is taken after the Alloc and before LogCounts, so logging must not change the
// counters. The three count rows are matched exactly; for the Bytes and Max bytes rows only their
// labels are looked for.
TEST(Mx, LogCounts)
{
	Mx<float> M;
	M.Alloc("counted", 5, 5);
	Counts c = GetCounts();
	std::string Text = CaptureLog([] { MxBase::LogCounts(); });
	char Expected[512];
	snprintf(Expected, sizeof(Expected),
	  "\n"
	  "MxBase::LogCounts()\n"
	  "      What           N\n"
	  "----------  ----------\n"
	  "    Allocs  %10u\n"
	  "ZeroAllocs  %10u\n"
	  "     Grows  %10u\n",
	  c.Allocs, c.ZeroAllocs, c.Grows);
	ASSERT_EQ(Text.substr(0, strlen(Expected)), Expected);
	EXPECT_NE(Text.find("\n     Bytes  "), std::string::npos);
	EXPECT_NE(Text.find("\n Max bytes  "), std::string::npos);
	// The peak byte figure can never be below the current total.
	EXPECT_GE(MxBase::m_MaxBytes, MxBase::m_TotalBytes);
}

TEST(Mx, LiveList)
{
	// Other matrices may be alive, for example statics, so counts are checked relative to this
	// starting figure.
	const unsigned Base = MxBase::GetLiveCount();
	{
		Mx<float> a;
		EXPECT_EQ(MxBase::GetLiveCount(), Base + 1);
		{
			Mx<char> b;
			Mx<int> c;
			EXPECT_EQ(MxBase::GetLiveCount(), Base + 3);
		}
		EXPECT_EQ(MxBase::GetLiveCount(), Base + 1);
	}
	EXPECT_EQ(MxBase::GetLiveCount(), Base);

	// A matrix that already left the list warns when it leaves again.
	testing::internal::CaptureStderr();
	{
		// Keep leaves the list non-empty, so the second removal of Gone reaches the "not found"
		// warning and not the empty-list one.
		Mx<float> Keep;
		auto Gone = std::make_unique<Mx<int>>();
		// A manual OnDtor takes the matrix off the list; the destructor run by reset then tries to
		// remove it a second time.
		Gone->OnDtor();
		Gone.reset();
	}
	std::string Err = testing::internal::GetCapturedStderr();
	EXPECT_NE(Err.find("WARNING: MxBase::OnDtor, not found"), std::string::npos) << Err;

	// Only without other live matrices can the list itself be seen to go and come back.
	if (Base == 0)
	{
		testing::internal::CaptureStderr();
		{
			auto Only = std::make_unique<Mx<int>>();
			Only->OnDtor();
			EXPECT_EQ(MxBase::GetLiveCount(), 0u);
			Only.reset();
		}
		Err = testing::internal::GetCapturedStderr();
		EXPECT_NE(Err.find("WARNING: MxBase::OnDtor, m_Matrices = 0"), std::string::npos) << Err;
		Mx<float> Again;
		EXPECT_EQ(MxBase::GetLiveCount(), 1u);
	}
}

// Each thread only writes to its own slot t, so the per-thread tallies need no locking. The global
// counters are shared, and their differences must equal the summed tallies exactly, so any lost
// update between threads shows up as a mismatch.
TEST(Mx, WorkerThreadsShareListAndCounters)
{
	const unsigned ThreadCount = 8;
	const unsigned Iters = 2000;
	const unsigned Base = MxBase::GetLiveCount();
	Counts c0 = GetCounts();
	std::vector<double> Bytes(ThreadCount, 0);
	std::vector<unsigned> Allocs(ThreadCount, 0);
	std::vector<unsigned> Fresh(ThreadCount, 0);
	std::vector<unsigned> Grows(ThreadCount, 0);
	std::vector<std::thread> Threads;
	for (unsigned t = 0; t < ThreadCount; ++t)
		Threads.emplace_back([&, t]
		{
			// Each thread uses a fixed seed, so every run repeats the same sizes.
			std::mt19937 Rng(t + 1);
			for (unsigned k = 0; k < Iters; ++k)
			{
				std::unique_ptr<MxBase> M;
				// Element types alternate so that matrices of two element sizes share the
				// counters.
				if (k % 2)
					M.reset(new Mx<float>);
				else
					M.reset(new Mx<unsigned char>);
				// Each new matrix starts empty, so its first Alloc is expected to count as a zero
				// alloc.
				++Fresh[t];
				unsigned n = 1 + Rng() % 4;
				for (unsigned i = 0; i < n; ++i)
				{
					unsigned PrevRows = M->m_AllocatedRowCount;
					unsigned PrevCols = M->m_AllocatedColCount;
					uint64_t PrevBytes = M->GetBytes();
					unsigned Rows = 1 + Rng() % 200;
					unsigned Cols = 1 + Rng() % 200;
					M->Alloc("worker", Rows, Cols);
					++Allocs[t];
					// A grow is predicted only when storage already exists and either dimension
					// exceeds its allocation; the first Alloc of each matrix is not a grow.
					if (PrevRows > 0 && (Rows > PrevRows || Cols > PrevCols))
						++Grows[t];
					// For a fresh matrix PrevBytes is 0, so the whole first allocation counts. The
					// totals are compared after every matrix is destroyed, so destruction is
					// expected to leave the byte counter as it is.
					Bytes[t] += double(M->GetBytes()) - double(PrevBytes);
				}
			}
		});
	for (std::thread &th : Threads)
		th.join();

	unsigned SumAllocs = 0, SumFresh = 0, SumGrows = 0;
	double SumBytes = 0;
	for (unsigned t = 0; t < ThreadCount; ++t)
	{
		SumAllocs += Allocs[t];
		SumFresh += Fresh[t];
		SumGrows += Grows[t];
		SumBytes += Bytes[t];
	}
	Counts c1 = GetCounts();
	// Every matrix made by the threads has left the live list.
	EXPECT_EQ(MxBase::GetLiveCount(), Base);
	EXPECT_EQ(c1.Allocs - c0.Allocs, SumAllocs);
	EXPECT_EQ(c1.ZeroAllocs - c0.ZeroAllocs, SumFresh);
	EXPECT_EQ(c1.Grows - c0.Grows, SumGrows);
	// Byte figures are whole numbers far below 2^53: sums are exact in any order.
	EXPECT_EQ(c1.Bytes - c0.Bytes, SumBytes);
}

namespace
{

// A set of two sequences, built field by field and never released.
SeqDB *GetTwoSeqDB()
{
	// The arrays are static so that the pointers stored in the set stay valid after the function
	// returns.
	static char LabelA[] = "seqA";
	static char LabelB[] = "seqB";
	static char *Labels[] = { LabelA, LabelB };
	static byte SeqA[] = "ACG";
	static byte SeqB[] = "ACGTA";
	static byte *Seqs[] = { SeqA, SeqB };
	// Lengths match the strings, 3 and 5, not counting the terminating zero.
	static unsigned Lengths[] = { 3, 5 };
	static SeqDB *DB = nullptr;
	// The set is built on the first call only; later calls, including those in death-test
	// children, get the same object.
	if (DB == nullptr)
	{
		DB = new SeqDB;
		DB->m_Labels = Labels;
		DB->m_Seqs = Seqs;
		DB->m_SeqLengths = Lengths;
		DB->m_SeqCount = 2;
		DB->m_MaxSeqCount = 2;
	}
	return DB;
}

} // namespace

TEST(Mx, AllocForSequencesOfASet)
{
	SeqDB *DB = GetTwoSeqDB();
	Mx<float> M;
	// 4 rows and 6 columns are the smallest sizes allowed for these sequences: each length plus
	// one.
	M.Alloc("dp", 4, 6, DB, 0, 1);
	EXPECT_EQ(M.m_SeqDB, DB);
	EXPECT_EQ(M.m_IdA, 0u);
	EXPECT_EQ(M.m_IdB, 1u);
	EXPECT_EQ(M.m_A, nullptr);
	// With a set attached, the header also shows the two sequence labels.
	EXPECT_EQ(CaptureLog([&] { M.LogMe(false); }),
	  "\ndp Rows 4/16, Cols 6/16, A=seqA, B=seqB\n");

	const char *A = "xy";
	// Passing plain sequences clears the set and puts UINT_MAX in the ids.
	M.Alloc("plain", 3, 3, A, nullptr);
	EXPECT_EQ(M.m_SeqDB, nullptr);
	EXPECT_EQ(M.m_IdA, UINT_MAX);
	EXPECT_EQ(M.m_A, A);
	EXPECT_STREQ(M.m_Name, "plain");
	M.Alloc("a name that is longer than thirty-one characters", 3, 3);
	// The name is cut to its first 31 characters.
	EXPECT_STREQ(M.m_Name, "a name that is longer than thir");
}

// Each case breaks exactly one precondition, and the process exits with code 1 and that message.
// In the last case IdB 2 is past the two sequences, so the set's own index check fires.
TEST(Mx, AllocForSequencesChecksSizes)
{
	const struct { unsigned Rows, Cols, IdA, IdB; const char *Msg; } Cases[] =
	{
		{ 4, 6, UINT_MAX, 1, "mx\\.cpp\\([0-9]+\\) assert failed: IdA != UINT_MAX" },
		{ 4, 6, 0, UINT_MAX, "mx\\.cpp\\([0-9]+\\) assert failed: IdB != UINT_MAX" },
		{ 3, 6, 0, 1, "assert failed: RowCount >= DB->GetSeqLength\\(IdA\\) \\+ 1" },
		{ 4, 5, 0, 1, "assert failed: ColCount >= DB->GetSeqLength\\(IdB\\) \\+ 1" },
		{ 4, 6, 0, 2, "assert failed: SeqIndex < m_SeqCount" },
	};
	for (const auto &c : Cases)
		EXPECT_EXIT(
		  {
			  Mx<float> M;
			  M.Alloc("dp", c.Rows, c.Cols, GetTwoSeqDB(), c.IdA, c.IdB);
		  },
		  ::testing::ExitedWithCode(1), c.Msg);
}

// The dump has an empty first line and a title line, then a header line and ten rows. Each row is
// one letter, a space and ten values 8 characters wide, parsed back by field position. The checks
// cover symmetry, one whole row and four single values.
TEST(Murphy10, Matrix)
{
	EXPECT_TRUE(g_Murphy10Initialized);
	std::string Text = CaptureLog([] { LogMurphy10(); });
	std::vector<std::string> Lines;
	Split(Text, Lines, '\n');
	ASSERT_GE(Lines.size(), 13u);
	EXPECT_EQ(Lines[0], "");
	EXPECT_EQ(Lines[1], "Murphy10/Blosum62:");
	EXPECT_EQ(Lines[2], "        A       K       D       C       G       H       I       F       P       S");
	const char *Reps = "AKDCGHIFPS";
	float v[10][10];
	for (unsigned i = 0; i < 10; ++i)
	{
		const std::string &L = Lines[3 + i];
		ASSERT_EQ(L.size(), 2u + 10*8) << L;
		EXPECT_EQ(L[0], Reps[i]);
		for (unsigned j = 0; j < 10; ++j)
			v[i][j] = strtof(L.substr(2 + 8*j, 8).c_str(), nullptr);
	}
	for (unsigned i = 0; i < 10; ++i)
		for (unsigned j = 0; j < 10; ++j)
			EXPECT_EQ(v[i][j], v[j][i]) << i << " " << j;
	EXPECT_EQ(Lines[3], "A     3.93   -1.00   -1.21   -0.41    0.16   -2.00   -1.00   -2.07   -1.00    1.00");
	EXPECT_EQ(v[1][1], 5.0f);   // K K
	EXPECT_EQ(v[3][3], 9.0f);   // C C
	EXPECT_EQ(v[7][7], 6.0f);   // F F
	EXPECT_EQ(v[6][7], 0.0f);   // I F
}
