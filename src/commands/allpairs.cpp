/*
 * Stops the run with a message; this command is unavailable.
 */
#include "commands/commands.h"
#include "runtime/myutils.h"

void AllPairs()
{
	Die("Command --allpairs is not available in this version");
}
