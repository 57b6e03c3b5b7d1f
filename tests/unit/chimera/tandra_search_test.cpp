// The parent search of the chimera commands: chunking, identity vectors, best-parent
// passes, the strict abundance parser, the fast chunk count against the plain one,
// the search outcomes without a parent pair, and the read-pair helpers.
//
// Anything that builds a seed engine sets up scoring from the options, which replaces
// the run-wide matrix, so it runs in a child.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "align/alnparams.h"
#include "align/hsp/hspfinder.h"
#include "child_checks.h"
#include "chimera/chimehit.h"
#include "chimera/chimesearch.h"
#include "runtime/myutils.h"
#include "search/ultra.h"
#include "seq/seqdata.h"
#include "test_helpers.h"

using testing::ExitedWithCode;
using vxtest::ChildChecks;
using vxtest::ChildCmdLine;
using vxtest::FatalMessage;
using vxtest::Restorer;

namespace
{

std::string RandomSeq(std::mt19937 &Rng, unsigned L)
{
	std::string s(L, 'A');
	for (char &c : s)
		c = "ACGT"[Rng() % 4];
	return s;
}

std::string Mutate(std::mt19937 &Rng, std::string s, unsigned n)
{
	for (unsigned k = 0; k < n && !s.empty(); ++k)
	{
		const size_t p = Rng() % s.size();
		const size_t i = std::string("ACGT").find(s[p]);
		s[p] = "ACGT"[(i == std::string::npos ? 0 : i + 1 + Rng() % 3) % 4];
	}
	return s;
}

struct TestSeq
{
	std::string Label;
	std::string Letters;
	SeqData SD;

	TestSeq(const std::string &Lab, const std::string &Seq) : Label(Lab), Letters(Seq)
	{
		SD.Label = Label.c_str();
		SD.Seq = (const byte *) Letters.data();
		SD.L = unsigned(Letters.size());
		SD.Nucleo = true;
	}
};

void AddSeed(Ultra &U, const std::string &Label, const std::string &Seq)
{
	TestSeq T(Label, Seq);
	U.AddSeed(T.SD);
}

std::vector<unsigned> FastTop(Ultra &U, const std::string &Chunk)
{
	TestSeq T("q", Chunk);
	U.SetQuery(T.SD);
	U.SetQueryWords(1);
	std::vector<unsigned> Seeds;
	GetChunkTopSeeds(U, Seeds);
	return Seeds;
}

std::vector<unsigned> PlainTop(Ultra &U, const std::string &Chunk)
{
	TestSeq T("q", Chunk);
	U.SetQuery(T.SD);
	U.SetQueryWords(1);
	std::vector<unsigned> Seeds;
	GetChunkTopSeedsRef(U, Seeds);
	return Seeds;
}

} // namespace

struct ChunkCase
{
	unsigned QL;
	unsigned Chunks;
	unsigned MinChunk;
	unsigned ChunkLength;
	std::vector<unsigned> Los;
};

TEST(TandraChunks, LengthsAndStarts)
{
	const ChunkCase Cases[] =
	{
		{ 30, 4, 64, 30, { 0 } },
		{ 64, 4, 64, 64, { 0 } },
		// One more letter: the last chunk ends one letter early and repeats the first.
		{ 65, 4, 64, 64, { 0, 0 } },
		{ 250, 4, 64, 64, { 0, 64, 128, 185 } },
		{ 256, 4, 64, 64, { 0, 64, 128, 191 } },
		{ 1000, 4, 64, 250, { 0, 250, 500, 749 } },
		{ 10, 2, 2, 5, { 0, 4 } },
		{ 3, 2, 2, 2, { 0, 0 } },
	};
	Restorer R;
	R.Save(opt_chunks);
	R.Save(opt_minchunk);
	for (const ChunkCase &c : Cases)
	{
		opt_chunks = c.Chunks;
		opt_minchunk = c.MinChunk;
		unsigned ChunkLength = 0;
		std::vector<unsigned> Los;
		GetChunks(c.QL, ChunkLength, Los);
		EXPECT_EQ(ChunkLength, c.ChunkLength) << "QL " << c.QL;
		EXPECT_EQ(Los, c.Los) << "QL " << c.QL;
		for (unsigned Lo : Los)
			EXPECT_LE(Lo + ChunkLength, c.QL);
	}
}

struct IdVecCase
{
	const char *Name;
	std::string Query;
	std::string Parent;
	std::string Path;
	unsigned W;
	std::vector<unsigned> Want;
};

TEST(TandraIdVec, WindowCounts)
{
	const IdVecCase Cases[] =
	{
		// Same bits 1 1 0 1 1; position k counts k - W .. k, or 0 .. k near the start.
		{ "mismatch", "ACGTA", "ACCTA", "MMMMM", 2, { 2, 3, 3, 3, 3 } },
		// An insert in the parent skips a parent letter only; a deletion is a clear bit.
		{ "indels", "AACGT", "AATCG", "MMIMMD", 1, { 1, 2, 2, 2, 1 } },
		{ "case", "AACGT", "aatcg", "MMIMMD", 1, { 1, 2, 2, 2, 1 } },
		// No longer than the window: all zero.
		{ "short", "ACGTA", "TTTTT", "MMMMM", 5, { 0, 0, 0, 0, 0 } },
	};
	for (const IdVecCase &c : Cases)
	{
		TestSeq Q("q", c.Query);
		TestSeq P("p", c.Parent);
		std::vector<unsigned> IdVec;
		GetIdVec(Q.SD, P.SD, c.Path, c.W, IdVec);
		EXPECT_EQ(IdVec, c.Want) << c.Name;
	}
}

struct BestCase
{
	const char *Name;
	std::vector<std::vector<unsigned>> IdVecs;
	unsigned MaxPasses;
	std::vector<unsigned> Want;
};

TEST(TandraBestParents, Passes)
{
	const unsigned QL = 4;
	const BestCase Cases[] =
	{
		// Equal vectors: the first explains every position, the second then none.
		{ "equal", { { 3, 4, 4, 3 }, { 3, 4, 4, 3 } }, 2, { 0 } },
		// Left and right halves; a tie of counts keeps the first in order.
		{ "halves", { { 5, 5, 1, 1 }, { 1, 1, 5, 5 } }, 2, { 0, 1 } },
		{ "tie order", { { 1, 1, 5, 5 }, { 5, 5, 1, 1 } }, 2, { 0, 1 } },
		// An unaligned candidate (empty) is passed over.
		{ "unaligned", { {}, { 5, 5, 1, 1 }, { 1, 1, 5, 5 } }, 2, { 1, 2 } },
		// A third pass finds only counts of 0 and chooses nobody.
		{ "zero count", { { 5, 5, 1, 1 }, { 1, 1, 5, 5 }, { 5, 1, 1, 5 } }, 3, { 0, 1 } },
		// More on the right: the larger count wins the first pass.
		{ "larger first", { { 5, 1, 1, 1 }, { 1, 5, 5, 5 } }, 2, { 1, 0 } },
		{ "one pass", { { 5, 5, 1, 1 }, { 1, 1, 5, 5 } }, 1, { 0 } },
		{ "none", { {}, {} }, 2, {} },
	};
	for (const BestCase &c : Cases)
	{
		std::vector<unsigned> Best;
		GetBestParents(c.IdVecs, QL, c.MaxPasses, Best);
		EXPECT_EQ(Best, c.Want) << c.Name;
	}
}

TEST(TandraLabelSize, Values)
{
	EXPECT_EQ(GetLabelSize("a;size=12"), 12u);
	EXPECT_EQ(GetLabelSize("a;b=1;size=7;"), 7u);
	EXPECT_EQ(GetLabelSize("size=3;size=5"), 3u);
	EXPECT_EQ(GetLabelSize("x;size=4294967295"), 4294967295u);
}

TEST(TandraLabelSizeDeathTest, Refusals)
{
	EXPECT_EXIT(GetLabelSize("a;size=12x"), ExitedWithCode(1),
	  FatalMessage("Cluster size not integer, bad label >a;size=12x"));
	EXPECT_EXIT(GetLabelSize("a;size="), ExitedWithCode(1),
	  FatalMessage("Cluster size not integer, bad label >a;size="));
	EXPECT_EXIT(GetLabelSize("a;size=4294967296"), ExitedWithCode(1),
	  FatalMessage("Cluster size not integer, bad label >a;size=4294967296"));
	EXPECT_EXIT(GetLabelSize("a;count=3"), ExitedWithCode(1),
	  FatalMessage("Cluster size not found in label >a;count=3"));
	EXPECT_EXIT(GetLabelSize(""), ExitedWithCode(1),
	  FatalMessage("Cluster size not found in label >"));
}

// Random seed sets of related families, with a shared motif that puts a few common
// words in most seeds (long lists against few candidates) and low-complexity seeds.
TEST(TandraChunkSearch, FastMatchesPlainOnRandomSeedSets)
{
	EXPECT_IN_CHILD([](ChildChecks &C)
	{
		ChildCmdLine({});
		std::mt19937 Rng(1616);
		unsigned Compared = 0;
		unsigned NonEmpty = 0;
		for (unsigned Trial = 0; Trial < 60; ++Trial)
		{
			Ultra U;
			U.InitEmpty(true);
			const std::string Motif = RandomSeq(Rng, 24);
			std::vector<std::string> Bases;
			const unsigned FamilyCount = 1 + Rng() % 6;
			for (unsigned f = 0; f < FamilyCount; ++f)
				Bases.push_back(RandomSeq(Rng, 80 + Rng() % 200));
			std::vector<std::string> Seeds;
			const unsigned SeedCount = Rng() % 400;
			for (unsigned s = 0; s < SeedCount; ++s)
			{
				std::string Seq;
				const unsigned Kind = Rng() % 10;
				if (Kind == 0)
					Seq = std::string(40 + Rng() % 40, "ACGT"[Rng() % 4]);
				else
					Seq = Mutate(Rng, Bases[Rng() % FamilyCount], Rng() % 12);
				if (Rng() % 2 == 0)
					Seq.insert(Rng() % Seq.size(), Motif);
				Seeds.push_back(Seq);
				AddSeed(U, "s" + std::to_string(s), Seq);
			}
			for (unsigned q = 0; q < 40; ++q)
			{
				std::string Chunk;
				const unsigned Kind = Rng() % 4;
				if (Kind == 0 || Seeds.empty())
					Chunk = RandomSeq(Rng, 10 + Rng() % 90);
				else
				{
					const std::string &S = Seeds[Rng() % Seeds.size()];
					const unsigned L = std::min<unsigned>(unsigned(S.size()), 10 + Rng() % 90);
					Chunk = Mutate(Rng, S.substr(Rng() % (S.size() - L + 1), L), Rng() % 4);
					if (Kind == 1)
						Chunk += Motif;
				}
				const std::vector<unsigned> Fast = FastTop(U, Chunk);
				const std::vector<unsigned> Plain = PlainTop(U, Chunk);
				// Twice: the scratch counters must be clean after each call.
				const std::vector<unsigned> Fast2 = FastTop(U, Chunk);
				++Compared;
				NonEmpty += !Plain.empty();
				if (Fast != Plain || Fast2 != Plain)
				{
					C.True(false, "trial " + std::to_string(Trial) + " query " +
					  std::to_string(q) + ": fast " + std::to_string(Fast.size()) +
					  " seeds, plain " + std::to_string(Plain.size()));
					C.Exit();
				}
			}
		}
		C.True(NonEmpty > Compared/2, "most queries have candidates");
	});
}

// A rare part held by three seeds and a motif held by every seed: the common words
// are looked up for the three candidates only, and the top two levels still come out.
TEST(TandraChunkSearch, CommonWordsAgainstFewCandidates)
{
	EXPECT_IN_CHILD([](ChildChecks &C)
	{
		ChildCmdLine({});
		std::mt19937 Rng(27);
		Ultra U;
		U.InitEmpty(true);
		const std::string Motif = RandomSeq(Rng, 30);
		const std::string Rare = RandomSeq(Rng, 60);
		for (unsigned s = 0; s < 300; ++s)
			AddSeed(U, "common" + std::to_string(s), RandomSeq(Rng, 100) + Motif);
		// Seeds 300 and 301 hold all of the query, 302 misses the last word (T - 1),
		// 303 misses the first 20.
		AddSeed(U, "r0", Rare + Motif);
		AddSeed(U, "r1", Rare + Motif);
		AddSeed(U, "r2", Rare + Motif.substr(0, Motif.size() - 1));
		AddSeed(U, "r3", Rare.substr(20) + Motif);
		const std::vector<unsigned> Want = { 300, 301, 302 };
		C.Eq(FastTop(U, Rare + Motif) == Want, true, "fast top two levels");
		C.Eq(PlainTop(U, Rare + Motif) == Want, true, "plain top two levels");
	});
}

std::string RevComp(const std::string &s)
{
	std::string r(s.rbegin(), s.rend());
	for (char &c : r)
	{
		const char *From = "ACGTacgt";
		const char *To = "TGCAtgca";
		const char *p = strchr(From, c);
		if (c != 0 && p != nullptr)
			c = To[p - From];
	}
	return r;
}

// Long sequences with case changes and letters outside the alphabet (words that are
// never entered), so the seeds that stay candidates over many words are counted from
// their own letters.
std::string Roughen(std::mt19937 &Rng, std::string s)
{
	for (unsigned k = Rng() % 4; k > 0 && !s.empty(); --k)
		s[Rng() % s.size()] = "Nnx"[Rng() % 3];
	for (unsigned k = Rng() % 3; k > 0 && !s.empty(); --k)
	{
		const size_t p = Rng() % s.size();
		for (size_t i = p; i < std::min(s.size(), p + 30); ++i)
			s[i] = char(tolower(s[i]));
	}
	return s;
}

struct EngineCase
{
	const char *Name;
	bool FromFile;
	std::vector<std::string> Args;
};

// Both ways the chimera commands fill the engine (seed by seed, and a file loaded
// whole, with and without the reverse-complement seeds) and a step between entered
// words: the fast chunk count and the parent lists of whole queries against the plain
// count.
TEST(TandraChunkSearch, FastMatchesPlainInEveryEngine)
{
	const std::vector<EngineCase> Cases = {
		{ "seed by seed", false, {} },
		{ "seed by seed, --dbstep 3", false, { "--dbstep", "3" } },
		{ "file", true, { "--norev" } },
		{ "file, --rev", true, { "--rev" } },
		{ "file, --rev --dbstep 2", true, { "--rev", "--dbstep", "2" } },
	};
	for (const EngineCase &Case : Cases)
	{
		EXPECT_IN_CHILD([&Case](ChildChecks &C)
		{
			ChildCmdLine(Case.Args);
			std::mt19937 Rng(77);
			unsigned Compared = 0;
			unsigned Deep = 0;
			for (unsigned Trial = 0; Trial < 6; ++Trial)
			{
				std::vector<std::string> Bases;
				const unsigned FamilyCount = 2 + Rng() % 4;
				for (unsigned f = 0; f < FamilyCount; ++f)
					Bases.push_back(RandomSeq(Rng, 400 + Rng() % 600));
				std::vector<std::string> Seqs;
				const unsigned SeedCount = 50 + Rng() % 150;
				for (unsigned s = 0; s < SeedCount; ++s)
				{
					const std::string &B = Bases[Rng() % FamilyCount];
					const size_t Cut = Rng() % 40;
					Seqs.push_back(Roughen(Rng, Mutate(Rng, B.substr(Cut), Rng() % 8)));
				}
				Ultra U;
				if (Case.FromFile)
				{
					std::string Fasta;
					for (unsigned s = 0; s < SeedCount; ++s)
						Fasta += ">s" + std::to_string(s) + "\n" + Seqs[s] + "\n";
					const std::string Path = vxtest::ScratchPath("chunkseeds.fa");
					vxtest::WriteFileText(Path, Fasta);
					unsigned DBSeqCount = 0;
					double DBLetters = 0;
					U.FromFasta(Path, DBSeqCount, DBLetters);
					C.Eq(DBSeqCount, SeedCount, "records loaded");
				}
				else
				{
					U.InitEmpty(true);
					for (unsigned s = 0; s < SeedCount; ++s)
						AddSeed(U, "s" + std::to_string(s), Seqs[s]);
				}
				for (unsigned q = 0; q < 12; ++q)
				{
					std::string Query = Mutate(Rng, Seqs[Rng() % SeedCount], Rng() % 6);
					if (q % 3 == 1)
					{
						// A two-family query: halves of two bases.
						const std::string &A = Bases[Rng() % FamilyCount];
						const std::string &B = Bases[Rng() % FamilyCount];
						Query = A.substr(0, A.size()/2) + B.substr(B.size()/2);
					}
					if (q % 4 == 3)
						Query = RevComp(Query);
					Query = Roughen(Rng, Query);
					for (unsigned Len : { 120u, 250u, 400u })
					{
						const unsigned L = std::min<unsigned>(Len, unsigned(Query.size()));
						const std::string Chunk = Query.substr(Rng() % (Query.size() - L + 1), L);
						const std::vector<unsigned> Fast = FastTop(U, Chunk);
						const std::vector<unsigned> Plain = PlainTop(U, Chunk);
						const std::vector<unsigned> Fast2 = FastTop(U, Chunk);
						++Compared;
						Deep += (Plain.size() >= 3);
						if (Fast != Plain || Fast2 != Plain)
						{
							C.True(false, std::string(Case.Name) + ": trial " +
							  std::to_string(Trial) + " query " + std::to_string(q) +
							  ": fast " + std::to_string(Fast.size()) + " seeds, plain " +
							  std::to_string(Plain.size()));
							C.Exit();
						}
					}

					// Whole queries: the chunks of one query share the seeds' words.
					TestSeq Q("q", Query);
					std::vector<unsigned> FastParents;
					std::vector<unsigned> PlainParents;
					opt_log_hothits = false;
					GetParents(U, Q.SD, 0, FastParents);
					opt_log_hothits = true;
					GetParents(U, Q.SD, 0, PlainParents);
					opt_log_hothits = false;
					C.Eq(FastParents == PlainParents, true, std::string(Case.Name) +
					  ": parents of query " + std::to_string(q));
					C.True(!PlainParents.empty(), "every query has parents");
				}
			}
			C.True(Deep > Compared/4, "many chunks have several near-identical seeds");
		});
	}
}

TEST(TandraSearch, OutcomesWithoutPair)
{
	EXPECT_IN_CHILD([](ChildChecks &C)
	{
		ChildCmdLine({ "--global" });
		std::mt19937 Rng(5);
		const std::string P = RandomSeq(Rng, 300);
		std::string Q = P;
		Q[150] = (Q[150] == 'A') ? 'C' : 'A';
		TestSeq Query("q", Q);

		AlnParams AP;
		AP.InitFromCmdLine(true);
		AlnHeuristics AH;
		AH.InitFromCmdLine(AP);
		HSPFinder HF;
		HF.Init(true, &AH, AP.SubstMx);

		Ultra U;
		U.InitEmpty(true);
		ChimeHit Hit;
		unsigned Top = 0;
		C.Eq(SearchChime(U, Query.SD, 0, AP, AH, HF, Hit, Top), false, "none: result");
		C.Eq(Hit.Score, -1.0, "none: score");
		C.Eq(Top, UINT_MAX, "none: top parent");
		C.Eq(Hit.QLabel, std::string("q"), "none: query label");

		AddSeed(U, "p", P);
		C.Eq(SearchChime(U, Query.SD, 0, AP, AH, HF, Hit, Top), false, "one: result");
		C.Eq(Hit.Score, 0.0, "one: score");
		C.Eq(Top, 0u, "one: top parent");
		C.Eq(Hit.ALabel, std::string("p"), "one: label");
		C.Eq(Hit.IdQA, -1.0, "one: IdQA");

		// Equal identity vectors: the first seed is the only best parent.
		AddSeed(U, "pdup", P);
		C.Eq(SearchChime(U, Query.SD, 0, AP, AH, HF, Hit, Top), false, "dup: result");
		C.Eq(Hit.Score, 0.0, "dup: score");
		C.Eq(Top, 0u, "dup: top parent");
		C.Eq(Hit.ALabel, std::string("p"), "dup: label");
		C.Eq(Hit.IdQA, 100.0*float(299.0/300.0), "dup: IdQA");

		// --selfid: seeds identical to the query are no parents.
		TestSeq Self("self", P);
		opt_selfid = true;
		C.Eq(SearchChime(U, Self.SD, 0, AP, AH, HF, Hit, Top), false, "selfid: result");
		C.Eq(Hit.Score, -1.0, "selfid: score");
		C.Eq(Top, UINT_MAX, "selfid: top parent");
		opt_selfid = false;

		// --self: a seed under the query's own label is no candidate.
		opt_self = true;
		TestSeq Named("p", Q);
		C.Eq(SearchChime(U, Named.SD, 0, AP, AH, HF, Hit, Top), false, "self: result");
		C.Eq(Hit.ALabel, std::string("pdup"), "self: the other seed");
		C.Eq(Top, 1u, "self: top parent");
	});
}

// A half-and-half chimera is chimeric with the default window, and never with a
// window as long as the query (all-zero vectors: one best parent).
TEST(TandraSearch, ShortQueryNeverChimeric)
{
	EXPECT_IN_CHILD([](ChildChecks &C)
	{
		ChildCmdLine({ "--global" });
		std::mt19937 Rng(9);
		const std::string A = RandomSeq(Rng, 300);
		std::string B = A;
		for (unsigned p = 10; p < 290; p += 20)
			B[p] = (B[p] == 'G') ? 'T' : 'G';
		TestSeq Query("chim", A.substr(0, 150) + B.substr(150));

		AlnParams AP;
		AP.InitFromCmdLine(true);
		AlnHeuristics AH;
		AH.InitFromCmdLine(AP);
		HSPFinder HF;
		HF.Init(true, &AH, AP.SubstMx);
		Ultra U;
		U.InitEmpty(true);
		AddSeed(U, "a", A);
		AddSeed(U, "b", B);

		ChimeHit Hit;
		unsigned Top = 0;
		C.Eq(SearchChime(U, Query.SD, 0, AP, AH, HF, Hit, Top), true, "default window");
		C.Eq(Hit.ALabel + "," + Hit.BLabel, std::string("a,b"), "parents");
		opt_idsmoothwindow = 300;
		C.Eq(SearchChime(U, Query.SD, 0, AP, AH, HF, Hit, Top), false, "long window");
		C.Eq(Hit.Score, 0.0, "long window: single parent");

		// The trace: 7 diffs a side (of 296 informative columns), both parents 293/300
		// identical to the query, so the first is the top one; score (7/11.2)^2.
		opt_idsmoothwindow = 32;
		opt_verbose = true;
		vxtest::LogCapture Cap("tandra_trace.log");
		SearchChime(U, Query.SD, 0, AP, AH, HF, Hit, Top);
		const std::string Log = Cap.Finish();
		C.Eq(Log, std::string("\nSearchChime()\nQuery>chim\n2/2 best parents\n a\n b\n"
		  "@L Y  0.3906 LY 7 LN 0 LA 0 RY 7 RN 0 RA 0 Div 2.333% Q=chim A=a B=b "
		  "QA 97.6% QB=97.6% AB=95.3% QT=97.7% QM=100.0%\n"), "trace");
	});
}

struct JoinCase
{
	const char *Name;
	int64_t Pad;
	bool Read1First;
	std::string First;
	std::string Second;
	bool Ok;
	std::string Want;
};

TEST(TandraPairs, JoinMates)
{
	const std::string R64(64, 'A');
	const std::string X = "CGT" + R64;
	const std::string Y = R64 + "TGC";
	const JoinCase Cases[] =
	{
		{ "pad", 3, true, "AC", "GT", true, "ACnnnGT" },
		{ "pad 0", 0, false, "AC", "GT", true, "ACGT" },
		// Overlap 3 of reads of 67 = 3 + 64 letters (the longest overlap joined): read
		// 1 gives up 1 letter and read 2 the other 2, wherever read 1 lies.
		{ "overlap, read 1 first", -3, true, Y, X, true, R64 + "TG" + "T" + R64 },
		{ "overlap, read 2 first", -3, false, Y, X, true, R64 + "T" + "GT" + R64 },
		// One letter more of overlap is refused.
		{ "overlap beyond", -4, true, Y, X, false, "" },
		{ "overlap beyond, longer read", -4, false, Y + "A", X, false, "" },
	};
	for (const JoinCase &c : Cases)
	{
		std::string Joined;
		EXPECT_EQ(JoinMates(c.First, c.Second, c.Read1First, c.Pad, Joined), c.Ok) << c.Name;
		if (c.Ok)
		{
			EXPECT_EQ(Joined, c.Want) << c.Name;
		}
	}
}

TEST(TandraPairs, LabelsAndSpecies)
{
	EXPECT_TRUE(MateLabelsMatch("ab/1", "ab/2"));
	EXPECT_TRUE(MateLabelsMatch("abXY", "abZW"));
	EXPECT_FALSE(MateLabelsMatch("ab/1", "ab/12"));
	EXPECT_FALSE(MateLabelsMatch("aX1", "bX2"));
	EXPECT_FALSE(MateLabelsMatch("a1", "a2"));
	EXPECT_EQ(GetSpeciesField("Ecoli.1"), "Ecoli");
	EXPECT_EQ(GetSpeciesField("Ecoli"), "Ecoli");
	EXPECT_EQ(GetSpeciesField(""), "");
	EXPECT_EQ(GetSpeciesField(".x"), "");
}
