/*
 * Writes the --sortsize FASTA records to --output by decreasing "size=" abundance, equal sizes in
 * input order, skipping sizes below a non-zero --minsize. Kept and Sizes grow side by side, so a
 * rank from GetDecreasingOrder indexes Sizes and Kept maps it back to the record.
 */
#include <vector>

#include "runtime/myutils.h"
#include "search/sort/sortlen.h"
#include "seq/seqdb.h"

void SortSize()
{
	if (opt_sortsize.empty() || opt_output.empty())
		Die("Missing filename");

	SeqDB DB;
	DB.FromFasta(opt_sortsize);
	const unsigned SeqCount = DB.GetSeqCount();
	if (SeqCount == 0)
	{
		// An empty input still leaves an empty output file.
		CloseStdioFile(CreateStdioFile(opt_output));
		return;
	}

	Progress("Getting sizes\n");
	std::vector<unsigned> Kept;
	std::vector<unsigned> Sizes;
	for (unsigned i = 0; i < SeqCount; ++i)
	{
		// No default: a label without "size=" ends the run.
		const unsigned Size = GetSizeFromLabel(DB.GetLabel(i), UINT_MAX);
		if (opt_minsize != 0 && Size < opt_minsize)
			continue;
		Kept.push_back(i);
		Sizes.push_back(Size);
	}

	const unsigned N = unsigned(Kept.size());
	Progress("Sorting %u sequences\n", N);
	std::vector<unsigned> Order;
	GetDecreasingOrder(Sizes, Order);

	FILE *f = CreateStdioFile(opt_output);
	for (unsigned k = 0; k < N; ++k)
	{
		ProgressStep(k, N, "Writing %s", opt_output.c_str());
		DB.SeqToFasta(f, Kept[Order[k]], true);
	}
	CloseStdioFile(f);
}
