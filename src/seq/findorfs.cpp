#include "runtime/myutils.h"
#include "seq/fastaseqsource.h"
#include "seq/objmgr.h"
#include "seq/seqdb.h"
#include "seq/seqinfo.h"
#include "seq/xseqsource.h"

void FindORFs()
{
	if (opt_output.empty())
		Die("Missing --output");

	// Pooled records are never freed, so the pool lives as long as the process.
	static ObjMgr OM;

	FASTASeqSource FSS;
	FSS.m_ObjMgr = &OM;
	FSS.Open(opt_findorfs);
	FILE *fOut = CreateStdioFile(opt_output);

	XSeqSource XSS(&FSS);
	XSS.m_ObjMgr = &OM;

	SeqInfo *ORFSI = GetSeqInfo(&OM);
	SeqInfo *RC = GetSeqInfo(&OM);
	// Which nucleotide record RC holds: records are reused by the pool, so the pointer
	// alone does not identify one; the file source numbers its records.
	const SeqInfo *RCOf = nullptr;
	int RCIndex = -1;

	ProgressStep(0, 1000, "Working");
	while (XSS.GetNext(ORFSI))
	{
		const unsigned Pct = XSS.GetPctDone();
		if (Pct > 0)
			ProgressStep(Pct, 1000, "Working");

		const SeqInfo *Nuc = ORFSI->m_ORFNucSeq;
		const unsigned Lo = ORFSI->m_ORFNucLo;
		const unsigned Hi = ORFSI->m_ORFNucHi;
		const unsigned NucL = ORFSI->m_ORFNucLen;
		fprintf(fOut, ">%s|%+d:%u-%u(%u)\n", ORFSI->m_Label, ORFSI->m_ORFFrame, Lo + 1,
		  Hi + 1, NucL);
		if (opt_xlat)
			SeqToFasta(fOut, ORFSI->m_Seq, ORFSI->m_L, nullptr);
		else if (ORFSI->m_ORFFrame > 0)
			SeqToFasta(fOut, Nuc->m_Seq + Lo, 3*ORFSI->m_L, nullptr);
		else
		{
			if (Nuc != RCOf || Nuc->m_Index != RCIndex)
			{
				Nuc->GetRevComp(RC);
				RCOf = Nuc;
				RCIndex = Nuc->m_Index;
			}
			SeqToFasta(fOut, RC->m_Seq + (NucL - 1 - Hi), 3*ORFSI->m_L, nullptr);
		}
	}
	ProgressStep(999, 1000, "Working");

	ORFSI->Down();
	RC->Down();
	CloseStdioFile(fOut);
}
