/*
 * Each PX conversion command here only calls Die, saying that it is not built.
 */
#include "commands/commands.h"
#include "runtime/myutils.h"

void SortPX() { Die("SortPX not built"); }
void PX2Clstr() { Die("PX2Clstr not built"); }
void Clstr2PX() { Die("Clstr2PX not built"); }
void PX2Fasta() { Die("PX2Fasta not built"); }
void PX2FastaX() { Die("PX2FastaX not built"); }
