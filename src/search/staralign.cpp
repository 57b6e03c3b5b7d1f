/*
 * Provides StarAlign, which only ends the run with an error.
 */
#include "commands/commands.h"
#include "runtime/myutils.h"

void StarAlign() { Die("StarAlign not built"); }
