#include "commands/commands.h"
#include "runtime/myutils.h"

void Primer1()
{
	Die("Command --primer1 is not available in this version");
}
