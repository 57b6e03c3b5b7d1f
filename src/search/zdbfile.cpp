/*
 * Masks a query sequence's letters into one scratch buffer kept for the whole run; every other
 * entry point here stops the run through Die, and MaskSeqData forwards to MaskQueryData.
 */
#include "search/zdb.h"

#include "commands/commands.h"
#include "runtime/myutils.h"
#include "seq/seqsource.h"

namespace
{

// The one scratch buffer of MaskQueryData; grows only.
byte *g_MaskBuffer = nullptr;
unsigned g_MaskBufferBytes = 0;

} // namespace

// Repoints SD.Seq at the shared buffer, so each call overwrites the letters that an earlier call's
// SeqData points to.
void MaskQueryData(SeqData &SD, unsigned Type)
{
	if (g_MaskBuffer == 0 || SD.L > g_MaskBufferBytes)
	{
		myfree(g_MaskBuffer);
		// The 4096 spare bytes let slightly longer sequences reuse the buffer: after L = 1000 it
		// holds 5096 bytes.
		const uint64_t Bytes = uint64_t(SD.L) + 4096;
		asserta(Bytes < UINT_MAX);
		g_MaskBuffer = myalloc<byte>(size_t(Bytes), ALLOC_zdb);
		g_MaskBufferBytes = unsigned(Bytes);
	}
	MaskSeq(SD.Seq, SD.L, MaskType(Type), g_MaskBuffer);
	SD.Seq = g_MaskBuffer;
}

void ZDB::FromFile(const std::string &FileName) { Die("ZDB::FromFile not built"); }
void ZDB::SplitToFile(FILE *f) { Die("ZDB::SplitToFile not built"); }
void ZDB::SplitFromFile(FILE *f, unsigned SplitIndex) { Die("ZDB::SplitFromFile not built"); }
void ZDB::ToFasta(const std::string &FileName) const { Die("ZDB::ToFasta not built"); }
void ZDB::SplitToFasta(FILE *f) const { Die("ZDB::SplitToFasta not built"); }
void MaskSeqData(SeqData &SD, unsigned MaskType) { MaskQueryData(SD, MaskType); }
void MakeZDB() { Die("MakeZDB not built"); }
void ZDBInfo() { Die("ZDBInfo not built"); }
void ZDB2Fasta() { Die("ZDB2Fasta not built"); }
