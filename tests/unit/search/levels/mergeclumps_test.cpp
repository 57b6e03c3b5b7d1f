// Merging clump alignments: the row maps, the letter checks, master labels, the
// choice of the master's row, and random clumps cut from one alignment merged back.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/options.h"
#include "search/levels/mergeclumps.h"
#include "seq/seqdb.h"
#include "test_helpers.h"

using namespace vxtest;
using testing::ExitedWithCode;

namespace
{

// Views the bytes of s as the byte array the merge functions take; the pointer is good only while
// s lives.
const byte *B(const std::string &s)
{
	return (const byte *) s.data();
}

// One row with the expected return value and both maps; UINT_MAX in ColToPos marks a gap column.
struct MapCase
{
	const char *Row;
	unsigned Last;
	std::vector<unsigned> PosToCol;
	std::vector<unsigned> ColToPos;
};

TEST(MergeClumps, ColPosMaps)
{
	const unsigned X = UINT_MAX;
	// The expected return is one less than the letter count (three letters in 'A.c-G' give 2), and
	// X when the row has no letters.
	const MapCase Cases[] =
	{
		{ "", X, {}, {} },
		{ "-.", X, {}, { X, X } },
		{ "A.c-G", 2, { 0, 2, 4 }, { 0, X, 1, X, 2 } },
		{ "..Tt", 1, { 2, 3 }, { X, X, 0, 1 } },
	};
	for (const MapCase &c : Cases)
	{
		SCOPED_TRACE(c.Row);
		// Both maps start with a stray 7, so the expectations also prove they are cleared rather
		// than appended to.
		std::vector<unsigned> PosToCol = { 7 };
		std::vector<unsigned> ColToPos = { 7 };
		const std::string Row = c.Row;
		EXPECT_EQ(MakeColPosMaps(B(Row), unsigned(Row.size()), PosToCol, ColToPos), c.Last);
		EXPECT_EQ(PosToCol, c.PosToCol);
		EXPECT_EQ(ColToPos, c.ColToPos);
	}
}

TEST(MergeClumps, SameLettersIgnoresGapsAndCase)
{
	struct Case { const char *a; const char *b; bool Same; };
	// Letters are compared without '-' and '.' and ignoring case; an extra letter on either side,
	// or the same letters in another order, makes rows differ.
	const Case Cases[] =
	{
		{ "AC-gT", "a.CGT", true },
		{ "", "--.", true },
		{ "ACGT", "ACG", false },
		{ "ACG", "ACGT-", false },
		{ "AC", "CA", false },
		{ "A-C", "A-G", false },
	};
	for (const Case &c : Cases)
	{
		const std::string a = c.a;
		const std::string b = c.b;
		EXPECT_EQ(SameLetters(B(a), unsigned(a.size()), B(b), unsigned(b.size())), c.Same) << a << " " << b;
		EXPECT_EQ(SameLetters(B(b), unsigned(b.size()), B(a), unsigned(a.size())), c.Same) << b << " " << a;
	}
}

TEST(MergeClumps, CheckSameLettersAsserts)
{
	const std::string Row = "Ac-G";
	CheckSameLetters(B(Row), 4, B(std::string("a-CG--")), 6);
	const std::string Other = "AC-T";
	// A letter mismatch trips the case-folded compare; letters left over in the second row trip
	// the check that its rest is gaps.
	EXPECT_EXIT(CheckSameLetters(B(Row), 4, B(Other), 4), ExitedWithCode(1),
	  HasSubstr("toupper(c1) == toupper(c2)"));
	const std::string Longer = "AC-GA";
	EXPECT_EXIT(CheckSameLetters(B(Row), 4, B(Longer), 5), ExitedWithCode(1), HasSubstr("isgap(Seq2[j])"));
}

TEST(MergeClumps, MasterLabels)
{
	struct Case { const char *MasterLabel; unsigned Nr; const char *Label; };
	const Case Cases[] =
	{
		{ "M0|s1", 0, "s1" },
		{ "M12|tr|P12345|NAME desc", 12, "tr|P12345|NAME desc" },
		{ "M3|", 3, "" },
		{ "M007| a |", 7, " a |" },
		{ "M4294967295|x", 4294967295u, "x" },
	};
	for (const Case &c : Cases)
	{
		// Label starts non-empty, so the expectations show a good parse overwrites it.
		std::string Label = "old";
		// The number before the first '|' may have leading zeros and reach 4294967295; all after
		// that bar, blanks and further bars included, is the label, possibly empty.
		EXPECT_EQ(ParseMasterLabel(c.MasterLabel, Label), c.Nr) << c.MasterLabel;
		EXPECT_EQ(Label, c.Label) << c.MasterLabel;
	}
	// Refused: no bar, a non-digit or empty number, no leading M, a blank before the bar, and the
	// empty string.
	for (const char *Bad : { "M3", "Mx|a", "M|a", "3|a", "M1 |a", "" })
		EXPECT_EXIT({ std::string L; ParseMasterLabel(Bad, L); }, ExitedWithCode(1),
		  FatalMessage("Expected master label, got '" + std::string(Bad) + "'")) << Bad;
	EXPECT_EXIT({ std::string L; ParseMasterLabel("M99999999999999999999|a", L); }, ExitedWithCode(1),
	  FatalMessage("Clump number too big in master label 'M99999999999999999999|a'"));
}

// A label may stand on several rows; the master is the one with its letters.
TEST(MergeClumps, MasterRowByLetters)
{
	SeqDB Clump;
	const std::string Rows[] = { "AAGG-", "A-CGT", "ACgt-" };
	const char *Labels[] = { "d", "e", "d" };
	for (int i = 0; i < 3; ++i)
		Clump.AddSeq(Labels[i], B(Rows[i]), 5);
	const std::string Master = "a.C-G-T";
	// Label d is on rows 0 and 2; only row 2, ACgt, has the master's letters ACGT once case and
	// gaps are set aside, so it is chosen.
	EXPECT_EQ(FindMasterRow(Clump, 0, "d", B(Master), 7, "c.0"), 2u);
	EXPECT_EQ(FindMasterRow(Clump, 0, "e", B(Master), 7, "c.0"), 1u);
	const std::string Other = "ACGA";
	EXPECT_EXIT(FindMasterRow(Clump, 4, "d", B(Other), 4, "c.4"), ExitedWithCode(1),
	  FatalMessage("Clump 4: row 'd' of c.4 does not hold its master's letters"));
	EXPECT_EXIT(FindMasterRow(Clump, 4, "f", B(Other), 4, "c.4"), ExitedWithCode(1),
	  FatalMessage("SeqDB::GetIndex(f), not found"));
}

bool Gap(char c)
{
	return c == '-' || c == '.';
}

// Master rows are written from their clumps, whose gap characters may differ from the
// master alignment's: columns are compared, not gap characters.
std::vector<std::string> DashGaps(std::vector<std::string> Rows)
{
	for (std::string &r : Rows)
		for (char &c : r)
			if (Gap(c))
				c = '-';
	return Rows;
}

std::string Ungapped(const std::string &s)
{
	std::string t;
	for (char c : s)
		if (!Gap(c))
			t += c;
	return t;
}

// The rows Ids of Rows, without the columns in which all of them have gaps.
std::vector<std::string> Project(const std::vector<std::string> &Rows, const std::vector<unsigned> &Ids)
{
	std::vector<std::string> Out(Ids.size());
	// Width comes from the first chosen row, so all rows must share one length; no ids gives empty
	// output.
	const size_t L = Ids.empty() ? 0 : Rows[Ids[0]].size();
	for (size_t Col = 0; Col < L; ++Col)
	{
		bool Any = false;
		for (unsigned i : Ids)
			Any = Any || !Gap(Rows[i][Col]);
		// Dropping columns that are all gap in the chosen rows turns a cut of the full alignment
		// into a proper alignment of just those rows.
		if (!Any)
			continue;
		for (size_t k = 0; k < Ids.size(); ++k)
			Out[k] += Rows[Ids[k]][Col];
	}
	return Out;
}

// Clumps cut at random from one true alignment, each with a random master, the master
// alignment made of the masters' rows: merged, every row keeps its letters, each
// clump's rows keep its alignment, and the masters keep their columns.
TEST(MergeClumps, RandomClumpsOfOneAlignment)
{
	// Restorer puts the global opt_quiet back when the test ends.
	Restorer R;
	R.Save(opt_quiet);
	opt_quiet = true;
	std::mt19937 Rng(20261213);
	const std::string Cells = "ACGTacgtACGT--.";
	for (int Iter = 0; Iter < 400; ++Iter)
	{
		SCOPED_TRACE(Iter);
		const unsigned RowCount = 1 + Rng() % 12;
		const unsigned L = Rng() % 25;
		std::vector<std::string> Rows(RowCount);
		std::vector<std::string> Labels(RowCount);
		for (unsigned i = 0; i < RowCount; ++i)
		{
			for (unsigned j = 0; j < L; ++j)
				Rows[i] += Cells[Rng() % Cells.size()];
			// Odd rows get labels with a bar and a blank, which the master label must carry past
			// its own first bar.
			Labels[i] = "s" + std::to_string(i) + (i % 2 ? "|x y" : "");
		}

		// K lies in 1..min(RowCount, 4); the first K shuffled rows go one to each clump, so none
		// is empty, and the rest go to random clumps.
		const unsigned K = 1 + Rng() % std::min(RowCount, 4u);
		std::vector<unsigned> Order(RowCount);
		for (unsigned i = 0; i < RowCount; ++i)
			Order[i] = i;
		std::shuffle(Order.begin(), Order.end(), Rng);
		std::vector<std::vector<unsigned>> Members(K);
		for (unsigned k = 0; k < RowCount; ++k)
			Members[k < K ? k : Rng() % K].push_back(Order[k]);
		// Sorting keeps each clump's rows in original order, the order the merged file must list
		// them in.
		for (auto &m : Members)
			std::sort(m.begin(), m.end());

		std::vector<unsigned> Masters(K);
		for (unsigned c = 0; c < K; ++c)
			Masters[c] = Members[c][Rng() % Members[c].size()];
		// The master alignment lists the clumps in a random order.
		std::vector<unsigned> MasterOrder(K);
		for (unsigned c = 0; c < K; ++c)
			MasterOrder[c] = c;
		std::shuffle(MasterOrder.begin(), MasterOrder.end(), Rng);
		std::vector<unsigned> MasterRowIds;
		for (unsigned c : MasterOrder)
			MasterRowIds.push_back(Masters[c]);
		const std::vector<std::string> MasterAln = Project(Rows, MasterRowIds);

		SeqDB MasterDB;
		for (unsigned k = 0; k < K; ++k)
		{
			// The number in a master label is the clump's index into Clumps and Names, not its
			// place in the master alignment.
			const std::string Label = "M" + std::to_string(MasterOrder[k]) + "|" + Labels[MasterRowIds[k]];
			MasterDB.AddSeq(Label.c_str(), B(MasterAln[k]), unsigned(MasterAln[k].size()));
		}
		// ClumpDBs is sized before any pointer into it is taken and never grows, so the pointers
		// in Clumps stay valid.
		std::vector<SeqDB> ClumpDBs(K);
		std::vector<std::vector<std::string>> ClumpAlns(K);
		std::vector<const SeqDB *> Clumps;
		std::vector<std::string> Names;
		for (unsigned c = 0; c < K; ++c)
		{
			ClumpAlns[c] = Project(Rows, Members[c]);
			for (size_t k = 0; k < Members[c].size(); ++k)
				ClumpDBs[c].AddSeq(Labels[Members[c][k]].c_str(), B(ClumpAlns[c][k]),
				  unsigned(ClumpAlns[c][k].size()));
			Clumps.push_back(&ClumpDBs[c]);
			Names.push_back("clump." + std::to_string(c));
		}

		std::vector<unsigned> MasterIds;
		std::vector<std::string> MasterLabels;
		GetMasterIds(MasterDB, MasterIds, MasterLabels);
		const std::string Path = ScratchPath("merged.fa");
		FILE *f = fopen(Path.c_str(), "w");
		ASSERT_NE(f, nullptr);
		MergeClumpAlns(f, MasterDB, MasterIds, MasterLabels, Clumps, Names);
		ASSERT_EQ(fclose(f), 0);

		const std::vector<std::string> Lines = SplitLines(ReadFileText(Path));
		// Two lines per row, a header and the whole row, so each sequence must be on a single
		// line.
		ASSERT_EQ(Lines.size(), 2*size_t(RowCount));
		std::vector<std::string> Merged;
		std::map<std::string, unsigned> RowOfLabel;
		size_t Line = 0;
		// Expected order: clump 0, then 1 and on, whatever order the master alignment gave, and
		// ascending original row within each.
		for (unsigned c = 0; c < K; ++c)
			for (unsigned i : Members[c])
			{
				ASSERT_EQ(Lines[Line], ">" + Labels[i]);
				const std::string &Row = Lines[Line + 1];
				ASSERT_EQ(Row.size(), Lines[1].size());
				EXPECT_EQ(Ungapped(Row), Ungapped(Rows[i])) << Labels[i];
				RowOfLabel[Labels[i]] = unsigned(Merged.size());
				Merged.push_back(Row);
				Line += 2;
			}

		for (unsigned c = 0; c < K; ++c)
		{
			std::vector<unsigned> Ids;
			for (unsigned i : Members[c])
				Ids.push_back(RowOfLabel[Labels[i]]);
			// Cutting a clump's rows from the merged alignment and dropping their all-gap columns
			// must give that clump's alignment character for character.
			EXPECT_EQ(Project(Merged, Ids), ClumpAlns[c]) << "clump " << c;
		}
		std::vector<unsigned> MasterIdsInMerged;
		for (unsigned i : MasterRowIds)
			MasterIdsInMerged.push_back(RowOfLabel[Labels[i]]);
		// The masters' rows, cut the same way, must keep the master alignment's columns.
		EXPECT_EQ(DashGaps(Project(Merged, MasterIdsInMerged)), DashGaps(MasterAln));
	}
}

} // namespace
