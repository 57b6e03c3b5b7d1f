#include "commands/commands.h"
#include "runtime/myutils.h"

void PDB40Id()
{
	Die("Command --pdb40id is not available in this version");
}
