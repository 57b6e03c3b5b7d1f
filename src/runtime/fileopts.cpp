#include "runtime/fileopts.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/myutils.h"
#include "runtime/outputfiles.h"
#include "runtime/outputnames.h"

#define IN(n)  FileOpt{ #n, &opt_##n }
#define OUT(n) FileOpt{ #n, &opt_##n }

const std::vector<FileOpt> &GetInputFileOpts()
{
	static const std::vector<FileOpt> Opts =
	{
		IN(input), IN(in2), IN(query), IN(db), IN(wdb), IN(zdb), IN(cluster),
		IN(sort), IN(sortsize), IN(mergesort), IN(staralign), IN(sortpx), IN(px2clstr),
		IN(clstr2px), IN(px2fasta), IN(px2fastax), IN(lamell), IN(clump), IN(tandra),
		IN(tandrape1), IN(tandrape2), IN(computekl), IN(findorfs), IN(getseqs),
		IN(labels), IN(makewdb), IN(wdbinfo), IN(wdbstats), IN(allpairs),
		IN(fastq2fasta), IN(fastq2fastap), IN(segmask), IN(makezdb), IN(zdbinfo),
		IN(zdb2fasta), IN(realign_pairs), IN(pdb40), IN(pdb40id), IN(pairov),
		IN(hypervar), IN(primer1), IN(primer2), IN(primernorm), IN(primercut),
		IN(taxtreed), IN(taxtree), IN(ktax), IN(matrix), IN(probmx),
	};
	return Opts;
}

const std::vector<FileOpt> &GetOutputFileOpts()
{
	static const std::vector<FileOpt> Opts =
	{
		OUT(log), OUT(output), OUT(output1), OUT(output2), OUT(px), OUT(blastout),
		OUT(blast6out), OUT(fastapairs), OUT(userout), OUT(seedsout), OUT(consout),
		OUT(consalns), OUT(tandraout), OUT(tandraalns), OUT(chimeras),
		OUT(nonchimeras), OUT(pepairs), OUT(clumpout), OUT(hireout), OUT(nodes),
	};
	return Opts;
}

#undef IN
#undef OUT

namespace
{

// The inputs and outputs of this run, kept by CheckRunOutputs for the outputs named
// later.
std::vector<NamedFile> g_Inputs;
std::vector<NamedFile> g_Outputs;

// What a name writes to, for the same-file tests: a device (a terminal, /dev/null)
// is shared by design, and a pipe or FIFO is a file only where two outputs would mix
// their blocks in it.
enum class FileKind { Missing, Regular, Stream, Device };

FileKind GetFileKind(const std::string &Path, struct stat &st)
{
	if (stat(Path.c_str(), &st) != 0)
		return FileKind::Missing;
	if (S_ISREG(st.st_mode))
		return FileKind::Regular;
	if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
		return FileKind::Stream;
	return FileKind::Device;
}

// Whether writing A destroys or mixes with B: the same device and inode when both
// exist, else the same name once links and directories are resolved. Streams count
// only between two outputs (Streams); a run that reads a FIFO and writes another
// name of it is the user's plumbing.
bool SameFile(const std::string &A, const std::string &B, bool Streams)
{
	struct stat sa, sb;
	const FileKind ka = GetFileKind(A, sa);
	const FileKind kb = GetFileKind(B, sb);
	if (ka == FileKind::Device || kb == FileKind::Device)
		return false;
	if (!Streams && (ka == FileKind::Stream || kb == FileKind::Stream))
		return false;
	if (ka != FileKind::Missing && kb != FileKind::Missing)
		return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
	return A == B || CanonicalOutputName(A) == CanonicalOutputName(B);
}

void DieSameFile(const NamedFile &Out, const NamedFile &In)
{
	Die("%s and %s name the same file %s: the output would overwrite the input",
	  Out.OptText.c_str(), In.OptText.c_str(), Out.Path.c_str());
}

// The files that one prefix option makes may share a name by design (two --ids levels
// of one whole percentage write one --seeds file, the later last), so only outputs of
// two different options clash.
bool SameOutput(const NamedFile &A, const NamedFile &B)
{
	return A.OptText != B.OptText && SameFile(A.Path, B.Path, true);
}

void DieSameOutput(const NamedFile &A, const NamedFile &B)
{
	Die("%s and %s name the same file %s: one output would overwrite the other",
	  A.OptText.c_str(), B.OptText.c_str(), A.Path.c_str());
}

// 0 when files can be created in Dir, else the errno that creating one would meet.
int DirCreateErrno(const std::string &Dir)
{
	struct stat st;
	if (stat(Dir.c_str(), &st) != 0)
		return errno;
	if (!S_ISDIR(st.st_mode))
		return ENOTDIR;
	if (access(Dir.c_str(), W_OK | X_OK) != 0)
		return errno;
	return 0;
}

// A file that exists must be one the run may write (it is replaced, or written in
// place where its directory cannot take the temporary file); only a new one needs
// its directory (the link's target's, for a link).
void CheckCanCreate(const std::string &FileName)
{
	RefuseUnwritableOutput(FileName);
	struct stat st;
	if (stat(FileName.c_str(), &st) == 0)
		return;
	const int e = DirCreateErrno(GetPrefixDir(CanonicalOutputName(FileName)));
	if (e != 0)
		DieCannotCreate(FileName, e);
}

} // namespace

void CheckRunOutputs(const RunFiles &Extra)
{
	g_Inputs.clear();
	for (const std::string &Name : g_ArgFileNames)
		g_Inputs.push_back(NamedFile{"file:", Name});
	for (const FileOpt &Opt : GetInputFileOpts())
		if (!Opt.Value->empty())
			g_Inputs.push_back(NamedFile{std::string("--") + Opt.Name, *Opt.Value});
	g_Inputs.insert(g_Inputs.end(), Extra.Inputs.begin(), Extra.Inputs.end());

	g_Outputs.clear();
	for (const FileOpt &Opt : GetOutputFileOpts())
		if (!Opt.Value->empty())
			g_Outputs.push_back(NamedFile{std::string("--") + Opt.Name, *Opt.Value});
	g_Outputs.insert(g_Outputs.end(), Extra.Outputs.begin(), Extra.Outputs.end());

	for (const NamedFile &Out : g_Outputs)
		for (const NamedFile &In : g_Inputs)
			if (SameFile(Out.Path, In.Path, false))
				DieSameFile(Out, In);

	for (size_t i = 0; i < g_Outputs.size(); ++i)
		for (size_t j = i + 1; j < g_Outputs.size(); ++j)
			if (SameOutput(g_Outputs[i], g_Outputs[j]))
				DieSameOutput(g_Outputs[i], g_Outputs[j]);

	for (const NamedFile &Out : g_Outputs)
		CheckCanCreate(Out.Path);
}

void CheckLateOutput(const std::string &OptText, const std::string &Path)
{
	const NamedFile Out{OptText, Path};
	for (const NamedFile &In : g_Inputs)
		if (SameFile(Path, In.Path, false))
			DieSameFile(Out, In);
	for (const NamedFile &Other : g_Outputs)
		if (SameOutput(Out, Other))
			DieSameOutput(Out, Other);
}
