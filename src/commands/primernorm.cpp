#include "commands/commands.h"
#include "runtime/myutils.h"

void PrimerNorm()
{
	Die("Command --primernorm is not available in this version");
}
