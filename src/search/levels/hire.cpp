/*
 * Stores, writes, reads back and checks the levels of a multi-level clustering. WriteLevelFile
 * emits a TAB text form, and ReadLevelFile parses it line by line. Only the reader uses the
 * members m_f, m_Line, m_LineNr and m_Fields. ReadLevelFile ends by calling Validate, so a loaded
 * result nests. GetLevelSeeds and CheckSeedIds are static, so the builder and the tree also use
 * them on freshly computed levels.
 */
#include "search/levels/hire.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "runtime/myutils.h"

// A finished read sets m_f back to null, so only a read left unfinished is closed here.
HireLevels::~HireLevels()
{
	if (m_f != nullptr)
	{
		fclose(m_f);
		m_f = nullptr;
	}
}

const HireLevel &HireLevels::GetLevel(unsigned LevelIndex) const
{
	asserta(LevelIndex < unsigned(m_Levels.size()));
	return m_Levels[LevelIndex];
}

// Collects, in member order, the members that are their own seed. Example: members {0,1,2,3} with
// seeds {0,0,2,0} give {0,2}. Empty input dies.
void HireLevels::GetLevelSeeds(const std::vector<unsigned> &MemberIds,
  const std::vector<unsigned> &SeedIds, std::vector<unsigned> &Seeds)
{
	Seeds.clear();
	const unsigned N = unsigned(MemberIds.size());
	asserta(unsigned(SeedIds.size()) == N);
	asserta(unsigned(SeedIds.size()) > 0);
	for (unsigned i = 0; i < N; ++i)
		if (SeedIds[i] == MemberIds[i])
			Seeds.push_back(MemberIds[i]);
}

// Dies unless every seed id is itself a member marked as its own seed. Sorting those self-seeds
// allows one binary search per entry, so the check costs N log N.
void HireLevels::CheckSeedIds(const std::vector<unsigned> &MemberIds,
  const std::vector<unsigned> &SeedIds)
{
	const unsigned N = unsigned(MemberIds.size());
	asserta(unsigned(SeedIds.size()) == N);
	std::vector<unsigned> Selfs;
	for (unsigned i = 0; i < N; ++i)
		if (SeedIds[i] == MemberIds[i])
			Selfs.push_back(MemberIds[i]);
	std::sort(Selfs.begin(), Selfs.end());
	for (unsigned i = 0; i < N; ++i)
		if (!std::binary_search(Selfs.begin(), Selfs.end(), SeedIds[i]))
			Die("SeedId %u missing self-match", SeedIds[i]);
}

// Format: the level count, then the sequence count, then one 'id TAB length TAB label' line per
// sequence. Each level follows as a 'LEVEL k N pct' header and N 'k TAB member TAB seed' lines,
// with '*' for a seed. The percentage is written to one decimal, so 0.975 reads back exactly but
// 0.9733 reads back as 0.973.
void HireLevels::WriteLevelFile(const std::string &FileName) const
{
	const unsigned LevelCount = GetLevelCount();
	const unsigned SeqCount = unsigned(m_Labels.size());
	asserta(unsigned(m_SeqLengths.size()) == SeqCount);
	FILE *f = CreateStdioFile(FileName);
	fprintf(f, "%u\n", LevelCount);
	fprintf(f, "%u\n", SeqCount);
	for (unsigned i = 0; i < SeqCount; ++i)
		fprintf(f, "%u\t%u\t%s\n", i, m_SeqLengths[i], m_Labels[i].c_str());
	for (unsigned k = 0; k < LevelCount; ++k)
	{
		const HireLevel &Level = m_Levels[k];
		const unsigned N = unsigned(Level.MemberIds.size());
		asserta(unsigned(Level.SeedIds.size()) == N);
		fprintf(f, "LEVEL\t%u\t%u\t%.1f\n", k, N, Level.FractId*100.0);
		for (unsigned i = 0; i < N; ++i)
		{
			const unsigned MemberId = Level.MemberIds[i];
			const unsigned SeedId = Level.SeedIds[i];
			if (SeedId == MemberId)
				fprintf(f, "%u\t%u\t*\n", k, MemberId);
			else
				fprintf(f, "%u\t%u\t%u\n", k, MemberId, SeedId);
		}
	}
	CloseStdioFile(f);
}

void HireLevels::ReadLine()
{
	if (!ReadLineStdioFile(m_f, m_Line))
		Die("Unexpected end-of-file");
	++m_LineNr;
}

// Splits on white space, so a line whose field count is not n dies. Labels, which may hold blanks,
// go through ReadLabelLine instead.
void HireLevels::ReadFields(unsigned n)
{
	ReadLine();
	Split(m_Line, m_Fields, 0);
	if (unsigned(m_Fields.size()) != n)
		Die("Expected %u fields, got: '%s'", n, EchoText(m_Line).c_str());
}

// The writer puts id, length and label between the first two TABs, so the label is
// the whole rest of the line, blanks and all; only a line without two TABs falls back
// to the white-space split.
void HireLevels::ReadLabelLine(unsigned i)
{
	ReadLine();
	const size_t Tab1 = m_Line.find('\t');
	const size_t Tab2 = (Tab1 == std::string::npos) ? std::string::npos : m_Line.find('\t', Tab1 + 1);
	if (Tab2 == std::string::npos)
	{
		Split(m_Line, m_Fields, 0);
		if (unsigned(m_Fields.size()) != 3)
			Die("Expected %u fields, got: '%s'", 3u, EchoText(m_Line).c_str());
	}
	else
	{
		m_Fields.clear();
		m_Fields.push_back(m_Line.substr(0, Tab1));
		m_Fields.push_back(m_Line.substr(Tab1 + 1, Tab2 - Tab1 - 1));
		m_Fields.push_back(m_Line.substr(Tab2 + 1));
	}
	// Label lines must be numbered 0, 1, 2 and so on in order, so an id is always its line
	// position.
	if (GetUnsignedField(0) != i)
		Die("Expected label %u, got: '%s'", i, EchoText(m_Line).c_str());
}

unsigned HireLevels::ParseUnsigned(const std::string &s) const
{
	// strtoul would take a sign or leading blanks; only plain digits are a number.
	bool Ok = !s.empty() && s.size() <= 10;
	uint64_t Value = 0;
	for (char c : s)
	{
		if (c < '0' || c > '9')
		{
			Ok = false;
			break;
		}
		Value = Value*10 + unsigned(c - '0');
	}
	// Ten digits can reach 9999999999, which is beyond 32 bits, so the range is checked in 64
	// bits.
	if (!Ok || Value > 0xffffffffull)
		Die("Level file %s line %u: '%s' is not an unsigned 32-bit number: '%s'",
		  m_FileName.c_str(), m_LineNr, EchoText(s).c_str(), EchoText(m_Line).c_str());
	return unsigned(Value);
}

unsigned HireLevels::GetUnsignedField(unsigned i) const
{
	asserta(i < unsigned(m_Fields.size()));
	return ParseUnsigned(m_Fields[i]);
}

double HireLevels::GetFloatField(unsigned i) const
{
	asserta(i < unsigned(m_Fields.size()));
	const std::string &s = m_Fields[i];
	char *End = nullptr;
	errno = 0;
	// strtod must consume the whole field: an empty field, '97.5x', an overflow, inf and nan all
	// die.
	const double Value = s.empty() ? 0.0 : strtod(s.c_str(), &End);
	if (s.empty() || End != s.c_str() + s.size() || errno != 0 || !std::isfinite(Value))
		Die("Level file %s line %u: '%s' is not a finite number: '%s'",
		  m_FileName.c_str(), m_LineNr, EchoText(s).c_str(), EchoText(m_Line).c_str());
	return Value;
}

void HireLevels::ReadLevelFile()
{
	ReadLevelFile(opt_clump);
}

void HireLevels::ReadLevelFile(const std::string &FileName)
{
	m_FileName = FileName;
	m_LineNr = 0;
	m_f = OpenStdioFile(FileName);

	// Each count line is parsed as one whole field, so blanks around the number make it die.
	ReadLine();
	m_Fields.assign(1, m_Line);
	const unsigned LevelCount = GetUnsignedField(0);
	ReadLine();
	m_Fields.assign(1, m_Line);
	const unsigned LabelCount = GetUnsignedField(0);
	Progress("%u levels, %u labels\n", LevelCount, LabelCount);

	// The counts are outside input: nothing is sized from them, so a false count ends
	// at the end of the file rather than in an allocation.
	for (unsigned i = 0; i < LabelCount; ++i)
	{
		ReadLabelLine(i);
		m_SeqLengths.push_back(GetUnsignedField(1));
		m_Labels.push_back(m_Fields[2]);
	}
	for (unsigned k = 0; k < LevelCount; ++k)
		ReadLevel(k);

	CloseStdioFile(m_f);
	m_f = nullptr;
	Validate(FileName);
}

void HireLevels::ReadLevel(unsigned LevelIndex)
{
	m_Levels.emplace_back();
	const unsigned k = LevelIndex;
	{
		HireLevel &Level = m_Levels.back();
		Level.LevelIndex = k;
	}
	ReadFields(4);
	if (m_Fields[0] != "LEVEL")
		Die("Expected LEVEL, got: '%s'", EchoText(m_Line).c_str());
	if (GetUnsignedField(1) != k)
		Die("Expected %u'th LEVEL, got: '%s'", k, EchoText(m_Line).c_str());
	const unsigned M = GetUnsignedField(2);
	// The file holds a percentage; it is stored as a fraction, as BuildLevels sets it.
	m_Levels.back().FractId = GetFloatField(3)/100.0;
	for (unsigned j = 0; j < M; ++j)
	{
		ProgressStep(j, M, "Read level %u", k);
		ReadFields(3);
		if (GetUnsignedField(0) != k)
			Die("Expected level %u, got: '%s'", k, EchoText(m_Line).c_str());
		const unsigned MemberId = GetUnsignedField(1);
		// '*' is the writer's mark for a member that is its own seed.
		const unsigned SeedId = (m_Fields[2] == "*") ? MemberId : GetUnsignedField(2);
		HireLevel &Level = m_Levels.back();
		Level.MemberIds.push_back(MemberId);
		Level.SeedIds.push_back(SeedId);
	}
}

void HireLevels::Validate(const std::string &Name) const
{
	const char *FN = Name.c_str();
	const unsigned LevelCount = GetLevelCount();
	const unsigned N = unsigned(m_Labels.size());
	if (LevelCount == 0)
		Die("Level file %s has no levels", FN);
	if (N == 0)
		Die("Level file %s has no labels", FN);
	asserta(unsigned(m_SeqLengths.size()) == N);

	// LastSeen[id] holds the last level that listed id. It is never reset: each level compares it
	// with its own k, which catches duplicates within the level and tells which ids the level
	// holds.
	std::vector<unsigned> LastSeen(N, UINT_MAX);
	std::vector<unsigned> PrevSeeds;
	for (unsigned k = 0; k < LevelCount; ++k)
	{
		const HireLevel &Level = m_Levels[k];
		const unsigned M = unsigned(Level.MemberIds.size());
		asserta(unsigned(Level.SeedIds.size()) == M);
		if (M == 0)
			Die("Level file %s, level %u has no members", FN, k);
		for (unsigned i = 0; i < M; ++i)
		{
			const unsigned Ids[2] = { Level.MemberIds[i], Level.SeedIds[i] };
			for (unsigned Id : Ids)
				if (Id >= N)
					Die("Level file %s, level %u: id %u is not below the sequence count %u",
					  FN, k, Id, N);
			const unsigned MemberId = Level.MemberIds[i];
			if (LastSeen[MemberId] == k)
				Die("Level file %s, level %u: member %u appears twice", FN, k, MemberId);
			LastSeen[MemberId] = k;
		}
		if (k == 0)
		{
			// Level 0's members are distinct and in range, and every id from 0 to N-1 must be
			// among them, so level 0 lists each sequence exactly once.
			for (unsigned Id = 0; Id < N; ++Id)
				if (LastSeen[Id] != 0)
					Die("Level file %s, level 0: sequence %u is not a member", FN, Id);
		}
		else
		{
			// Members are distinct, so equal counts and each seed present means the
			// members are exactly the seeds.
			for (unsigned SeedId : PrevSeeds)
				if (LastSeen[SeedId] != k)
					Die("Level file %s, level %u: seed %u of level %u is not a member",
					  FN, k, SeedId, k - 1);
			// Unequal counts with every seed present mean there are extra members; this pass finds
			// one so it can be named.
			if (M != unsigned(PrevSeeds.size()))
			{
				std::vector<bool> IsPrevSeed(N, false);
				for (unsigned SeedId : PrevSeeds)
					IsPrevSeed[SeedId] = true;
				for (unsigned MemberId : Level.MemberIds)
					if (!IsPrevSeed[MemberId])
						Die("Level file %s, level %u: member %u is not a seed of level %u",
						  FN, k, MemberId, k - 1);
			}
		}
		// This level's seeds become the members expected at the next level. Example: level 0 seeds
		// {0,2,4} require level 1 to list exactly 0, 2 and 4.
		CheckSeedIds(Level.MemberIds, Level.SeedIds);
		GetLevelSeeds(Level.MemberIds, Level.SeedIds, PrevSeeds);
	}
}
