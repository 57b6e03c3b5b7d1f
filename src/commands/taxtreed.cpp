/*
 * Ends the run with an error whenever --taxtreed is invoked.
 */
#include "commands/commands.h"
#include "runtime/myutils.h"

void TaxTreeD()
{
	Die("Command --taxtreed is not available in this version");
}
