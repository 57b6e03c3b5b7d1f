#include "runtime/fileopts.h"

#include <sys/stat.h>

#include "runtime/myutils.h"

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

struct NamedFile
{
	std::string OptText;
	std::string Path;
};

std::string CanonicalOrSame(const std::string &Path)
{
	char *p = realpath(Path.c_str(), nullptr);
	if (p == nullptr)
		return Path;
	std::string s = p;
	free(p);
	return s;
}

bool SameFile(const std::string &Out, const std::string &In)
{
	struct stat so, si;
	const bool OutExists = (stat(Out.c_str(), &so) == 0);
	// Writing to a device or a pipe destroys no file.
	if (OutExists && !S_ISREG(so.st_mode))
		return false;
	const bool InExists = (stat(In.c_str(), &si) == 0);
	if (OutExists && InExists)
		return so.st_dev == si.st_dev && so.st_ino == si.st_ino;
	return Out == In || CanonicalOrSame(Out) == CanonicalOrSame(In);
}

} // namespace

void CheckOutputsAreNotInputs()
{
	std::vector<NamedFile> Inputs;
	for (const std::string &Name : g_ArgFileNames)
		Inputs.push_back(NamedFile{"file:", Name});
	for (const FileOpt &Opt : GetInputFileOpts())
		if (!Opt.Value->empty())
			Inputs.push_back(NamedFile{std::string("--") + Opt.Name, *Opt.Value});

	for (const FileOpt &Opt : GetOutputFileOpts())
	{
		const std::string &Out = *Opt.Value;
		if (Out.empty())
			continue;
		for (const NamedFile &In : Inputs)
			if (SameFile(Out, In.Path))
				Die("--%s and %s name the same file %s: the output would overwrite the input",
				  Opt.Name, In.OptText.c_str(), Out.c_str());
	}
}
