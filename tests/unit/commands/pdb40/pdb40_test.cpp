// The fold and labelled-pair benchmarks: label parsing, the E-value column, the sort
// key, the radix sort, the block line reader and the label sets, each against its
// plain counterpart; and the whole fast runs against the plain runs on random valid
// and damaged inputs (same log, or the same fatal message).

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/labelset.h"
#include "commands/pdb40/pdb40.h"
#include "commands/pdb40/pdb40hits.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

namespace
{

using vxtest::ReadFileText;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

// Checks the fold and labelled-pair benchmark code against plain counterparts, piece by piece and
// then whole runs. Each whole run goes through RunChild, which forks so that a fatal exit, the
// redirected standard error, the log file and the global block size stay inside the child.
// MakeBenchInputs builds random text, WriteBench writes it to scratch files with random settings,
// and ExpectSameRuns runs the plain and fast forms and compares status, standard error and
// LogBody. The block size of BlockLineReader is process-wide, so the reader test restores it and
// the fast runs set it only inside their child.
struct ChildResult
{
	// Exit code of the child, or 100 plus the signal number if it was killed; -1 until RunChild
	// fills it.
	int Status = -1;
	std::string Err;
	std::string Log;
};

// Runs Fn in a forked child with standard error and the log in files of their own:
// the commands end failures through Die, which ends the process.
ChildResult RunChild(const std::function<void()> &Fn)
{
	// A fresh number per call gives each child its own files, so a child never reads what an
	// earlier one left.
	static unsigned Counter = 0;
	++Counter;
	const std::string ErrPath = ScratchPath("pdb40_child_err_" + std::to_string(Counter));
	const std::string LogPath = ScratchPath("pdb40_child_log_" + std::to_string(Counter));
	// Flushing before the fork keeps buffered output from being written by both parent and child.
	fflush(stdout);
	fflush(stderr);
	const pid_t Pid = fork();
	if (Pid == 0)
	{
		// Exit code 3 marks a failed redirect, apart from the command's own codes.
		if (freopen(ErrPath.c_str(), "w", stderr) == nullptr)
			_exit(3);
		opt_quiet = true;
		SetLogFileName(LogPath);
		Fn();
		SetLogFileName("");
		// _exit skips stdio flushing, so standard error is flushed by hand first.
		fflush(stderr);
		_exit(0);
	}
	ChildResult r;
	int Status = 0;
	waitpid(Pid, &Status, 0);
	// Example: a child killed by signal 11 gives 111, which a normal exit below 100 never equals.
	r.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 100 + WTERMSIG(Status);
	r.Err = ReadFileText(ErrPath);
	r.Log = ReadFileText(LogPath);
	remove(ErrPath.c_str());
	remove(LogPath.c_str());
	return r;
}

// The log without the lines that carry the time (a fatal error adds them).
std::string LogBody(const ChildResult &r)
{
	std::string Body;
	for (const std::string &Line : vxtest::SplitLines(r.Log))
	{
		if (Line.compare(0, 12, "Elapsed time") == 0)
			continue;
		// A line starting with a weekday name and a space is taken as a timestamp; any other log
		// line beginning that way would be dropped too.
		static const char *const Days[] = { "Mon ", "Tue ", "Wed ", "Thu ", "Fri ", "Sat ", "Sun " };
		bool IsTime = false;
		for (const char *d : Days)
			if (Line.compare(0, 4, d) == 0)
				IsTime = true;
		if (!IsTime)
			Body += Line + "\n";
	}
	return Body;
}

TEST(PDB40Labels, SplitAndFold)
{
	std::string Name, SCOPId, Fold;
	SplitLabel("p1:a.1.2.3", Name, SCOPId);
	EXPECT_EQ(Name, "p1");
	EXPECT_EQ(SCOPId, "a.1.2.3");
	SCOPIdToFold("b.22.1.7", Fold);
	EXPECT_EQ(Fold, "b.22");
	LabelToFold("x:c.3.4.5", Fold);
	EXPECT_EQ(Fold, "c.3");
}

TEST(PDB40LabelsDeathTest, BadLabels)
{
	struct Row { const char *Label; const char *Msg; };
	// A label needs exactly one colon, and its SCOP id exactly four dot-separated fields.
	const Row Rows[] =
	{
		{ "p1", "Invalid label 'p1'" },
		{ "p1:a.1.1.1:x", "Invalid label 'p1:a.1.1.1:x'" },
		{ "p1:a.1.1", "Invalid SCOPId 'a.1.1'" },
		{ "p1:a.1.1.1.1", "Invalid SCOPId 'a.1.1.1.1'" },
	};
	for (const Row &r : Rows)
	{
		std::string Fold;
		EXPECT_EXIT(LabelToFold(r.Label, Fold), ::testing::ExitedWithCode(1),
		  std::string("---Fatal error---\n") + r.Msg);
	}
}

TEST(PDB40Settings, RapFromBaseName)
{
	// Only the base name counts: "rapdir/hits.b6" is false although its directory says rap.
	EXPECT_TRUE(NameSaysRap("hits.rap.b6"));
	EXPECT_TRUE(NameSaysRap("dir/rapsearch_hits"));
	EXPECT_FALSE(NameSaysRap("rapdir/hits.b6"));
	EXPECT_FALSE(NameSaysRap("hits.b6"));
}

// The E-value column is float(strtod(text)) exactly, for whole numbers only.
TEST(PDB40Evalue, FieldMatchesStrtod)
{
	std::mt19937 Rng(17);
	std::vector<std::string> Texts =
	{
		"0", "-0", "1", "1e-5", "1E-05", "1.0e-05", "0.00001", "2.5e+10", "123456789012345",
		"1234567890123456789", "0.000000000000000000000001", "1e-300", "1e-50", "4.9e-324",
		"1e39", "3.4028235e38", "-7.25", "+3", ".5", "5.", "inf", "-inf", "0x1p-3",
		"9007199254740993", "1.00000000000000000000001", "7e22", "7e23", "1e-22", "3e-23",
	};
	const char Chars[] = "0123456789.eE+-";
	for (unsigned i = 0; i < 20000; ++i)
	{
		std::string s;
		const unsigned n = 1 + Rng()%14;
		for (unsigned k = 0; k < n; ++k)
			s.push_back(Chars[Rng()%(sizeof(Chars) - 1)]);
		Texts.push_back(s);
		char Buf[64];
		// Random magnitudes, a fraction in [0, 1) times 2 to a power from -150 to 49, printed with
		// 1 to 17 significant digits.
		snprintf(Buf, sizeof(Buf), "%.*g", int(1 + Rng()%17),
		  std::ldexp(double(Rng())/4294967296.0, int(Rng()%200) - 150));
		Texts.push_back(Buf);
	}
	for (const std::string &t : Texts)
	{
		bool Ok;
		const float Got = ParseEvalueField(t.data(), t.size(), Ok);
		char *End = nullptr;
		const double d = strtod(t.c_str(), &End);
		// Valid means strtod consumed all of a non-empty text and gave no NaN; "inf" and hex such
		// as "0x1p-3" pass.
		const bool Want = (End == t.c_str() + t.size() && !t.empty() && !std::isnan(d));
		ASSERT_EQ(Ok, Want) << t;
		if (Ok)
		{
			const float f = float(d);
			// Bytes are compared so that -0 and 0, both equal under ==, must also match.
			ASSERT_EQ(memcmp(&Got, &f, 4), 0) << t;
		}
	}
	bool Ok;
	// "*" is the one non-number accepted, mapping to FLT_MAX.
	EXPECT_EQ(ParseEvalueField("*", 1, Ok), FLT_MAX);
	EXPECT_TRUE(Ok);
	for (const char *Bad : { "", "nan", "NaN", "abc", "1e", "1x", " ", "*1" })
	{
		ParseEvalueField(Bad, strlen(Bad), Ok);
		EXPECT_FALSE(Ok) << Bad;
	}
}

TEST(PDB40Evalue, RapAndKeys)
{
	// A rap column holds the exponent: -3 gives 10^-3.
	EXPECT_DOUBLE_EQ(EvalueFromColumn(-3.0f, true), 0.001);
	EXPECT_EQ(EvalueFromColumn(0.25f, false), 0.25);
	std::mt19937 Rng(5);
	std::vector<double> v = { 0.0, -0.0, 1e-300, -1e-300, HUGE_VAL, -HUGE_VAL, DBL_MAX, 1, -1 };
	for (unsigned i = 0; i < 2000; ++i)
		v.push_back(std::ldexp(double(int(Rng()%2001) - 1000), int(Rng()%60) - 30));
	for (double a : v)
	{
		EXPECT_EQ(KeyToEvalue(EvalueSortKey(a)), a == 0 ? 0.0 : a);
		for (unsigned k = 0; k < 20; ++k)
		{
			const double b = v[Rng()%v.size()];
			EXPECT_EQ(EvalueSortKey(a) < EvalueSortKey(b), a < b) << a << " " << b;
			// Equal keys exactly for equal values, so -0 and 0 must share one key.
			EXPECT_EQ(EvalueSortKey(a) == EvalueSortKey(b), a == b) << a << " " << b;
		}
	}
}

// Index records the input order to check stability; Flag is the tie-break the predicate reports.
struct TestRec
{
	uint64_t Key;
	uint32_t Index;
	uint32_t Flag;
};

TEST(PDB40Sort, RadixMatchesStableSort)
{
	std::mt19937_64 Rng(3);
	for (unsigned Trial = 0; Trial < 50; ++Trial)
	{
		const unsigned N = unsigned(Rng()%3000);
		std::vector<TestRec> Recs(N);
		const unsigned Spread = 1 + unsigned(Rng()%5);
		for (unsigned i = 0; i < N; ++i)
		{
			uint64_t k = Rng();
			// Spread 1 gives many equal small keys, spread 2 varies only the high bits, the rest
			// are full random keys.
			if (Spread == 1)
				k = Rng()%7;
			else if (Spread == 2)
				k = (Rng()%5) << 48;
			Recs[i] = TestRec{ k, i, uint32_t(Rng()%2) };
		}
		std::vector<TestRec> Want = Recs;
		// Reference order: key, then unflagged before flagged, input order within ties.
		std::stable_sort(Want.begin(), Want.end(), [](const TestRec &a, const TestRec &b)
		  { return a.Key != b.Key ? a.Key < b.Key : a.Flag < b.Flag; });
		std::vector<TestRec> Tmp(N);
		RadixSortRecs(Recs.data(), Tmp.data(), N, [](const TestRec &r) { return r.Flag != 0; });
		for (unsigned i = 0; i < N; ++i)
		{
			ASSERT_EQ(Recs[i].Key, Want[i].Key);
			ASSERT_EQ(Recs[i].Index, Want[i].Index);
		}
	}
}

TEST(PDB40Reader, BlockLinesMatchReadLine)
{
	std::mt19937 Rng(11);
	// Alphabet with tabs, CR and LF gives empty lines and CRLF ends; every seventh trial adds a
	// run of 'q' longer than any block.
	const char Chars[] = "ab\t\r\n#x";
	for (unsigned Trial = 0; Trial < 200; ++Trial)
	{
		std::string Text;
		const unsigned n = Rng()%400;
		for (unsigned i = 0; i < n; ++i)
			Text.push_back(Chars[Rng()%(sizeof(Chars) - 1)]);
		if (Trial%7 == 0)
			Text += std::string(100 + Rng()%100, 'q');
		const std::string Path = ScratchPath("block_lines.txt");
		WriteFileText(Path, Text);

		std::vector<std::string> Want;
		FILE *f = OpenStdioFile(Path);
		std::string Line;
		while (ReadLineStdioFile(f, Line))
			Want.push_back(Line);
		CloseStdioFile(f);

		BlockLineReader::SetBlockBytesForTest(1 + Rng()%40);
		std::vector<std::string> Got;
		{
			BlockLineReader R(Path);
			const char *p;
			size_t k;
			// Each line is copied at once; the braces destroy R before the comparison.
			while (R.GetLine(p, k))
				Got.push_back(std::string(p, k));
		}
		ASSERT_EQ(Got, Want) << Text;
	}
	BlockLineReader::SetBlockBytesForTest(8u << 20);
}

TEST(PDB40Sets, LabelSetAndKeySetMatchStdSets)
{
	std::mt19937 Rng(23);
	LabelSet LS;
	std::map<std::string, uint32_t> Ids;
	KeySet KS;
	std::set<uint64_t> Keys;
	for (unsigned i = 0; i < 30000; ++i)
	{
		std::string s;
		const unsigned n = Rng()%12;
		for (unsigned k = 0; k < n; ++k)
			s.push_back(char(Rng()%4 == 0 ? 0 : 'a' + Rng()%3));
		bool IsNew;
		const uint32_t Id = LS.Add(s.data(), s.size(), IsNew);
		auto p = Ids.find(s);
		ASSERT_EQ(IsNew, p == Ids.end());
		if (IsNew)
			Ids[s] = Id;
		else
			ASSERT_EQ(Id, p->second);
		ASSERT_EQ(std::string(LS.GetLabel(Id), LS.GetLength(Id)), s);
		std::string Probe = s;
		if (!Probe.empty() && Rng()%2 == 0)
			Probe.back() = char(Probe.back() + 1);
		auto q = Ids.find(Probe);
		ASSERT_EQ(LS.Find(Probe.data(), Probe.size()), q == Ids.end() ? UINT32_MAX : q->second);
		// Keys below 5000 repeat often; probes below 10000 miss about half the time.
		const uint64_t Key = Rng()%5000;
		ASSERT_EQ(KS.Insert(Key), Keys.insert(Key).second);
		const uint64_t KeyProbe = Rng()%10000;
		ASSERT_EQ(KS.Contains(KeyProbe), Keys.count(KeyProbe) == 1);
	}
	EXPECT_EQ(LS.Find("zz", 2), UINT32_MAX);
}

// Random benchmark inputs: folds of two or more labels, hits among them with tied
// E-values written in several forms, repeats, self-hits, decoys, comments, '\r'.
struct BenchInputs
{
	std::vector<std::string> Labels;
	std::string LabelText;
	std::string HitText;
	std::string IdsText;
};

void MakeBenchInputs(std::mt19937 &Rng, BenchInputs &BI)
{
	// One to six folds of two to five labels; the fold is letter and fold number, so labels of one
	// fold differ only in the third field.
	const unsigned FoldCount = 1 + Rng()%6;
	for (unsigned f = 0; f < FoldCount; ++f)
	{
		const unsigned Size = 2 + Rng()%4;
		for (unsigned k = 0; k < Size; ++k)
		{
			const std::string L = "s" + std::to_string(BI.Labels.size()) + ":" +
			  std::string(1, char('a' + f%3)) + "." + std::to_string(f) + "." +
			  std::to_string(k%2) + ".1";
			BI.Labels.push_back(L);
		}
	}
	std::shuffle(BI.Labels.begin(), BI.Labels.end(), Rng);
	for (const std::string &L : BI.Labels)
		BI.LabelText += L + "\n";
	// One time in four a label is listed twice.
	if (Rng()%4 == 0)
		BI.LabelText += BI.Labels[0] + "\n";

	// Ties written in several forms: three spellings of 1e-10, "2" and "2.0"; negatives and "*" as
	// well.
	const char *const Evalues[] = { "1e-10", "1.0e-10", "0.0000000001", "3e-7", "0.001",
	  "0.05", "0.5", "2", "2.0", "15", "0", "-3", "-7.5", "*", "1e-5" };
	const unsigned HitCount = Rng()%120;
	std::set<std::pair<std::string, std::string>> IdPairs;
	for (unsigned h = 0; h < HitCount; ++h)
	{
		// r of 0 writes a comment, 1 a target outside the labels, 2 a self-hit.
		const unsigned r = Rng()%20;
		if (r == 0)
		{
			BI.HitText += "# comment\n";
			continue;
		}
		const std::string &Q = BI.Labels[Rng()%BI.Labels.size()];
		std::string T = BI.Labels[Rng()%BI.Labels.size()];
		if (r == 1)
			T = "Seq" + std::to_string(h);
		else if (r == 2)
			T = Q;
		const std::string E = Evalues[Rng()%(sizeof(Evalues)/sizeof(Evalues[0]))];
		BI.HitText += Q + "\t" + T + "\t50.0\t100\t5\t1\t1\t100\t1\t100\t" + E + "\t40.5" +
		  (Rng()%9 == 0 ? "\r\n" : "\n");
		// Ids pairs are distinct labelled query and target, each pair at most once.
		if (Rng()%3 == 0 && T != Q && T.compare(0, 3, "Seq") != 0 &&
		  IdPairs.insert(std::make_pair(Q, T)).second)
			BI.IdsText += Q + "\t" + T + "\t" + std::to_string(Rng()%101) + "\n";
	}
	// Pairs that no hit finds.
	for (unsigned k = 0; k < 3; ++k)
	{
		const std::string &Q = BI.Labels[Rng()%BI.Labels.size()];
		const std::string &T = BI.Labels[Rng()%BI.Labels.size()];
		if (Q != T && IdPairs.insert(std::make_pair(Q, T)).second)
			BI.IdsText += Q + "\t" + T + "\t24.9\n";
	}
	// Keeps the ids file from being empty.
	if (BI.IdsText.empty())
		BI.IdsText = "x:a.1.1.1\ty:a.1.1.1\t50\n";
	// One time in five the last line loses its newline.
	if (Rng()%5 == 0 && !BI.HitText.empty() && BI.HitText.back() == '\n')
		BI.HitText.pop_back();
}

BenchSettings WriteBench(const BenchInputs &BI, std::mt19937 &Rng, const std::string &Tag)
{
	BenchSettings S;
	S.HitFileName = ScratchPath("hits_" + Tag + ".b6");
	S.LabelFileName = ScratchPath("labels_" + Tag + ".txt");
	S.IdsFileName = ScratchPath("ids_" + Tag + ".txt");
	WriteFileText(S.HitFileName, BI.HitText);
	WriteFileText(S.LabelFileName, BI.LabelText);
	WriteFileText(S.IdsFileName, BI.IdsText);
	S.Rap = (Rng()%4 == 0);
	S.Factor = (Rng()%3 == 0) ? 1e-3 : 1.0;
	S.Verbose = (Rng()%3 == 0);
	return S;
}

void ExpectSameRuns(const BenchSettings &S, bool Id, const std::string &What)
{
	// The block size is set inside the fast child, so the parent's size is untouched.
	const unsigned Block = 1 + unsigned(rand()%64);
	const ChildResult Plain = RunChild([&]() { Id ? PDB40IdRun(S, true) : PDB40Run(S, true); });
	const ChildResult Fast = RunChild([&]()
	  {
		BlockLineReader::SetBlockBytesForTest(Block);
		Id ? PDB40IdRun(S, false) : PDB40Run(S, false);
	  });
	// Status is asserted first; its message carries both error texts.
	ASSERT_EQ(Fast.Status, Plain.Status) << What << Plain.Err << Fast.Err;
	EXPECT_EQ(Fast.Err, Plain.Err) << What;
	EXPECT_EQ(LogBody(Fast), LogBody(Plain)) << What;
}

TEST(PDB40Forms, FastMatchesPlainOnValidInputs)
{
	std::mt19937 Rng(101);
	unsigned Finished = 0;
	for (unsigned Trial = 0; Trial < 60; ++Trial)
	{
		BenchInputs BI;
		MakeBenchInputs(Rng, BI);
		const BenchSettings S = WriteBench(BI, Rng, "valid");
		const std::string What = "hits:\n" + BI.HitText + "\nlabels:\n" + BI.LabelText;
		ExpectSameRuns(S, false, What);
		ExpectSameRuns(S, true, What + "\nids:\n" + BI.IdsText);
		// The first failing trial ends the test; Finished then shows how many passed.
		if (HasFailure())
			return;
		++Finished;
	}
	EXPECT_EQ(Finished, 60u);
}

TEST(PDB40Forms, FastMatchesPlainOnDamagedInputs)
{
	std::mt19937 Rng(202);
	unsigned Failed = 0;
	for (unsigned Trial = 0; Trial < 80; ++Trial)
	{
		BenchInputs BI;
		MakeBenchInputs(Rng, BI);
		// Damage draws on the format's own separators and E-value letters so it reaches parsing
		// paths.
		BI.HitText = vxtest::MutateText(Rng, BI.HitText, "\t\n:.#Sqx1e-*");
		if (Trial%4 == 0)
			BI.IdsText = vxtest::MutateText(Rng, BI.IdsText, "\t\n:.1x");
		const BenchSettings S = WriteBench(BI, Rng, "damaged");
		const std::string What = "hits:\n" + BI.HitText + "\nlabels:\n" + BI.LabelText;
		ExpectSameRuns(S, false, What);
		ExpectSameRuns(S, true, What + "\nids:\n" + BI.IdsText);
		if (HasFailure())
			return;
		// A further fast run counts how many damaged inputs end in a failing exit.
		const ChildResult r = RunChild([&]() { PDB40Run(S, false); });
		if (r.Status != 0)
			++Failed;
	}
	// The damage must reach the error paths, not only the drops.
	EXPECT_GT(Failed, 10u);
}

} // namespace
