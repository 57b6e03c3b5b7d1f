#pragma once

// Cuts the level tree into clumps of at most --maxclump sequences: small sibling
// subtrees are packed greedily in child order, a subtree is split only when it is
// larger than the limit, and an oversized level-0 cluster is cut into near-equal
// consecutive pieces. Each clump's master is its first longest sequence.

#include <string>
#include <vector>

class HireTree;
class SeqDB;
struct RunFiles;

// The clump FASTA file names: Prefix followed directly by "master" or "clump.%u".
std::string GetClumpMasterFileName(const std::string &Prefix);
std::string GetClumpFileName(const std::string &Prefix, unsigned ClumpIndex);

class Clumper
{
public:
	std::vector<std::vector<unsigned>> m_Clumps;
	const HireTree *m_T = nullptr;
	std::vector<unsigned> m_MasterIds;
	std::vector<unsigned> m_MasterLengths;
	unsigned m_MaxClump = 0;

public:
	// MaxClump is --maxclump for the commands.
	void Run(const HireTree &T, unsigned MaxClump);
	unsigned GetClumpCount() const { return unsigned(m_Clumps.size()); }
	void WriteClumpOut(const std::string &FileName) const;
	void WriteClumpFasta(const SeqDB &Input, const std::string &Prefix) const;
	// Every name that WriteClumpFasta creates, the master file first.
	void GetClumpFastaNames(const std::string &Prefix, std::vector<std::string> &Names) const;
	void LogClumps() const;

private:
	void PackSubtree(unsigned NodeIndex, unsigned Size);
	void CutLevel0(unsigned NodeIndex);
	void SetMasters();
};

// For --clump and --lamell: writes --clumpout and --clumpfasta when given, once every
// clump file name is checked against the run's inputs.
void WriteClumpFiles(const Clumper &C, const SeqDB &Input);

// The clump master file that --clumpfasta will create, for the check of outputs
// against inputs (shared by --clump and --lamell).
void GetClumpFastaFiles(RunFiles &Files);
