#include <cstring>

#include "runtime/fileopts.h"
#include "runtime/myutils.h"
#include "search/levels/clumper.h"
#include "search/levels/hire.h"
#include "search/levels/hiretree.h"
#include "seq/seqdb.h"

// Ids in the level file are positions in --input; a set that differs would pair
// each label with another sequence's letters.
static void CheckInputMatches(const SeqDB &Input, const HireLevels &HL)
{
	const unsigned N = unsigned(HL.m_Labels.size());
	const unsigned InputCount = Input.GetSeqCount();
	const unsigned Common = (N < InputCount) ? N : InputCount;
	for (unsigned i = 0; i < Common; ++i)
	{
		if (Input.GetSeqLength(i) != HL.m_SeqLengths[i] ||
		  strcmp(Input.GetLabel(i), HL.m_Labels[i].c_str()) != 0)
			Die("--input %s does not match level file %s at sequence %u",
			  opt_input.c_str(), opt_clump.c_str(), i);
	}
	if (InputCount != N)
		Die("--input %s does not match level file %s at sequence %u",
		  opt_input.c_str(), opt_clump.c_str(), Common);
}

void GetClumpFastaFiles(RunFiles &Files)
{
	if (!opt_clumpfasta.empty())
		Files.Outputs.push_back(NamedFile{"--clumpfasta", GetClumpMasterFileName(opt_clumpfasta)});
}

// The clump count, and so the names of the clump files, is known only now; none of
// them may be an input or another output of the run, and none is written until all
// are checked.
void WriteClumpFiles(const Clumper &C, const SeqDB &Input)
{
	if (!opt_clumpfasta.empty())
	{
		std::vector<std::string> Names;
		C.GetClumpFastaNames(opt_clumpfasta, Names);
		for (const std::string &Name : Names)
			CheckLateOutput("--clumpfasta", Name);
	}
	if (!opt_clumpout.empty())
		C.WriteClumpOut(opt_clumpout);
	if (!opt_clumpfasta.empty())
		C.WriteClumpFasta(Input, opt_clumpfasta);
}

void Clump()
{
	if (opt_clump2fasta.empty())
		Die("Missing --clump2fasta");
	if (opt_clumpout.empty() && opt_clumpfasta.empty())
		Die("Must specify --clumpout and/or --clumpfasta");
	if (opt_input.empty())
		Die("Missing --input");
	// A limit of 0 would divide by zero when a cluster is cut.
	if (opt_maxclump == 0)
		Die("--maxclump must be at least 1");

	HireLevels HL;
	HL.ReadLevelFile(opt_clump);

	SeqDB Input;
	Input.FromFasta(opt_input);
	CheckInputMatches(Input, HL);

	HireTree T;
	T.FromHire(HL);
	Clumper C;
	C.Run(T, opt_maxclump);
	WriteClumpFiles(C, Input);
}
