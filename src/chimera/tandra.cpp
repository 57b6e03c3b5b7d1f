#include "commands/commands.h"
#include "runtime/myutils.h"

void Tandra()
{
	Die("Command --tandra is not available in this version");
}
