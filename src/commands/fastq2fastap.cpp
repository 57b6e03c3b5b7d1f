/*
 * Stops the run with a message; this command is unavailable.
 */
#include "commands/commands.h"
#include "runtime/myutils.h"

void Fastq2FastaP()
{
	Die("Command --fastq2fastap is not available in this version");
}
