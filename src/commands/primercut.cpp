#include "commands/commands.h"
#include "runtime/myutils.h"

void PrimerCut()
{
	Die("Command --primercut is not available in this version");
}
