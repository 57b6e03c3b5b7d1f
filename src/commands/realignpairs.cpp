/*
 * Ends the run with an error whenever --realign_pairs is invoked.
 */
#include "commands/commands.h"
#include "runtime/myutils.h"

void RealignPairs()
{
	Die("Command --realign_pairs is not available in this version");
}
