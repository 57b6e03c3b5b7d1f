/*
 * Stub for --pdb40 that does nothing but end the run with a message.
 */
#include "commands/commands.h"
#include "runtime/myutils.h"

void PDB40()
{
	Die("Command --pdb40 is not available in this version");
}
