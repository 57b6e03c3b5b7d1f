#include "commands/commands.h"
#include "runtime/myutils.h"

void TandraPE()
{
	Die("Command --tandrape1 is not available in this version");
}
