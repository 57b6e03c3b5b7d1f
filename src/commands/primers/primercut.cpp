#include "commands/primers/primercut.h"

#include <algorithm>

#include "commands/primers/primerkit.h"
#include "runtime/myutils.h"
#include "seq/seqdb.h"
#include "seq/sfasta.h"

static const unsigned MAX_DIFFS = 2;

// Both forms: the log's heading, then CutRead(Seq, L, Label, fOut) for every read of
// --input, with --output open for writing; CutRead returns whether it cut the read.
// The run ends with the count of reads cut, or the warning WhyNone when none was.
template<class CutFn>
static void CutReads(const char *Heading, const char *Rule, const std::string &WhyNone,
  CutFn CutRead)
{
	SFasta SF;
	SF.Open(opt_input);
	FILE *fOut = CreateStdioFile(opt_output);
	Log("%s\n", Heading);
	Log("%s\n", Rule);
	ProgressStep(0, 1000, "Reading %s", opt_input.c_str());
	uint64_t ReadCount = 0;
	uint64_t CutCount = 0;
	for (;;)
	{
		const byte *Seq = SF.GetNextSeq();
		if (Seq == nullptr)
			break;
		++ReadCount;
		if (CutRead(Seq, SF.GetSeqLength(), SF.GetLabel(), fOut))
			++CutCount;
		ProgressStep(std::min(SF.GetPctDoneX10(), 998u), 1000, "Reading %s", opt_input.c_str());
	}
	ProgressStep(999, 1000, "Reading %s", opt_input.c_str());
	SF.Clear();
	CloseStdioFile(fOut);
	ReportPrimerCount(CutCount, ReadCount, "reads cut", WhyNone);
}

void PrimerCut1(const SeqDB &Primers)
{
	if (opt_input.empty() || opt_output.empty())
		Die("Missing input or output");
	if (!optset_readlength)
		Die("Missing --readlength");
	if (Primers.GetSeqCount() != 1)
		Die("Must be 1 seq in primer file");

	const unsigned R = opt_readlength;
	PrimerHitFinder HF;
	HF.SetPrimers({ std::string((const char *) Primers.GetSeq(0), Primers.GetSeqLength(0)) });

	CutReads("+    Pos      d  Label", "-  -----  -----  -----",
	  "No read of " + opt_input + " cut: the primer must match with at most 2 mismatches"
	  " and leave --readlength letters in the read; it is matched as written, on the"
	  " read's own strand",
	  [&](const byte *Seq, unsigned L, const char *Label, FILE *fOut)
	  {
		HF.SetSeq(Seq, L);
		unsigned p, d;
		HF.GetBestHit(0, p, d);
		const bool Cut = (p != UINT_MAX && d <= MAX_DIFFS && uint64_t(p) + R <= L);
		Log("%c  %5u  %5u  %s\n", Cut ? '+' : '-', p + 1, d, Label);
		if (Cut)
			SeqToFasta(fOut, Seq + p, R, Label);
		return Cut;
	  });
}

void PrimerCut()
{
	if (opt_input.empty() || opt_output.empty())
		Die("Missing input or output");

	// Left at 1 for the rest of the run: reads are filtered by --maxlen only.
	opt_minlen = 1;
	SeqDB Primers;
	Primers.FromFasta(opt_primercut);
	if (Primers.GetSeqCount() == 1)
	{
		PrimerCut1(Primers);
		return;
	}
	if (Primers.GetSeqCount() != 2)
		Die("Must be 1 or 2 seqs in primer file");

	const unsigned L1 = Primers.GetSeqLength(0);
	const unsigned L2 = Primers.GetSeqLength(1);
	PrimerHitFinder HF;
	HF.SetPrimers({ std::string((const char *) Primers.GetSeq(0), L1),
	  std::string((const char *) Primers.GetSeq(1), L2) });

	CutReads("+   Pos1     d1   Pos2     d2    Len  Label",
	  "-  -----  -----  -----  -----  -----  -----",
	  "No read of " + opt_input + " cut: both primers must match with at most 2 mismatches,"
	  " the second after the first; primers are matched as written, so give the second"
	  " primer as it reads on the target, not reverse-complemented",
	  [&](const byte *Seq, unsigned L, const char *Label, FILE *fOut)
	  {
		HF.SetSeq(Seq, L);
		unsigned p1, d1, p2, d2;
		HF.GetBestHit(0, p1, d1);
		HF.GetBestHit(1, p2, d2);
		const bool Cut = (p1 != UINT_MAX && p2 != UINT_MAX && d1 <= MAX_DIFFS &&
		  d2 <= MAX_DIFFS && uint64_t(p2) > uint64_t(p1) + L1);
		unsigned Len = 0;
		if (Cut)
		{
			// The stretch runs through the letter after P2; when P2 ends the read there
			// is no such letter and the cut stops at P2's last letter.
			const uint64_t End = std::min(uint64_t(p2) + L2 + 1, uint64_t(L));
			Len = unsigned(End - p1);
		}
		Log("%c  %5u  %5u  %5u  %5u  %5u  %s\n", Cut ? '+' : '-', p1 + 1, d1, p2 + 2, d2, Len,
		  Label);
		if (Cut)
			SeqToFasta(fOut, Seq + p1, Len, Label);
		return Cut;
	  });
}
