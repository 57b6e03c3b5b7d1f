/*
 * Writes a run's algorithm and parameter summary to the log as a fixed sequence of sections, each
 * built by a helper in the anonymous namespace. LogAlgorithmParams works out once whether the
 * database is empty and passes that flag on, so the algorithm, word-counting and database sections
 * agree with each other. Most sections read the global opt_ and optset_ values directly rather
 * than taking them as arguments. Sections for features that are off (K-sorting, query set,
 * translation) are left out entirely.
 */
#include "search/searchparams.h"

#include <cstdio>

#include "align/alnparams.h"
#include "align/evalue.h"
#include "runtime/myutils.h"
#include "seq/seqdb.h"
#include "seq/sfasta.h"

namespace
{

// The word "nucleotide" is misspelt in this log line on purpose: readers of the log
// match the line as it has always been written.
const char *SeqTypeStr(bool Nucleo)
{
	return Nucleo ? "nucelotide" : "amino acid";
}

// Penalties are held as negative scores and shown as positive costs; a forbidden gap
// shows as "*".
void LogPenalty(float Penalty, const char *Label)
{
	char Value[32];
	// Only the exact FORBIDDEN_GAP sentinel prints as "*"; any other value prints as a number.
	// "%10.10s" keeps the star in the same ten-column field as the numbers. For example, -11.0
	// prints as "     11.00".
	if (Penalty == FORBIDDEN_GAP)
		snprintf(Value, sizeof(Value), "%10.10s", "*");
	else
		snprintf(Value, sizeof(Value), "%10.2f", -Penalty);
	Log("%s  %s\n", Value, Label);
}

void LogSeeding(const AlnHeuristics &AH)
{
	if (opt_twohit)
		Log("  Two-hit HSP seeding, max spacing %u\n", opt_max2);
	else
		Log("  One-hit HSP seeding\n");
	if (opt_nb)
	{
		Log("  Word neighborhoods enabled\n");
		Log("  HSP seed word score threshold %.1f\n", AH.SeedT);
	}
	else
		Log("  Exact word seeds (neighborhoods disabled)\n");
}

void LogAlgorithm(bool Cluster, bool Global, bool Clumping, bool EmptyDB)
{
	Log("Algorithm:\n");
	// The tests run in this order, so a run that is not clustering is always a database search,
	// whatever Clumping says. Among clustering runs, Clumping is tested before the empty-database
	// case.
	if (!Cluster)
	{
		Log("  Database search");
		Log("\n");
	}
	else if (Clumping)
		Log("  Clumping (LAMELL), divide input into approx. equal-sized clusters\n");
	else if (!EmptyDB)
		Log("  Database search + de novo clustering of unmatched queries\n");
	else
		Log("  De novo clustering\n");

	if (opt_ksort)
		Log("  Fast search (K-sorting) enabled\n");
	else if (Cluster)
		Log("  Fast search (K-sorting) disabled, all cluster seeds will be tested\n");
	else
		Log("  Fast search (K-sorting) disabled, all database sequences will be tested\n");

	if (Global)
		Log("  Similarity computed from a global alignment\n");
	else
	{
		Log("  Similarity computed from a local alignment\n");
		// The ungapped line appears only for local alignment, even when opt_ungapped is set for a
		// global run.
		if (opt_ungapped)
			Log("  Alignments are ungapped\n");
	}
	Log("\n");
}

void LogKSort(SeqDB *DB, bool EmptyDB)
{
	Log("Word-counting heuristics:\n");
	// DB may be null here, so it is dereferenced only when the database is not empty.
	if (!EmptyDB)
		Log("  Word length for database index %u\n", GetWordLength(DB->GetIsNucleo()));
	if (opt_stepwords == 0)
		Log("  Stepping disabled\n");
	else
		Log("  Step words %u\n", opt_stepwords);
	if (opt_bump == 0)
		Log("  Bumping disabled\n");
	else
		Log("  Bump fraction %u%%\n", opt_bump);
	Log("\n");

	Log("K-sorted search termination:\n");
	if (opt_maxaccepts == 0)
		Log("  No limit on number of accepts\n");
	else
		Log("  Max accepts %u\n", opt_maxaccepts);
	if (opt_maxrejects == 0)
		Log("  No limit on number of rejects\n");
	else
		Log("  Max rejects %u\n", opt_maxrejects);
	Log("  Word count rejection");
	Log(opt_wordcountreject ? " enabled\n" : " disabled\n");
	Log("\n");
}

// A weak criterion is tested only inside its main criterion, so it is shown only
// beside it; the E-value statistics matter only when E-values decide.
void LogAcceptCriteria()
{
	Log("Accept criteria:\n");
	if (optset_id)
	{
		Log("  Min id %.1f%%\n", opt_id*100.0);
		if (optset_weak_id)
			Log("  Weak id %.1f%%\n", opt_weak_id*100.0);
	}
	if (optset_targetfract)
		Log("  Min target coverage %.1f%%\n", opt_targetfract*100.0);
	if (optset_queryfract)
		Log("  Min query coverage %.1f%%\n", opt_queryfract*100.0);
	if (optset_evalue)
	{
		Log("  Max evalue %.3g\n", opt_evalue);
		if (optset_weak_evalue)
			Log("  Weak evalue %.3g\n", opt_weak_evalue);
		LogEvalueParams();
	}
	Log("\n");
}

void LogQuerySet(SFasta &Query)
{
	Log("Query set:\n");
	Log("  Filename %s\n", Query.m_FileName.c_str());
	Log("  File size %s\n", MemBytesToStr(double(Query.m_FileSize)));
	Log("  Sequence type %s\n", SeqTypeStr(Query.GetIsNucleo()));
	Log("\n");
}

void LogDatabase(SeqDB *DB, bool EmptyDB)
{
	Log("Database:\n");
	if (EmptyDB)
		Log("  Initially empty\n");
	else
	{
		// The filename and count lines appear only for a named database. The sequence type is
		// shown either way.
		if (!DB->m_Name.empty())
		{
			Log("  Filename %s\n", DB->m_Name.c_str());
			Log("  Size %u seqs\n", DB->GetSeqCount());
		}
		Log("  Sequence type %s\n", SeqTypeStr(DB->GetIsNucleo()));
	}
	Log("\n");
}

void LogTranslated()
{
	Log("Translated search:\n");
	Log("  Query ORFs used to search database\n");
	Log("  Minimum codons per ORF %u\n", opt_mincodons);
	Log("\n");
}

void LogSubstScores(const AlnParams &AP)
{
	Log("Substitution scores:\n");
	// A null Name prints no matrix line. Match and mismatch scores are shown only for nucleotide
	// parameters.
	if (AP.Name != nullptr)
		Log("  Matrix %s\n", AP.Name);
	if (AP.GetNucleo())
	{
		Log("  Match score %.1f\n", opt_match);
		Log("  Mismatch score %.1f\n", opt_mismatch);
	}
	Log("\n");
}

void LogGapPenalties(bool Global, const AlnParams &AP)
{
	Log("Gap penalties:\n");
	// Local alignment shows only LocalOpen and LocalExt. Global alignment uses the smallest form
	// that fits: two lines for uniform penalties, four for symmetric ones, otherwise all twelve.
	// Uniform is tested first, so penalties that are both uniform and symmetric take the two-line
	// form.
	if (!Global && opt_ungapped)
		Log("  Not used (ungapped)\n");
	else if (!Global)
	{
		LogPenalty(AP.LocalOpen, "Open penalty");
		LogPenalty(AP.LocalExt, "Ext. penalty");
	}
	else if (AP.IsUniform())
	{
		LogPenalty(AP.OpenA, "Open penalty (internal and end gaps)");
		LogPenalty(AP.ExtA, "Ext. penalty (internal and end gaps)");
	}
	else if (AP.IsSymmetric())
	{
		LogPenalty(AP.OpenA, "Open penalty (internal gaps)");
		LogPenalty(AP.OpenAL, "Open penalty (end gaps)");
		LogPenalty(AP.ExtA, "Ext. penalty (internal gaps)");
		LogPenalty(AP.ExtAL, "Ext. penalty (end gaps)");
	}
	else
	{
		LogPenalty(AP.OpenA, "Open penalty (query, internal)");
		LogPenalty(AP.OpenAL, "Open penalty (query, left end)");
		LogPenalty(AP.OpenAR, "Open penalty (query, right end)");
		LogPenalty(AP.OpenB, "Open penalty (target, internal)");
		LogPenalty(AP.OpenBL, "Open penalty (target, left end)");
		LogPenalty(AP.OpenBR, "Open penalty (target, right end)");
		LogPenalty(AP.ExtA, "Ext. penalty (query, internal)");
		LogPenalty(AP.ExtAL, "Ext. penalty (query, left end)");
		LogPenalty(AP.ExtAR, "Ext. penalty (query, right end)");
		LogPenalty(AP.ExtB, "Ext. penalty (target, internal)");
		LogPenalty(AP.ExtBL, "Ext. penalty (target, left end)");
		LogPenalty(AP.ExtBR, "Ext. penalty (target, right end)");
	}
	Log("\n");
}

void LogHeuristics(bool Global, const AlnHeuristics &AH)
{
	// With fast alignment off, this reports full dynamic programming and returns before any
	// seeding, band or X-drop values.
	if (!opt_fastalign)
	{
		Log("Fast alignment heuristics disabled\n");
		if (Global)
			Log("  Full global dynamic programming will be used ('Needleman-Wunsch')\n");
		else
			Log("  Full local dynamic programming will be used ('Smith-Waterman')\n");
		Log("\n");
		return;
	}

	Log("Fast alignment heuristics:\n");
	if (Global)
	{
		// In the global case, a zero MinHSPLength or a zero Band turns that stage off.
		if (AH.MinHSPLength == 0)
			Log("  HSP-finding disabled\n");
		else
		{
			Log("  HSP seed word length %u\n", AH.HSPWordLength);
			LogSeeding(AH);
			Log("  Min HSP length %u\n", AH.MinHSPLength);
		}
		if (AH.Band == 0)
			Log("  Banded dynamic programming disabled\n");
		else
			Log("  Band radius %u\n", AH.Band);
	}
	else
	{
		Log("  HSP seed word length %u\n", AH.HSPWordLength);
		LogSeeding(AH);
		if (opt_ungapped)
			Log("  X-drop %.1f\n", AH.XDropU);
		else
		{
			Log("  X-drop for initial ungapped phase %.1f\n", AH.XDropUG);
			Log("  X-drop for gapped extension %.1f\n", AH.XDropG);
		}
	}
	Log("\n");
}

} // namespace

void LogAlgorithmParams(SFasta *Query, SeqDB *DB, bool Cluster, bool Global,
  bool Translated, bool Clumping, const AlnParams &AP, const AlnHeuristics &AH)
{
	// Null and zero-sequence databases are treated alike. The short-circuit keeps GetSeqCount from
	// being called on null.
	const bool EmptyDB = (DB == nullptr || DB->GetSeqCount() == 0);

	LogAlgorithm(Cluster, Global, Clumping, EmptyDB);
	if (opt_ksort)
		LogKSort(DB, EmptyDB);
	LogAcceptCriteria();
	if (Query != nullptr)
		LogQuerySet(*Query);
	LogDatabase(DB, EmptyDB);
	if (Translated)
		LogTranslated();
	LogSubstScores(AP);
	LogGapPenalties(Global, AP);
	LogHeuristics(Global, AH);
}
