/*
 * Stops the run with a message; this command is unavailable.
 */
#include "commands/commands.h"
#include "runtime/myutils.h"

void Fastq2Fasta()
{
	Die("Command --fastq2fasta is not available in this version");
}
