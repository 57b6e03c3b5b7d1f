#include "search/zdb.h"

#include "commands/commands.h"
#include "runtime/myutils.h"

void ZDB::FromFile(const std::string &FileName) { Die("ZDB::FromFile not built"); }
void ZDB::SplitToFile(FILE *f) { Die("ZDB::SplitToFile not built"); }
void ZDB::SplitFromFile(FILE *f, unsigned SplitIndex) { Die("ZDB::SplitFromFile not built"); }
void ZDB::ToFasta(const std::string &FileName) const { Die("ZDB::ToFasta not built"); }
void ZDB::SplitToFasta(FILE *f) const { Die("ZDB::SplitToFasta not built"); }
void MaskQueryData(SeqData &SD, unsigned MaskType) { Die("MaskQueryData not built"); }
void MaskSeqData(SeqData &SD, unsigned MaskType) { MaskQueryData(SD, MaskType); }
void MakeZDB() { Die("MakeZDB not built"); }
void ZDBInfo() { Die("ZDBInfo not built"); }
void ZDB2Fasta() { Die("ZDB2Fasta not built"); }
