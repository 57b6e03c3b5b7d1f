#pragma once

// Which string options name files that a run reads and which name files that it
// writes, and the check, made before any output is created, that no output would
// overwrite an input of the same run.

#include <string>
#include <vector>

struct FileOpt
{
	const char *Name;
	const std::string *Value;
};

// The options whose value is a file that some command reads, and those whose value is
// a file that some command creates. Options that name a prefix of several files are in
// neither.
const std::vector<FileOpt> &GetInputFileOpts();
const std::vector<FileOpt> &GetOutputFileOpts();

// Ends the run, naming both options and the file, when an output option names the
// same file as an input option or an argument file ("file:"): the same device and
// inode, or the same path. Outputs that exist and are not regular files (/dev/null, a
// pipe) are never refused.
void CheckOutputsAreNotInputs();
