/*
 * Stops the run with a message; this command is unavailable.
 */
#include "commands/commands.h"
#include "runtime/myutils.h"

void GetSeqs()
{
	Die("Command --getseqs is not available in this version");
}
