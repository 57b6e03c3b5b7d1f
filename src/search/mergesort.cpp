/*
 * Ends the run with an error whenever MergeSort is invoked.
 */
#include "commands/commands.h"
#include "runtime/myutils.h"

void MergeSort() { Die("MergeSort not built"); }
