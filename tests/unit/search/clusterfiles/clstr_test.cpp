// The .clstr file: member lines as cd-hit and cd-hit-est write them and as this
// program writes them, read into S and H records with their own cluster's
// representative as target; the member-line writer; and random clusters written and
// read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "runtime/myutils.h"
#include "search/clusterfiles/clstr.h"
#include "search/out/px.h"
#include "test_helpers.h"

using vxtest::MutateText;
using vxtest::ReadFileText;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

namespace
{

struct Rec
{
	char Type;
	unsigned ClusterNr;
	unsigned Size;
	float PctId;
	char Strand;
	std::string QueryLabel;
	std::string TargetLabel;
};

// The records of PF in sorted order; every read record has path "?" and starts 0.
std::vector<Rec> SortedRecords(PXFile &PF)
{
	PF.Sort();
	std::vector<Rec> Recs;
	for (unsigned i : PF.m_Order)
	{
		EXPECT_STREQ(PF.m_Paths[i], "?");
		EXPECT_EQ(PF.m_QueryStarts[i], 0);
		EXPECT_EQ(PF.m_SeedStarts[i], 0);
		Recs.push_back(Rec { PF.m_Types[i], PF.m_ClusterNrs[i], PF.m_Sizes[i], PF.m_PctIds[i],
		  PF.m_Strands[i], PF.m_QueryLabels[i], PF.m_TargetLabels[i] });
	}
	return Recs;
}

void ExpectRecords(const std::vector<Rec> &Got, const std::vector<Rec> &Want)
{
	ASSERT_EQ(Got.size(), Want.size());
	for (size_t i = 0; i < Got.size(); ++i)
	{
		SCOPED_TRACE("record " + std::to_string(i));
		EXPECT_EQ(Got[i].Type, Want[i].Type);
		EXPECT_EQ(Got[i].ClusterNr, Want[i].ClusterNr);
		EXPECT_EQ(Got[i].Size, Want[i].Size);
		EXPECT_EQ(Got[i].PctId, Want[i].PctId);
		EXPECT_EQ(Got[i].Strand, Want[i].Strand);
		EXPECT_EQ(Got[i].QueryLabel, Want[i].QueryLabel);
		EXPECT_EQ(Got[i].TargetLabel, Want[i].TargetLabel);
	}
}

struct ReadCase
{
	const char *Name;
	std::string Text;
	std::vector<Rec> Want;
};

TEST(ReadClstr, MemberLines)
{
	const ReadCase Cases[] =
	{
		// cd-hit-est: the representative in the middle; a hit listed before it still
		// targets it, not the previous cluster's.
		{ "representative_not_first",
		  ">Cluster 0\n0\t100nt, >x... *\n"
		  ">Cluster 1\n0\t90nt, >a... at +/98.50%\n1\t95nt, >b... *\n2\t80nt, >c... at -/97.00%\n",
		  { { 'S', 0, 100, 0, '.', "x", "*" },
		    { 'S', 1, 95, 0, '.', "b", "*" },
		    { 'H', 1, 80, 97, '-', "c", "b" },
		    { 'H', 1, 90, 98, '+', "a", "b" } } },
		// -p 1: coordinates, strand, identity.
		{ "coordinates", ">Cluster 0\n0\t1486nt, >a... at 1:1486:1:1486/+/98.72%\n1\t1490nt, >b... *\n"
		  "2\t1400nt, >c... at 3:1400:20:1417/-/99.10%\n",
		  { { 'S', 0, 1490, 0, '.', "b", "*" },
		    { 'H', 0, 1486, 98, '+', "a", "b" },
		    { 'H', 0, 1400, 99, '-', "c", "b" } } },
		// cd-hit on proteins: no strand; identities are whole numbers, never rounded up.
		{ "protein", ">Cluster 0\n0\t350aa, >p1... *\n1\t340aa, >p2... at 95.12%\n2\t349aa, >p3... at 99.99%\n",
		  { { 'S', 0, 350, 0, '.', "p1", "*" },
		    { 'H', 0, 340, 95, '.', "p2", "p1" },
		    { 'H', 0, 349, 99, '.', "p3", "p1" } } },
		// A strand that is neither '+' nor '-' reads as '.'.
		{ "other_strands", ">Cluster 0\n0 9nt, >s... *\n1 9nt, >a... at ?/97%\n2 9nt, >b... at /96%\n"
		  "3 9nt, >c... at +-/95%\n4 9nt, >d... at x/+/94.0%\n",
		  { { 'S', 0, 9, 0, '.', "s", "*" },
		    { 'H', 0, 9, 94, '+', "d", "s" },
		    { 'H', 0, 9, 95, '.', "c", "s" },
		    { 'H', 0, 9, 96, '.', "b", "s" },
		    { 'H', 0, 9, 97, '.', "a", "s" } } },
		// Labels run from the '>' to the "..." before the tail, whatever they hold.
		{ "labels_whole", ">Cluster 0\n0       12nt, >s one... *\n"
		  "1       10nt, >x... at y... at +/90%\n2       11nt, >a>b *... at 91%\n"
		  "3       13nt, >dots...... at -/92%\n4       14nt, >\ttabbed \t... at 93%\n",
		  { { 'S', 0, 12, 0, '.', "s one", "*" },
		    { 'H', 0, 10, 90, '+', "x... at y", "s one" },
		    { 'H', 0, 11, 91, '.', "a>b *", "s one" },
		    { 'H', 0, 13, 92, '-', "dots...", "s one" },
		    { 'H', 0, 14, 93, '.', "\ttabbed \t", "s one" } } },
		// Blank lines and carriage returns are passed over; a member number of eight
		// digits or more is a field of its own.
		{ "layout", "\n>Cluster 0\r\n\r\n12345678 7nt, >s... *\r\n123456789\t8nt, >h...   at  +/90%\r\n",
		  { { 'S', 0, 7, 0, '.', "s", "*" },
		    { 'H', 0, 8, 90, '+', "h", "s" } } },
		{ "empty", "", { } },
		{ "blank_lines_only", "\n\n", { } },
	};
	for (const ReadCase &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		const std::string Path = ScratchPath(std::string(c.Name) + ".clstr");
		WriteFileText(Path, c.Text);
		PXFile PF;
		ReadClstr(PF, Path);
		ExpectRecords(SortedRecords(PF), c.Want);
	}
}

// A second read empties the object first.
TEST(ReadClstr, ReplacesEarlierRecords)
{
	const std::string Path = ScratchPath("replace.clstr");
	WriteFileText(Path, ">Cluster 0\n0 5nt, >a... *\n");
	PXFile PF;
	PF.AppendRecord('H', 7, 1, 1.0f, '+', 0, 0, "1M", "old", "t");
	ReadClstr(PF, Path);
	ExpectRecords(SortedRecords(PF), { { 'S', 0, 5, 0, '.', "a", "*" } });
}

TEST(WriteClstrMember, Lines)
{
	struct Case
	{
		unsigned MemberNr;
		unsigned Length;
		char Strand;
		const char *Label;
		bool Rep;
		float PctId;
		const char *Line;
	};
	const Case Cases[] =
	{
		{ 0, 250, '*', "s0", true, 0.0f, "0\t250nt, >s0... *\n" },
		{ 0, 250, '.', "p0", true, 0.0f, "0\t250aa, >p0... *\n" },
		{ 1, 248, '+', "h1", false, 96.4f, "1\t248nt, >h1... at +/96%\n" },
		{ 2, 249, '-', "h2", false, 99.0f, "2\t249nt, >h2... at -/99%\n" },
		{ 3, 120, '.', "a b", false, 95.1f, "3\t120aa, >a b... at 95%\n" },
		{ 4, 9, '?', "q", false, 99.6f, "4\t9nt, >q... at ?/100%\n" },
		// One tab whatever the number's width, never blanks.
		{ 1234567, 1, '+', "x", false, 90.0f, "1234567\t1nt, >x... at +/90%\n" },
		{ 12345678, 1, '+', "x", false, 90.0f, "12345678\t1nt, >x... at +/90%\n" },
		{ 4294967295u, 4294967295u, '+', "x", false, 0.0f, "4294967295\t4294967295nt, >x... at +/0%\n" },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Line);
		char *Buffer = nullptr;
		size_t Size = 0;
		FILE *f = open_memstream(&Buffer, &Size);
		WriteClstrMember(f, c.MemberNr, c.Length, c.Strand, c.Label, c.Rep, c.PctId);
		fclose(f);
		EXPECT_EQ(std::string(Buffer, Size), c.Line);
		free(Buffer);
	}
}

// Random clusters with labels full of blanks, dots, stars, '>' and " at ", every record
// type, all strands: written as .clstr and read back, each S or L record is an S
// record of a cluster numbered as counted, each hit an H record with the identity
// written (no decimals), '+' or '-' or else '.', and its representative as target.
TEST(ReadClstr, WrittenClustersReadBack)
{
	const char *const Pieces[] = { "a", "Z", " ", "\t", ".", "...", "*", " *", ">", " at ", "%", "/", "+/", "9" };
	const unsigned PieceCount = sizeof(Pieces)/sizeof(Pieces[0]);
	const char Strands[] = { '+', '-', '.', '?' };
	std::mt19937 Rng(14);
	for (unsigned Trial = 0; Trial < 40; ++Trial)
	{
		SCOPED_TRACE("trial " + std::to_string(Trial));
		PXFile PF;
		std::vector<Rec> Want;
		unsigned ClusterNr = Rng() % 3;
		const unsigned ClusterCount = 1 + Rng() % 6;
		unsigned LabelNr = 0;
		auto NewLabel = [&]()
		  {
			std::string Label = std::to_string(LabelNr++);
			const unsigned n = Rng() % 6;
			for (unsigned k = 0; k < n; ++k)
				Label += Pieces[Rng() % PieceCount];
			return Label;
		  };
		for (unsigned c = 0; c < ClusterCount; ++c)
		{
			const std::string Rep = NewLabel();
			const unsigned RepSize = Rng();
			PF.AppendRecord(Rng() % 2 ? 'S' : 'L', ClusterNr, RepSize, 0.0f, '*', 0, 0, "*",
			  Rep.c_str(), "*");
			Want.push_back(Rec { 'S', c, RepSize, 0.0f, '.', Rep, "*" });
			// The file lists hits by rising identity (equal ones in the order of
			// adding), and rounding keeps that order.
			std::vector<std::pair<float, Rec>> Hits;
			const unsigned HitCount = Rng() % 5;
			for (unsigned h = 0; h < HitCount; ++h)
			{
				const std::string Label = NewLabel();
				const float PctId = float(Rng() % 1001)/10.0f;
				const char Strand = Strands[Rng() % 4];
				const unsigned Size = Rng() % 5000;
				PF.AppendRecord('H', ClusterNr, Size, PctId, Strand, 0, 0, "9M", Label.c_str(),
				  Rep.c_str());
				char Tmp[16];
				snprintf(Tmp, sizeof(Tmp), "%.0f", double(PctId));
				Hits.push_back({ PctId, Rec { 'H', c, Size, float(atoi(Tmp)),
				  Strand == '+' || Strand == '-' ? Strand : '.', Label, Rep } });
			}
			std::stable_sort(Hits.begin(), Hits.end(),
			  [](const std::pair<float, Rec> &a, const std::pair<float, Rec> &b)
			  { return a.first < b.first; });
			for (const auto &h : Hits)
				Want.push_back(h.second);
			// Records that a .clstr file does not hold.
			PF.AppendRecord('C', ClusterNr, HitCount + 1, 97.0f, '*', 0, 0, "*", Rep.c_str(), "*");
			PF.AppendRecord('R', ClusterNr, 9, 50.0f, '+', 0, 0, "9M", "rejected", Rep.c_str());
			ClusterNr += 1 + Rng() % 3;
		}
		const std::string Path = ScratchPath("random.clstr");
		PF.ToClstrFile(Path);
		PXFile Back;
		ReadClstr(Back, Path);
		ExpectRecords(SortedRecords(Back), Want);
	}
}

// The size is checked before anything is read (a sparse file takes no room).
TEST(ReadClstrDeathTest, FileOf4GiBRefused)
{
	const std::string Path = ScratchPath("big.clstr");
	WriteFileText(Path, "");
	ASSERT_EQ(truncate(Path.c_str(), off_t(1) << 32), 0);
	EXPECT_EXIT({ opt_quiet = true; PXFile PF; ReadClstr(PF, Path); }, testing::ExitedWithCode(1),
	  vxtest::FatalMessage("File too big"));
	unlink(Path.c_str());
}

void ChildLeavesAfterDie()
{
	fflush(nullptr);
	_exit(1);
}

// Damaged copies of a good file (bytes changed, inserted or cut, the file truncated):
// each is read in a child of its own, which must either succeed or end through the
// fatal-error path, never crash or read out of bounds.
TEST(ReadClstr, DamagedFilesNeverCrash)
{
	const std::string Good = ReadFileText(std::string(TEST_DATA_DIR) + "/pxconvert/cdhit.clstr");
	const char Alphabet[] = "\t\n\r >*%/.+-:0123456789atCluster \x00\xff";
	std::mt19937 Rng(15);
	for (unsigned Trial = 0; Trial < 80; ++Trial)
	{
		const std::string Text = MutateText(Rng, Good, std::string(Alphabet, sizeof(Alphabet) - 1));
		const std::string In = ScratchPath("fuzz_in.clstr");
		const std::string Err = ScratchPath("fuzz_clstr_err.txt");
		WriteFileText(In, Text);
		fflush(nullptr);
		const pid_t Pid = fork();
		ASSERT_GE(Pid, 0);
		if (Pid == 0)
		{
			if (freopen(Err.c_str(), "wb", stderr) == nullptr)
				_exit(3);
			// Die's exit must not run the parent's exit-time clean-up (the scratch
			// directory is the parent's), so the child leaves before it.
			atexit(ChildLeavesAfterDie);
			opt_quiet = true;
			PXFile PF;
			ReadClstr(PF, In);
			PF.ToClstrFile(ScratchPath("fuzz_out.clstr"));
			_exit(0);
		}
		int Status = 0;
		waitpid(Pid, &Status, 0);
		const std::string ErrText = ReadFileText(Err);
		ASSERT_TRUE(WIFEXITED(Status)) << "trial " << Trial << "\n" << ErrText;
		const int Code = WEXITSTATUS(Status);
		ASSERT_TRUE(Code == 0 || (Code == 1 && ErrText.find("---Fatal error---") != std::string::npos &&
		  ErrText.find("Sanitizer") == std::string::npos))
		  << "trial " << Trial << ", status " << Code << "\n" << ErrText;
	}
}

} // namespace
