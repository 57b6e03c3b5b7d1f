/*
 * Gives DerepFull a body that ignores its file and only reports through Die that it is not built.
 */
#include "search/derep.h"

#include "runtime/myutils.h"

void DerepFull(const std::string &FileName) { Die("DerepFull not built"); }
