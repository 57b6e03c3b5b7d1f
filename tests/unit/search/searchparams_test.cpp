// The search parameter summary in the log: one whole log per algorithm and accept
// criterion, written by hand, spellings of the log's own texts included. Each run
// sets its options and the run-wide matrix, so it runs in a child that writes the log
// to a scratch file; the parent compares the file.

#include <gtest/gtest.h>

#include "align/alnparams.h"
#include "align/evalue.h"
#include "child_checks.h"
#include "runtime/myutils.h"
#include "search/searchparams.h"
#include "seq/seqdb.h"
#include "seq/sfasta.h"
#include "test_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using testing::ExitedWithCode;
using vxtest::ChildCmdLine;

namespace
{

// Selects what the child passes as the database. DB_Null passes nullptr. DB_Empty passes a SeqDB
// with nothing loaded. DB_File loads the FASTA scratch file. DB_Unnamed fills the SeqDB in memory.
// Both DB_Null and DB_Empty log "Initially empty", and only DB_File logs a filename and size.
enum DBKind
{
	DB_Null,
	DB_Empty,
	DB_File,
	DB_Unnamed,
};

// One row of the table. The five bools after Nucleo and DB are passed straight to
// LogAlgorithmParams, and Nucleo also picks the scratch files and the alphabet AlnParams is built
// for.
struct Case
{
	const char *Name;
	// The options the child installs before AlnParams and AlnHeuristics read the command line; an
	// empty list gives the defaults.
	std::vector<std::string> Args;
	bool Nucleo;
	// When false, the query pointer is null and the expected log has no "Query set" section.
	bool WithQuery;
	DBKind DB;
	bool Cluster;
	bool Global;
	bool Translated;
	bool Clumping;
	// The whole expected log, with @QUERY@ and @DB@ in place of the scratch paths, which differ
	// between machines.
	const char *Want;
};

// 90 bytes each; the records are longer than the default --minlen (32).
const char *const NucFasta =
  ">q1\nACGTACGTACACGTACGTACACGTACGTACACGTACGTAC\n"
  ">q2\nGGGCCCAAATGGGCCCAAATGGGCCCAAATGGGCCCAAAT\n";
// The same layout as NucFasta: two records of 4 label bytes, 40 letters and a line end, 90 bytes
// in all, so amino runs also log "File size 90.0b".
const char *const AminoFasta =
  ">p1\nMKVLAWHEQRMKVLAWHEQRMKVLAWHEQRMKVLAWHEQR\n"
  ">p2\nPPGSTYWNDEPPGSTYWNDEPPGSTYWNDEPPGSTYWNDE\n";

// Replaces every occurrence of From, not just the first, because a path may appear in more than
// one section.
std::string Replace(std::string s, const std::string &From, const std::string &To)
{
	// The search resumes after the inserted text, so a To that contains From cannot be matched
	// again. For example, "aa" with a→ba: the first replacement at 0 gives "baa", the next search
	// starts at 2 and gives "baba", then the search finds nothing.
	for (size_t Pos = s.find(From); Pos != std::string::npos; Pos = s.find(From, Pos + To.size()))
		s.replace(Pos, From.size(), To);
	return s;
}

// Runs the summary in a child with the case's options and returns the log it wrote.
std::string RunSummary(const Case &c)
{
	// Separate files per alphabet, so a nucleotide case never reads amino letters left by an
	// earlier case.
	const std::string QueryPath = vxtest::ScratchPath(c.Nucleo ? "sp_query_nt.fa" : "sp_query_aa.fa");
	const std::string DBPath = vxtest::ScratchPath(c.Nucleo ? "sp_db_nt.fa" : "sp_db_aa.fa");
	const std::string LogPath = vxtest::ScratchPath("searchparams.log");
	// The query and the database get the same text; the database records give the "Size 2 seqs"
	// line.
	vxtest::WriteFileText(QueryPath, c.Nucleo ? NucFasta : AminoFasta);
	vxtest::WriteFileText(DBPath, c.Nucleo ? NucFasta : AminoFasta);
	// Removing the old log makes the compared text only what this child wrote, never an earlier
	// case's log.
	remove(LogPath.c_str());

	// Everything inside runs in a child, so the command line, E-value parameters and log file name
	// it sets do not reach the parent or the next case. The "" pattern accepts any standard error;
	// only exit code 0 is required.
	EXPECT_EXIT(
	  {
		ChildCmdLine(c.Args);
		SetEvalueParams(0.267, 0.311, 0.041, 0.123, 1e6);
		AlnParams AP;
		AP.InitFromCmdLine(c.Nucleo);
		AlnHeuristics AH;
		AH.InitFromCmdLine(AP);

		SFasta Query;
		if (c.WithQuery)
			Query.Open(QueryPath);
		SeqDB DB;
		if (c.DB == DB_File)
			DB.FromFasta(DBPath);
		else if (c.DB == DB_Unnamed)
		{
			// Init and AddSeq fill the database without a filename, so the third case's log shows
			// only the sequence type under Database.
			DB.Init(c.Nucleo);
			// One 8-letter sequence; its letters are nucleotides even though Init receives the
			// case's alphabet.
			DB.AddSeq("s1", (const byte *) "ACGTACGT", 8);
		}

		SetLogFileName(LogPath);
		LogAlgorithmParams(c.WithQuery ? &Query : nullptr, c.DB == DB_Null ? nullptr : &DB,
		  c.Cluster, c.Global, c.Translated, c.Clumping, AP, AH);
		SetLogFileName("");
		exit(0);
	  }, ExitedWithCode(0), "");

	// The child always exits through exit(0), so the log file must hold everything it wrote.
	std::string Text = vxtest::ReadFileText(LogPath);
	// The query path is replaced first, then the DB path; each placeholder matches the spelling
	// used in Want.
	Text = Replace(Text, QueryPath, "@QUERY@");
	return Replace(Text, DBPath, "@DB@");
}

// Every case compares the full log text, so an added, dropped or reordered line fails just as a
// changed number does.
TEST(SearchParams, LogSummaries)
{
	const Case Cases[] =
	{
		{ "local nucleotide search with the defaults", {}, true, true, DB_File,
		  false, false, false, false,
		  "Algorithm:\n"
		  "  Database search\n"
		  "  Fast search (K-sorting) enabled\n"
		  "  Similarity computed from a local alignment\n"
		  "\n"
		  "Word-counting heuristics:\n"
		  "  Word length for database index 8\n"
		  "  Step words 8\n"
		  "  Bump fraction 50%\n"
		  "\n"
		  "K-sorted search termination:\n"
		  "  Max accepts 1\n"
		  "  Max rejects 32\n"
		  "  Word count rejection enabled\n"
		  "\n"
		  "Accept criteria:\n"
		  "\n"
		  "Query set:\n"
		  "  Filename @QUERY@\n"
		  "  File size 90.0b\n"
		  "  Sequence type nucelotide\n"
		  "\n"
		  "Database:\n"
		  "  Filename @DB@\n"
		  "  Size 2 seqs\n"
		  "  Sequence type nucelotide\n"
		  "\n"
		  "Substitution scores:\n"
		  "  Match score 1.0\n"
		  "  Mismatch score -2.0\n"
		  "\n"
		  "Gap penalties:\n"
		  "     10.00  Open penalty\n"
		  "      1.00  Ext. penalty\n"
		  "\n"
		  "Fast alignment heuristics:\n"
		  "  HSP seed word length 5\n"
		  "  One-hit HSP seeding\n"
		  "  Exact word seeds (neighborhoods disabled)\n"
		  "  X-drop for initial ungapped phase 16.0\n"
		  "  X-drop for gapped extension 32.0\n"
		  "\n" },

		{ "de novo clustering, global, identity and coverage criteria, uniform penalties",
		  { "--id", "0.97", "--weak_id", "0.9", "--queryfract", "0.5", "--targetfract", "0.8",
		    "--noksort", "--gapopen", "12", "--gapext", "2" },
		  false, true, DB_Null, true, true, false, false,
		  "Algorithm:\n"
		  "  De novo clustering\n"
		  "  Fast search (K-sorting) disabled, all cluster seeds will be tested\n"
		  "  Similarity computed from a global alignment\n"
		  "\n"
		  "Accept criteria:\n"
		  "  Min id 97.0%\n"
		  "  Weak id 90.0%\n"
		  "  Min target coverage 80.0%\n"
		  "  Min query coverage 50.0%\n"
		  "\n"
		  "Query set:\n"
		  "  Filename @QUERY@\n"
		  "  File size 90.0b\n"
		  "  Sequence type amino acid\n"
		  "\n"
		  "Database:\n"
		  "  Initially empty\n"
		  "\n"
		  "Substitution scores:\n"
		  "  Matrix BLOSUM62\n"
		  "\n"
		  "Gap penalties:\n"
		  "     12.00  Open penalty (internal and end gaps)\n"
		  "      2.00  Ext. penalty (internal and end gaps)\n"
		  "\n"
		  "Fast alignment heuristics:\n"
		  "  HSP seed word length 3\n"
		  "  One-hit HSP seeding\n"
		  "  Exact word seeds (neighborhoods disabled)\n"
		  "  Min HSP length 32\n"
		  "  Band radius 16\n"
		  "\n" },

		{ "global search, E-value criteria, no limits, two-hit neighbourhood seeding, "
		  "symmetric penalties",
		  { "--evalue", "1e-5", "--weak_evalue", "0.01", "--maxaccepts", "0", "--maxrejects", "0",
		    "--stepwords", "0", "--bump", "0", "--nowordcountreject", "--twohit", "--nb",
		    "--band", "0" },
		  true, true, DB_Unnamed, false, true, false, false,
		  "Algorithm:\n"
		  "  Database search\n"
		  "  Fast search (K-sorting) enabled\n"
		  "  Similarity computed from a global alignment\n"
		  "\n"
		  "Word-counting heuristics:\n"
		  "  Word length for database index 8\n"
		  "  Stepping disabled\n"
		  "  Bumping disabled\n"
		  "\n"
		  "K-sorted search termination:\n"
		  "  No limit on number of accepts\n"
		  "  No limit on number of rejects\n"
		  "  Word count rejection disabled\n"
		  "\n"
		  "Accept criteria:\n"
		  "  Max evalue 1e-05\n"
		  "  Weak evalue 0.01\n"
		  "\n"
		  "Evalue parameters:\n"
		  "  Lambda 0.267 gapped, 0.311 ungapped\n"
		  "  K 0.041 gapped, 0.123 ungapped\n"
		  "  Effective DB size 1.0M letters\n"
		  "\n"
		  "Query set:\n"
		  "  Filename @QUERY@\n"
		  "  File size 90.0b\n"
		  "  Sequence type nucelotide\n"
		  "\n"
		  "Database:\n"
		  "  Sequence type nucelotide\n"
		  "\n"
		  "Substitution scores:\n"
		  "  Match score 1.0\n"
		  "  Mismatch score -2.0\n"
		  "\n"
		  "Gap penalties:\n"
		  "     10.00  Open penalty (internal gaps)\n"
		  "      0.50  Open penalty (end gaps)\n"
		  "      1.00  Ext. penalty (internal gaps)\n"
		  "      0.50  Ext. penalty (end gaps)\n"
		  "\n"
		  "Fast alignment heuristics:\n"
		  "  HSP seed word length 5\n"
		  "  Two-hit HSP seeding, max spacing 40\n"
		  "  Word neighborhoods enabled\n"
		  "  HSP seed word score threshold 5.0\n"
		  "  Min HSP length 32\n"
		  "  Banded dynamic programming disabled\n"
		  "\n" },

		{ "clustering on a library, translated, local ungapped",
		  { "--ungapped", "--noksort", "--mincodons", "30" },
		  false, false, DB_File, true, false, true, false,
		  "Algorithm:\n"
		  "  Database search + de novo clustering of unmatched queries\n"
		  "  Fast search (K-sorting) disabled, all cluster seeds will be tested\n"
		  "  Similarity computed from a local alignment\n"
		  "  Alignments are ungapped\n"
		  "\n"
		  "Accept criteria:\n"
		  "\n"
		  "Database:\n"
		  "  Filename @DB@\n"
		  "  Size 2 seqs\n"
		  "  Sequence type amino acid\n"
		  "\n"
		  "Translated search:\n"
		  "  Query ORFs used to search database\n"
		  "  Minimum codons per ORF 30\n"
		  "\n"
		  "Substitution scores:\n"
		  "  Matrix BLOSUM62\n"
		  "\n"
		  "Gap penalties:\n"
		  "  Not used (ungapped)\n"
		  "\n"
		  "Fast alignment heuristics:\n"
		  "  HSP seed word length 3\n"
		  "  One-hit HSP seeding\n"
		  "  Exact word seeds (neighborhoods disabled)\n"
		  "  X-drop 16.0\n"
		  "\n" },

		{ "clumping, full global alignment, twelve penalties with a forbidden one",
		  { "--nofastalign", "--gapopen", "15QI/10TI/*TL", "--gapext", "2Q" },
		  true, false, DB_Empty, true, true, false, true,
		  "Algorithm:\n"
		  "  Clumping (LAMELL), divide input into approx. equal-sized clusters\n"
		  "  Fast search (K-sorting) enabled\n"
		  "  Similarity computed from a global alignment\n"
		  "\n"
		  "Word-counting heuristics:\n"
		  "  Step words 8\n"
		  "  Bump fraction 50%\n"
		  "\n"
		  "K-sorted search termination:\n"
		  "  Max accepts 1\n"
		  "  Max rejects 32\n"
		  "  Word count rejection enabled\n"
		  "\n"
		  "Accept criteria:\n"
		  "\n"
		  "Database:\n"
		  "  Initially empty\n"
		  "\n"
		  "Substitution scores:\n"
		  "  Match score 1.0\n"
		  "  Mismatch score -2.0\n"
		  "\n"
		  "Gap penalties:\n"
		  "     15.00  Open penalty (query, internal)\n"
		  "      0.50  Open penalty (query, left end)\n"
		  "      0.50  Open penalty (query, right end)\n"
		  "     10.00  Open penalty (target, internal)\n"
		  "         *  Open penalty (target, left end)\n"
		  "      0.50  Open penalty (target, right end)\n"
		  "      2.00  Ext. penalty (query, internal)\n"
		  "      2.00  Ext. penalty (query, left end)\n"
		  "      2.00  Ext. penalty (query, right end)\n"
		  "      1.00  Ext. penalty (target, internal)\n"
		  "      0.50  Ext. penalty (target, left end)\n"
		  "      0.50  Ext. penalty (target, right end)\n"
		  "\n"
		  "Fast alignment heuristics disabled\n"
		  "  Full global dynamic programming will be used ('Needleman-Wunsch')\n"
		  "\n" },

		{ "local search without heuristics, weak criteria alone are not shown",
		  { "--nofastalign", "--noksort", "--weak_id", "0.5", "--weak_evalue", "1" },
		  false, false, DB_Null, false, false, false, false,
		  "Algorithm:\n"
		  "  Database search\n"
		  "  Fast search (K-sorting) disabled, all database sequences will be tested\n"
		  "  Similarity computed from a local alignment\n"
		  "\n"
		  "Accept criteria:\n"
		  "\n"
		  "Database:\n"
		  "  Initially empty\n"
		  "\n"
		  "Substitution scores:\n"
		  "  Matrix BLOSUM62\n"
		  "\n"
		  "Gap penalties:\n"
		  "     10.00  Open penalty\n"
		  "      1.00  Ext. penalty\n"
		  "\n"
		  "Fast alignment heuristics disabled\n"
		  "  Full local dynamic programming will be used ('Smith-Waterman')\n"
		  "\n" },

		{ "global with HSP-finding and banding off",
		  { "--noksort", "--minhsp", "0", "--band", "0", "--k", "7" },
		  true, false, DB_Null, false, true, false, false,
		  "Algorithm:\n"
		  "  Database search\n"
		  "  Fast search (K-sorting) disabled, all database sequences will be tested\n"
		  "  Similarity computed from a global alignment\n"
		  "\n"
		  "Accept criteria:\n"
		  "\n"
		  "Database:\n"
		  "  Initially empty\n"
		  "\n"
		  "Substitution scores:\n"
		  "  Match score 1.0\n"
		  "  Mismatch score -2.0\n"
		  "\n"
		  "Gap penalties:\n"
		  "     10.00  Open penalty (internal gaps)\n"
		  "      0.50  Open penalty (end gaps)\n"
		  "      1.00  Ext. penalty (internal gaps)\n"
		  "      0.50  Ext. penalty (end gaps)\n"
		  "\n"
		  "Fast alignment heuristics:\n"
		  "  HSP-finding disabled\n"
		  "  Banded dynamic programming disabled\n"
		  "\n" },
	};
	// EXPECT_EQ rather than ASSERT_EQ, so every case runs and reports even after one fails.
	for (const Case &c : Cases)
	{
		// Puts the case's Name on every failure inside this iteration, since all cases share one
		// test.
		SCOPED_TRACE(c.Name);
		// Each call rewrites the scratch FASTA and log files before comparing.
		EXPECT_EQ(RunSummary(c), c.Want);
	}
}

// Without a log file the summary writes nothing anywhere.
TEST(SearchParams, NothingWithoutLog)
{
	// The matcher sees only the child's standard error, which "^$" requires to be empty. With the
	// log file name set to "", LogAlgorithmParams is called with null query and database and must
	// print nothing. fflush(stdout) pushes out anything buffered before the child exits.
	EXPECT_EXIT(
	  {
		ChildCmdLine({ "--id", "0.9" });
		AlnParams AP;
		AP.InitFromCmdLine(true);
		AlnHeuristics AH;
		AH.InitFromCmdLine(AP);
		SetLogFileName("");
		LogAlgorithmParams(nullptr, nullptr, true, true, false, false, AP, AH);
		fflush(stdout);
		exit(0);
	  }, ExitedWithCode(0), "^$");
}

} // namespace
