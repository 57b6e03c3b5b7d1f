/*
 * Stub command: running --pairov only ends the run with a message.
 */
#include "commands/commands.h"
#include "runtime/myutils.h"

void PairOv()
{
	Die("Command --pairov is not available in this version");
}
