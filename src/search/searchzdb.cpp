/*
 * Each ZDB search entry point stops the run through Die with a "not built" message.
 */
#include "search/zdb.h"

#include "commands/commands.h"
#include "runtime/myutils.h"

void ZDB::Search(SeqData &Query) { Die("ZDB::Search not built"); }
void ZDB::SearchPair(SeqData &Query, SeqData &Target, unsigned QueryPos, unsigned TargetPos,
  float MinScore) { Die("ZDB::SearchPair not built"); }
void SearchZDB() { Die("SearchZDB not built"); }
