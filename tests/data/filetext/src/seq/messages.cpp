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
	std::string Msg;
	StrPrintf(Msg, "Record %u has label %s", i, Label.c_str());
	Warning("%s", Msg.c_str()); // RAW
	Die("Bad record: %s", Msg.c_str()); // RAW
	Die("Bad record: %s", EchoText(Msg).c_str());
	std::string Shown;
	StrPrintf(Shown, "label %s", EchoText(Label).c_str());
	Die("%s", Shown.c_str());
	std::string Twice;
	StrPrintf(Twice, "(%s)", Msg.c_str());
	Die("%s", Twice.c_str()); // RAW
	std::string Rec;
	StrPrintf(Rec, ">%s\n", Label.c_str());
	fputs(Rec.c_str(), f);
	fputs(Line, stderr); // RAW
	fputs(Rec.c_str(), stderr); // RAW
	fputs(EchoText(Line).c_str(), stderr);
	fputs("Open Dist File Error\n", stderr);
	fwrite(Label.data(), 1, Label.size(), stderr); // RAW
	fputc(Row, stderr); // RAW
	::Die("Label %s", Label.c_str()); // RAW
	std::fprintf(stderr, "%s\n", Line); // RAW
	x.Die("Label %s", Label.c_str());
	const std::vector<std::string> Tokens, Values, Headers;
	Die("Bad index %s", Tokens[0].c_str()); // RAW
	Warning("Bad value %s", Values[1].c_str()); // RAW
	Die("Bad header %s", Headers.back().c_str()); // RAW
	Die("Bad header %s", EchoText(Headers[0]).c_str());
}

// The string built from a label above is another variable here.
void Other(unsigned i)
{
	std::string Msg;
	StrPrintf(Msg, "record %u", i);
	Die("%s", Msg.c_str());
}

namespace
{
struct Report
{
	std::string Msg;
	void Show(const std::string &Label)
	{
		StrPrintf(Msg, "label %s", Label.c_str());
		Die("%s", Msg.c_str()); // RAW
	}
};
}
