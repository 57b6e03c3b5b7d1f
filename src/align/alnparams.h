#pragma once

// Scoring parameters of every aligner: the substitution matrix and affine gap
// penalties stored as negative scores (a penalty of 10 is -10.0), one open/extension
// pair for local alignment and twelve for global alignment: open and extension, for A
// (the query) and B (the target), for interior gaps and gaps at the left and right
// ends. A D column (A letter against a gap) pays the B family, an I column the A
// family. 1000.0 marks an unset penalty; -9e9 is a forbidden gap ("*").

#include <string>

struct HSP;

const float UNSET_PENALTY = 1000.0f;
const float FORBIDDEN_GAP = -9e9f;

class AlnParams
{
public:
	const char *Name = nullptr;
	float **SubstMx = nullptr;
	bool Nucleo = false;
	bool NucleoSet = false;
	float LocalOpen = UNSET_PENALTY;
	float LocalExt = UNSET_PENALTY;
	float OpenA = UNSET_PENALTY;
	float OpenB = UNSET_PENALTY;
	float ExtA = UNSET_PENALTY;
	float ExtB = UNSET_PENALTY;
	float OpenAL = UNSET_PENALTY;
	float OpenBL = UNSET_PENALTY;
	float OpenAR = UNSET_PENALTY;
	float OpenBR = UNSET_PENALTY;
	float ExtAL = UNSET_PENALTY;
	float ExtBL = UNSET_PENALTY;
	float ExtAR = UNSET_PENALTY;
	float ExtBR = UNSET_PENALTY;

public:
	void InitFromCmdLine(bool Nucleo);
	bool GetNucleo() const;
	float GetLocalOpen() const { return LocalOpen; }
	float GetLocalExt() const { return LocalExt; }
	float ScorePath(const unsigned char *A, const unsigned char *B, const char *Path) const;
	void InitHole(const AlnParams &AP, const HSP &Hole, unsigned LA, unsigned LB);
	bool IsUniform() const;
	bool IsSymmetric() const;

	void Init(float **SubstMx, float Open, float Ext);
	void InitEnds(float **SubstMx, float Open, float Ext, float EndOpen, float EndExt);
	void SetLocal(float Open, float Ext);
	void SetPenalties(const std::string &OpenStr, const std::string &ExtStr);
	const char *GetPenaltyCountStr() const;
	void LogMe() const;
};

// Speed settings of the seeded, banded and X-drop aligners.
class AlnHeuristics
{
public:
	unsigned Band = 0;
	unsigned HSPWordLength = 0;
	float SeedT = 0;
	float XDropG = 0;
	float XDropU = 0;
	float XDropUG = 0;
	unsigned MinHSPLength = 0;
	float XDropNW = 0;
	float MinHSPScore = 0;
	float MinHSPFractId = 0;
	// The least identity (--iddef) a hit must reach, from --id when it is given, else
	// -1. The seeded global alignment makes a path that falls short of it again by
	// full dynamic programming, so that it rejects no pair that full alignment accepts.
	float AcceptFractId = -1;
	// The identity definition (--iddef) of that test.
	unsigned AcceptIdDef = 0;

public:
	void InitFromCmdLine(const AlnParams &AP);
	void Reset();
};

// --w when given, else 8 for nucleotides and 5 for amino acids.
unsigned GetWordLength(bool Nucleo);
