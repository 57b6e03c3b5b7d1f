#include "commands/commands.h"
#include "runtime/myutils.h"

void HyperVar()
{
	Die("Command --hypervar is not available in this version");
}
