#pragma once

// One run of vexor: parse the command line, answer the immediate requests, apply the
// consistency rules, run the first command that is set and write the end-of-run lines.
int VexorMain(int argc, char **argv);

void WriteBanner();
void ApplyCmdLineRules();
void RunCommandChain();
// The files of the command that will run beyond those of its options (RunFiles).
struct RunFiles;
void GetCommandFiles(RunFiles &Files);

// The command options in the order they are tested.
unsigned GetCommandCount();
const char *GetCommandName(unsigned i);
