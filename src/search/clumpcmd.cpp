/*
 * Gives the clump command an entry point that only reports through Die that Clump is not built.
 */
#include "commands/commands.h"
#include "runtime/myutils.h"

void Clump() { Die("Clump not built"); }
