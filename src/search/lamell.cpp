/*
 * Entry point for the Lamell command; it only ends the run saying it is not built.
 */
#include "commands/commands.h"
#include "runtime/myutils.h"

void Lamell() { Die("Lamell not built"); }
