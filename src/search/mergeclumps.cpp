/*
 * Ends the run with an error whenever MergeClumps is invoked.
 */
#include "commands/commands.h"
#include "runtime/myutils.h"

void MergeClumps() { Die("MergeClumps not built"); }
