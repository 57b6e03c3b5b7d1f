/*
 * Reads each record of the --segmask input, masks its low-complexity stretches with SegMaskSeq
 * into one reused buffer, and writes the result as FASTA to --output; records longer than that
 * buffer are skipped with a warning and left out of the output.
 */
#include "runtime/myutils.h"
#include "seq/segmask.h"
#include "seq/seqdb.h"
#include "seq/sfasta.h"

// Sequences longer than this are passed over: the masked copy goes through one
// buffer of this size.
static const unsigned SEGMASK_MAX_LENGTH = 100000;

void SegMask()
{
	if (opt_segmask.empty() || opt_output.empty())
		Die("Missing input or output filename");

	SFasta SF;
	SF.Open(opt_segmask);
	FILE *fOut = CreateStdioFile(opt_output);
	byte *MaskedSeq = myalloc<byte>(SEGMASK_MAX_LENGTH, ALLOC_segmask);

	ProgressStep(0, 1000, "Processing");
	for (;;)
	{
		const byte *Seq = SF.GetNextSeq();
		if (Seq == nullptr)
			break;
		ProgressStep(SF.GetPctDoneX10(), 1000, "Processing");
		const unsigned L = SF.GetSeqLength();
		const char *Label = SF.GetLabel();
		if (L > SEGMASK_MAX_LENGTH)
		{
			Warning("Skipping huge sequence length %s >%s", IntToStr(L), EchoText(Label).c_str());
			continue;
		}
		// Writes L bytes into the shared buffer, so reader letters in Seq stay unchanged; the
		// buffer is reused for every record.
		SegMaskSeq(Seq, L, MaskedSeq);
		SeqToFasta(fOut, MaskedSeq, L, Label);
	}
	ProgressStep(999, 1000, "Processing");

	myfree(MaskedSeq);
	CloseStdioFile(fOut);
	SF.Clear();
}
