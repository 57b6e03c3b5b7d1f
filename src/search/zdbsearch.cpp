/*
 * Defines ZDBSearch, which ends the run through Die.
 */
#include "commands/commands.h"
#include "runtime/myutils.h"

void ZDBSearch() { Die("ZDBSearch not built"); }
