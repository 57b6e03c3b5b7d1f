/*
 * Sorts FASTA records by decreasing length for --sort and SortLenFile. The file is loaded into a
 * SeqDB, GetLengthOrder copies its lengths and ranks them with the stable GetDecreasingOrder, and
 * WriteInOrder writes the records in that rank order, equal lengths keeping input order.
 */
#include "search/sortlen.h"

#include <algorithm>

#include "runtime/myutils.h"
#include "seq/seqdb.h"

void GetDecreasingOrder(const std::vector<unsigned> &Keys, std::vector<unsigned> &Order)
{
	// stable_sort keeps equal keys in the order Range gives them, so keys 5,9,5 give order 1,0,2.
	Range(Order, unsigned(Keys.size()));
	const unsigned *K = Keys.data();
	std::stable_sort(Order.begin(), Order.end(),
	  [K](unsigned i, unsigned j) { return K[i] > K[j]; });
}

void GetLengthOrder(const SeqDB &DB, std::vector<unsigned> &Order)
{
	const unsigned N = DB.GetSeqCount();
	std::vector<unsigned> Lengths(DB.m_SeqLengths, DB.m_SeqLengths + N);
	GetDecreasingOrder(Lengths, Order);
}

static void WriteInOrder(const SeqDB &DB, const std::vector<unsigned> &Order,
  const std::string &OutputFileName, const char *StepMsg)
{
	FILE *f = CreateStdioFile(OutputFileName);
	const unsigned N = unsigned(Order.size());
	for (unsigned k = 0; k < N; ++k)
	{
		ProgressStep(k, N, StepMsg, OutputFileName.c_str());
		DB.SeqToFasta(f, Order[k], true);
	}
	CloseStdioFile(f);
}

void SortLen()
{
	if (opt_sort.empty())
		Die("Missing --sort");
	if (opt_output.empty())
		Die("Missing --output");

	SeqDB DB;
	DB.FromFasta(opt_sort);
	Progress("Sorting by length\n");
	std::vector<unsigned> Order;
	GetLengthOrder(DB, Order);

	// An empty input has no length to report.
	const unsigned N = unsigned(Order.size());
	if (N > 0)
	{
		const unsigned Max = DB.GetSeqLength(Order[0]);
		// Order is longest first, so Order[0] is the longest and Order[N-1] the shortest; N/2
		// picks the upper median, e.g. rank 2 of 4.
		const unsigned Median = DB.GetSeqLength(Order[N/2]);
		const unsigned Min = DB.GetSeqLength(Order[N-1]);
		ProgressLog("Length min %u, median %u, max %u\n", Min, Median, Max);
	}

	WriteInOrder(DB, Order, opt_output, "Writing output");
	Progress("Write done, closing file and exiting\n");
}

void SortLenFile(const std::string &InputFileName, const std::string &OutputFileName)
{
	SeqDB DB;
	DB.FromFasta(InputFileName);
	Progress("Sorting %s\n", InputFileName.c_str());
	std::vector<unsigned> Order;
	GetLengthOrder(DB, Order);
	WriteInOrder(DB, Order, OutputFileName, "Writing %s");
}
