#include <cinttypes>
#include <climits>
#include <cstring>
#include <string>

#include "commands/reads/readpairs.h"
#include "runtime/blockout.h"
#include "runtime/myutils.h"
#include "seq/sfasta.h"

namespace
{

// The shortest exact overlap that merges a pair.
const unsigned MIN_OVERLAP = 32;

bool HasUpperN(const byte *Seq, unsigned L)
{
	return L > 0 && memchr(Seq, 'N', L) != nullptr;
}

} // namespace

unsigned FindPairOverlapPlain(const byte *R1, unsigned L1, const byte *R2, unsigned L2)
{
	for (unsigned i = 0; i == 0 || uint64_t(i) + MIN_OVERLAP <= L1; ++i)
	{
		// Offset 0 is always tried, but an empty R1 has no letter there to compare.
		if (i >= L1 || L2 == 0)
			break;
		if (R1[i] != R2[0])
			continue;
		unsigned k = 0;
		while (i + k < L1 && k < L2 && R1[i + k] == R2[k])
			++k;
		if (k >= MIN_OVERLAP && i + k == L1)
			return i;
	}
	return UINT_MAX;
}

// A run that reaches the end of R1 from offset i is L1 - i letters long and needs that
// many letters of R2, so only offsets with MIN_OVERLAP <= L1 - i <= L2 can merge, and
// at each of them the run is one whole comparison.
unsigned FindPairOverlap(const byte *R1, unsigned L1, const byte *R2, unsigned L2)
{
	if (L1 < MIN_OVERLAP || L2 < MIN_OVERLAP)
		return UINT_MAX;
	const unsigned First = (L1 > L2) ? L1 - L2 : 0;
	const unsigned Last = L1 - MIN_OVERLAP;
	const byte First2 = R2[0];
	for (unsigned i = First; i <= Last; ++i)
	{
		const byte *p = (const byte *) memchr(R1 + i, First2, Last - i + 1);
		if (p == nullptr)
			return UINT_MAX;
		i = unsigned(p - R1);
		if (memcmp(R1 + i, R2, L1 - i) == 0)
			return i;
	}
	return UINT_MAX;
}

void PairOv()
{
	const std::string &InputFileName = opt_pairov;
	const std::string &OutputFileName = opt_output;
	if (InputFileName.empty() || OutputFileName.empty())
		Die("Missing input or output");

	// Mates are read unfiltered and the length rules applied to the pair: a filter on
	// single records would shift every later mate into the wrong pair.
	const unsigned MinLen = opt_minlen;
	const unsigned MaxLen = opt_maxlen;
	opt_minlen = 0;
	opt_maxlen = 0;

	SFasta SF;
	SF.Open(InputFileName);
	FILE *fOut = CreateStdioFile(OutputFileName);

	SeqData SD1;
	SeqData SD2;
	uint64_t PairCount = 0;
	uint64_t MatchCount = 0;
	uint64_t LengthDropped = 0;
	uint64_t Unpaired = 0;
	BlockOut Out(fOut);
	for (;;)
	{
		if (PairCount%1024 == 0)
			ProgressStep(SF.GetPctDoneX10(), 1000, "Processing %" PRIu64 "/%" PRIu64 " matches (%.1f%%)",
			  MatchCount, PairCount, GetPct(double(MatchCount), double(PairCount)));
		if (!SF.GetNextSeqDataCopy(SD1))
			break;
		if (!SF.GetNextSeqDataCopy(SD2))
		{
			Unpaired = 1;
			Warning("Odd number of input sequences, record %" PRIu64 " (%s) of %s has no mate",
			  2*PairCount + 1, EchoText(SD1.Label).c_str(), InputFileName.c_str());
			break;
		}
		++PairCount;

		if (!PairLabelsMatch(SD1.Label, SD2.Label))
		{
			Log("Label1 '%s'\n", EchoText(SD1.Label).c_str());
			Log("Label2 '%s'\n", EchoText(SD2.Label).c_str());
			Die("Label match: records %" PRIu64 " and %" PRIu64 " of %s are not mates, '%s' and '%s'",
			  2*PairCount - 1, 2*PairCount, InputFileName.c_str(), EchoText(SD1.Label).c_str(),
			  EchoText(SD2.Label).c_str());
		}

		const unsigned L1 = SD1.L;
		const unsigned L2 = SD2.L;
		if (L1 < MinLen || L2 < MinLen || (MaxLen != 0 && (L1 > MaxLen || L2 > MaxLen)))
		{
			++LengthDropped;
			continue;
		}
		if (L2 < MIN_OVERLAP || HasUpperN(SD1.Seq, L1) || HasUpperN(SD2.Seq, L2))
			continue;

		byte *R2 = SD2.SeqBuffer;
		RevCompInPlace(R2, L2);
		const unsigned Offset = FindPairOverlap(SD1.Seq, L1, R2, L2);
		if (Offset == UINT_MAX)
			continue;
		const unsigned k = L1 - Offset;
		Out.Put('>');
		Out.Append(SD1.Label, strlen(SD1.Label));
		Out.Put('\n');
		Out.Append(SD1.Seq, L1);
		Out.Append(R2 + k, L2 - k);
		Out.Put('\n');
		++MatchCount;
	}
	Out.Flush();

	ProgressStep(999, 1000, "Processing %" PRIu64 "/%" PRIu64 " matches (%.1f%%)",
	  MatchCount, PairCount, GetPct(double(MatchCount), double(PairCount)));
	Log("%" PRIu64 "/%" PRIu64 " matches (%.1f%%)", MatchCount, PairCount,
	  GetPct(double(MatchCount), double(PairCount)));
	Log("\n");
	if (LengthDropped > 0)
		ProgressLog("%" PRIu64 " pairs dropped, a mate outside --minlen %u, --maxlen %u\n",
		  LengthDropped, MinLen, MaxLen);
	if (Unpaired > 0)
		ProgressLog("%" PRIu64 " record not paired\n", Unpaired);
	CloseStdioFile(fOut);
	opt_minlen = MinLen;
	opt_maxlen = MaxLen;
}
