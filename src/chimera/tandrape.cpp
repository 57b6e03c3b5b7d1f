// The paired-end chimera command: each read of a pair searched on its own against the
// reference, then, when the two reads are closest to references of different
// species, the pair joined (overlapped, or padded with 'n' for the estimated gap) and
// the joined sequence searched too.
//
// Seeds are read as 2k + strand, which holds only when --db is loaded with both
// strands; the command therefore turns --rev on itself and refuses --norev.

#include <algorithm>
#include <cstring>
#include <string>

#include "align/alnparams.h"
#include "align/global/globalalign.h"
#include "align/hsp/hspfinder.h"
#include "align/path.h"
#include "chimera/chimehit.h"
#include "chimera/chimesearch.h"
#include "chimera/writechhit.h"
#include "runtime/commands.h"
#include "runtime/myutils.h"
#include "search/ultra.h"
#include "seq/alpha.h"
#include "seq/seqdb.h"
#include "seq/sfasta.h"

namespace
{

// A joined pair is refused when its overlap leaves fewer letters than this beyond it
// in the shorter read.
const int64_t MIN_OVERLAP_SLACK = 64;

FILE *g_fPePairs = nullptr;

// Both mates are read whatever their lengths, so the pairs stay in step; the caller
// applies the length filters to the pair.
bool GetNextMate(SFasta &SF, SeqData &SD)
{
	const unsigned SavedMin = opt_minlen;
	const unsigned SavedMax = opt_maxlen;
	opt_minlen = 0;
	opt_maxlen = 0;
	const bool Ok = SF.GetNextSeqData(SD);
	opt_minlen = SavedMin;
	opt_maxlen = SavedMax;
	return Ok;
}

bool PassesLengthFilters(unsigned L)
{
	if (L < opt_minlen)
		return false;
	if (opt_maxlen != 0 && L > opt_maxlen)
		return false;
	return true;
}

void LogTopParent(const Ultra &U, unsigned t, double IdQA)
{
	if (t == UINT_MAX)
		Log("  %24.24s  %7.7s", "", "");
	else
		Log("  %23.23s%c  %7.1f", U.GetSeedLabel(t), t%2 == 0 ? '+' : '-', IdQA);
}

// Reference positions of the first and last M column of a read-reference path; false
// when the path has no M column.
bool GetRefBounds(const PathData &PD, int64_t &Lo, int64_t &Hi)
{
	unsigned LoA, HiA, LoB, HiB, ColLo, ColHi;
	GetPathMBounds(PD.Start, LoA, HiA, LoB, HiB, ColLo, ColHi);
	if (ColLo == UINT_MAX)
		return false;
	Lo = LoB;
	Hi = HiB;
	return true;
}

} // namespace

bool MateLabelsMatch(const char *Label1, const char *Label2)
{
	const size_t n1 = strlen(Label1);
	const size_t n2 = strlen(Label2);
	if (n1 != n2 || n1 < 3)
		return false;
	return strncmp(Label1, Label2, n1 - 2) == 0;
}

std::string GetSpeciesField(const char *Label)
{
	std::vector<std::string> Fields;
	Split(Label, Fields, '.');
	if (Fields.empty())
		return std::string();
	return Fields[0];
}

bool JoinMates(const std::string &First, const std::string &Second, bool Read1First,
  int64_t Pad, std::string &Joined)
{
	Joined.clear();
	if (Pad >= 0)
	{
		Joined = First;
		Joined.append(size_t(Pad), 'n');
		Joined += Second;
		return true;
	}
	const int64_t n = -Pad;
	const int64_t Shorter = int64_t(std::min(First.size(), Second.size()));
	if (n + MIN_OVERLAP_SLACK > Shorter)
		return false;
	// Read 1 gives up the smaller half of the overlap.
	const int64_t h1 = n/2;
	const int64_t h2 = n - h1;
	const int64_t CutFirstEnd = Read1First ? h1 : h2;
	const int64_t CutSecondStart = Read1First ? h2 : h1;
	Joined = First.substr(0, First.size() - size_t(CutFirstEnd));
	Joined += Second.substr(size_t(CutSecondStart));
	return true;
}

bool SearchChimePair(Ultra &U, const AlnParams &AP, const AlnHeuristics &AH,
  HSPFinder &HF, const SeqData &Read1, const SeqData &Read2, unsigned t1, unsigned t2,
  ChimeHit &Hit, unsigned &TopParent)
{
	Hit.Reset();
	TopParent = UINT_MAX;
	const unsigned k1 = t1/2;
	const unsigned k2 = t2/2;
	if (k1 == k2)
	{
		if (opt_verbose)
			Log("  Same parent.\n");
		return false;
	}
	const std::string Species1 = GetSpeciesField(U.GetSeedLabel(t1));
	const std::string Species2 = GetSpeciesField(U.GetSeedLabel(t2));
	if (Species1 == Species2)
	{
		if (opt_verbose)
			Log("  Same species %s.\n", Species1.c_str());
		return false;
	}

	// Read 1 on the plus strand lies first; on the minus strand read 2 does.
	const bool Read1First = (t1%2 == 0);
	std::string R1((const char *) Read1.Seq, Read1.L);
	std::string R2((const char *) Read2.Seq, Read2.L);
	if (Read1First)
		RevComp(Read2.Seq, Read2.L, (byte *) &R2[0]);
	else
		RevComp(Read1.Seq, Read1.L, (byte *) &R1[0]);

	SeqData A;
	SeqData B;
	U.GetSeedSeqData(2*k1, A);
	U.GetSeedSeqData(2*k2, B);

	const byte *S1 = (const byte *) R1.data();
	const byte *S2 = (const byte *) R2.data();
	PathData P1A, P1B, P2A, P2B;
	GlobalAlignOrViterbi(S1, Read1.L, A.Seq, A.L, P1A, true);
	GlobalAlignOrViterbi(S1, Read1.L, B.Seq, B.L, P1B, true);
	GlobalAlignOrViterbi(S2, Read2.L, A.Seq, A.L, P2A, true);
	GlobalAlignOrViterbi(S2, Read2.L, B.Seq, B.L, P2B, true);

	int64_t Lo1A, Hi1A, Lo1B, Hi1B, Lo2A, Hi2A, Lo2B, Hi2B;
	if (!GetRefBounds(P1A, Lo1A, Hi1A) || !GetRefBounds(P1B, Lo1B, Hi1B) ||
	  !GetRefBounds(P2A, Lo2A, Hi2A) || !GetRefBounds(P2B, Lo2B, Hi2B))
	{
		// Without an aligned letter there is no position to estimate the gap from.
		if (opt_verbose)
			Log("  No aligned letter, not joined.\n");
		return false;
	}
	int64_t GapA, GapB;
	if (Read1First)
	{
		GapA = Lo2A - 1 - Hi1A;
		GapB = Lo2B - 1 - Hi1B;
	}
	else
	{
		GapA = Lo1A - 1 - Hi2A;
		GapB = Lo1B - 1 - Hi2B;
	}
	// Signed division truncates toward zero.
	const int64_t Pad = (GapA + GapB)/2;

	std::string Joined;
	const std::string &First = Read1First ? R1 : R2;
	const std::string &Second = Read1First ? R2 : R1;
	if (!JoinMates(First, Second, Read1First, Pad, Joined))
	{
		if (opt_verbose)
			Log("  Excessive overlap, n %u, L1 %u, L2 %u\n", unsigned(-Pad), Read1.L, Read2.L);
		return false;
	}

	char Suffix[64];
	snprintf(Suffix, sizeof(Suffix), "2;pad=%lld;strand=%c", (long long) Pad,
	  Read1First ? '+' : '-');
	const std::string Label = std::string(Read1.Label) + Suffix;
	SeqToFasta(g_fPePairs, (const byte *) Joined.data(), unsigned(Joined.size()), Label.c_str());

	SeqData Query;
	Query.Label = Label.c_str();
	Query.Seq = (const byte *) Joined.data();
	Query.L = unsigned(Joined.size());
	Query.Index = UINT_MAX;
	Query.Nucleo = true;
	return SearchChimeAndWrite(U, Query, 0, AP, AH, HF, Hit, TopParent);
}

void RefuseTandraPEOptions()
{
	CheckChimeOptions("tandrape1");
	if (optset_rev && !opt_rev)
		Die("--norev cannot be used with --tandrape1, the pair search needs both strands of --db");
}

void TandraPE()
{
	opt_global = true;
	if (!optset_queryfract)
		opt_queryfract = 0.75;
	if (!optset_id)
		opt_id = 0.75;
	opt_rev = true;

	if (opt_tandrape1.empty() || opt_tandrape2.empty())
		Die("Missing --tandrape1 or --tandrape2");
	if (opt_db.empty())
		Die("Missing --db");

	if (!opt_tandraout.empty())
		g_fTandraOut = CreateStdioFile(opt_tandraout);
	if (!opt_tandraalns.empty())
		g_fTandraAlns = CreateStdioFile(opt_tandraalns);
	if (!opt_pepairs.empty())
		g_fPePairs = CreateStdioFile(opt_pepairs);

	Ultra U;
	unsigned DBSeqCount = 0;
	double DBLetters = 0;
	U.FromFasta(opt_db, DBSeqCount, DBLetters);
	if (DBSeqCount == 0)
		Die("Database %s contains no sequences", opt_db.c_str());
	if (!U.m_IsNucleo)
		Die("Database contains amino acid sequences");

	SFasta SF1;
	SFasta SF2;
	SF1.Open(opt_tandrape1);
	SF2.Open(opt_tandrape2);

	AlnParams AP;
	AP.InitFromCmdLine(true);
	AlnHeuristics AH;
	AH.InitFromCmdLine(AP);
	HSPFinder HF;
	HF.Init(true, &AH, AP.SubstMx);

	if (opt_verbose)
	{
		Log("\n");
		Log("%50s  %24s  %7s  %24s  %7s\n", "Query", "Top1", "Pct2", "Top2", "Pct1");
		Log("%s  %s  %s  %s  %s\n", std::string(50, '-').c_str(),
		  std::string(24, '-').c_str(), std::string(7, '-').c_str(),
		  std::string(24, '-').c_str(), std::string(7, '-').c_str());
	}

	unsigned PairCount = 0;
	unsigned EndCount = 0;
	unsigned PairHitCount = 0;
	unsigned SkippedCount = 0;
	ChimeHit Hit1;
	ChimeHit Hit2;
	ChimeHit PairHit;
	SeqData SD1;
	SeqData SD2;
	for (;;)
	{
		ProgressStep(SF1.GetPctDoneX10(), 1000, "Chimera search %s, %.1f%% ends %.1f%% pairs",
		  IntToStr(PairCount), GetPct(EndCount, 2.0*PairCount), GetPct(PairHitCount, PairCount));
		if (!GetNextMate(SF1, SD1) || !GetNextMate(SF2, SD2))
			break;
		if (!MateLabelsMatch(SD1.Label, SD2.Label))
			Die("Labels don't match 1='%s' 2='%s'", EchoText(SD1.Label).c_str(),
			  EchoText(SD2.Label).c_str());
		if (!PassesLengthFilters(SD1.L) || !PassesLengthFilters(SD2.L))
		{
			++SkippedCount;
			continue;
		}
		++PairCount;
		SD1.Nucleo = true;
		SD2.Nucleo = true;
		// Read 2 must not pass for read 1 where alignment set-ups cache by index.
		SD2.Index |= (1u << 27);

		unsigned t1 = UINT_MAX;
		unsigned t2 = UINT_MAX;
		if (SearchChimeAndWrite(U, SD1, 0, AP, AH, HF, Hit1, t1))
		{
			++EndCount;
			if (opt_verbose)
				LogChimeHitLine("Hit1: ", Hit1);
		}
		if (SearchChimeAndWrite(U, SD2, 0, AP, AH, HF, Hit2, t2))
		{
			++EndCount;
			if (opt_verbose)
				LogChimeHitLine("Hit2: ", Hit2);
		}
		if (opt_verbose)
		{
			Log("%-40.40s", SD1.Label);
			LogTopParent(U, t1, Hit1.IdQA);
			LogTopParent(U, t2, Hit2.IdQA);
			Log("\n");
		}
		if (t1 != UINT_MAX && t2 != UINT_MAX && t1/2 != t2/2)
		{
			unsigned PairTop = UINT_MAX;
			if (SearchChimePair(U, AP, AH, HF, SD1, SD2, t1, t2, PairHit, PairTop))
				++PairHitCount;
		}
	}
	// The last of the 1000 steps the loop counts in.
	ProgressStep(999, 1000, "Chimera search, %.1f%% ends %.1f%% pairs",
	  GetPct(EndCount, 2.0*PairCount), GetPct(PairHitCount, PairCount));
	if (SkippedCount > 0)
		Log("%u pairs skipped by --minlen/--maxlen\n", SkippedCount);

	U.Free(false);
	CloseChimeReport(g_fPePairs, opt_pepairs);
	CloseChimeReport(g_fTandraOut, opt_tandraout);
	CloseChimeReport(g_fTandraAlns, opt_tandraalns);
}
