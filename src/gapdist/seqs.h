// The sequences gapdist has loaded, shared by the loader and the pair loop.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The letters of each loaded record, in file order.
extern std::vector<std::string> SeqStrs;
// How many records are loaded (SeqStrs.size()).
extern int SeqNum;
// Room each aligned-row buffer needs: twice the longest record, at least 200.
extern size_t seq_max;

// Frees every sequence and the array itself; nothing is loaded afterwards.
void FreeSeqs();
