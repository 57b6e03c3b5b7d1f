#pragma once

// The multi-level clustering result and its text file, the level file. Sequences are
// numbered by their position in the input set; level 0 clusters every sequence, level
// k + 1 clusters the seeds of level k at a lower identity, so the clusters nest.

#include <cstdio>
#include <string>
#include <vector>

struct HireLevel
{
	unsigned LevelIndex = 0;
	double FractId = 0;
	// Parallel vectors: SeedIds[i] is the seed that MemberIds[i] joined, a seed
	// holding its own id.
	std::vector<unsigned> MemberIds;
	std::vector<unsigned> SeedIds;
};

class HireLevels
{
public:
	std::vector<std::string> m_Labels;
	std::vector<unsigned> m_SeqLengths;
	std::vector<HireLevel> m_Levels;

	// Reader state.
	std::string m_FileName;
	FILE *m_f = nullptr;
	std::string m_Line;
	unsigned m_LineNr = 0;
	std::vector<std::string> m_Fields;

public:
	HireLevels() = default;
	HireLevels(const HireLevels &) = delete;
	HireLevels &operator=(const HireLevels &) = delete;
	~HireLevels();

	unsigned GetLevelCount() const { return unsigned(m_Levels.size()); }
	const HireLevel &GetLevel(unsigned LevelIndex) const;

	static void GetLevelSeeds(const std::vector<unsigned> &MemberIds,
	  const std::vector<unsigned> &SeedIds, std::vector<unsigned> &Seeds);
	static void CheckSeedIds(const std::vector<unsigned> &MemberIds,
	  const std::vector<unsigned> &SeedIds);

	void WriteLevelFile(const std::string &FileName) const;
	// Reads the file named by --clump.
	void ReadLevelFile();
	void ReadLevelFile(const std::string &FileName);
	void ReadLevel(unsigned LevelIndex);
	// Refuses a result whose levels do not nest over exactly the labelled sequences,
	// so that the tree built from it holds each sequence once.
	void Validate(const std::string &Name) const;

private:
	void ReadLine();
	void ReadFields(unsigned n);
	void ReadLabelLine(unsigned i);
	unsigned GetUnsignedField(unsigned i) const;
	double GetFloatField(unsigned i) const;
	unsigned ParseUnsigned(const std::string &s) const;
};
