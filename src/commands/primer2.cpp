#include "commands/commands.h"
#include "runtime/myutils.h"

void Primer2()
{
	Die("Command --primer2 is not available in this version");
}
