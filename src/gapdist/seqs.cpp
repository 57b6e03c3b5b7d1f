#include "seqs.h"

std::vector<std::string> SeqStrs;
int SeqNum = 0;
size_t seq_max = 200;

void FreeSeqs()
{
    // swap, not clear: clear would keep the array's block.
    std::vector<std::string>().swap(SeqStrs);
    SeqNum = 0;
}
