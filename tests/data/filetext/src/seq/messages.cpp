// Message calls for tests/filetext_test.py: the lines marked RAW show file text
// unescaped, the others do not.

#include <cinttypes>
#include <cstdio>

void Messages(const SeqDB &DB, const std::string &Label, const std::string &FileName,
  unsigned i, FILE *f, const char *Line, char Row, const char *CPath, const std::string &OutPath)
{
	Die("Label '%s' of %s", EchoText(Label).c_str(), FileName.c_str());
	Die("Record %u of %s has label '%s'",
	  i, FileName.c_str(),
	  Label.c_str()); // RAW
	Warning("Bad row %c in %s", Row, FileName.c_str()); // RAW
	Warning("Bad row %s in %s", EchoText(&Row, 1).c_str(), FileName.c_str());
	ProgressStep(i, 100, "Reading %s, %u seqs", FileName.c_str(), i);
	ProgressStep(i, 100, "Reading >%s", DB.GetLabel(i)); // RAW
	Die("Record %" PRIu64 " >%s", uint64_t(i), DB.GetLabel(i)); // RAW
	Die("%.*s: %s", int(i), FileName.c_str(), Line); // RAW
	Die("%u labels, %u lines", DB.m_LabelCount, i);
	fprintf(stderr, "Skipped %s\n", Line); // RAW
	fprintf(f, "%s\t%s\n", Label.c_str(), Line);
	Log("Q>%s\n", Label.c_str());
	Die(Label.c_str()); // RAW
	Die("Label %s", i > 0 ? Label.c_str() : ""); // RAW
	Die("Labels of %s and %s", FileName.c_str(), "Label.c_str()");
	Die("Invalid path %s", CPath); // RAW
	Die("Cannot create %s", OutPath.c_str());
	// Die("In a comment: %s", Label.c_str());
	DB.Log("Q>%s\n", Label.c_str());
}
