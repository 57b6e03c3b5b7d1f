#pragma once

// Which string options name files that a run reads and which name files that it
// writes, and the check, made before any output is created, that no output would
// overwrite an input or another output of the same run and that every output can be
// created.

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

// A file and what names it in messages ("--seeds", "--fastq2fastap list l.txt").
struct NamedFile
{
	std::string OptText;
	std::string Path;
};

// The files of the command that runs beyond those of the options above: files named
// inside an input, options that name a file for this command only, and the names
// that a prefix option gives.
struct RunFiles
{
	std::vector<NamedFile> Inputs;
	std::vector<NamedFile> Outputs;
};

// Ends the run, naming both and the file, when an output option or an output of
// Extra names the same file as an input option, an input of Extra or an argument
// file ("file:"), or as another output option or output of Extra (the log included):
// the same device and inode, or the same path once symlinks and directories are
// resolved. Devices (/dev/null, a terminal) are never refused; a pipe or FIFO only
// when two outputs name it. Then, in the form of the file writer, when an output
// cannot be created because its directory is missing, is no directory or cannot be
// written (for a prefix, Extra names its first file). The inputs and outputs are kept
// for the check below.
void CheckRunOutputs(const RunFiles &Extra);

// The same tests for an output whose name is known only during the run (a prefix and
// a number found from the input), made before it is created.
void CheckLateOutput(const std::string &OptText, const std::string &Path);
