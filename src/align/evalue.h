#pragma once

// Karlin-Altschul statistics: raw scores to bit scores and E-values, and the raw score
// a hit needs to reach a given E-value. Two forms: EStats, one per worker of the
// threaded search, and the program-wide set used by the single-threaded commands.
//
// A database size of 0 or less is refused when the statistics are set up. A query of
// length 0 cannot hold a hit: its E-value is EVALUE_NO_HIT (FLT_MAX, the "not
// computed" value of the hit records, which every --evalue test rejects) and the
// minimum score it needs is SCORE_NO_HIT (FLT_MAX, which no score reaches).

#include <cfloat>

const float EVALUE_NO_HIT = FLT_MAX;
const float SCORE_NO_HIT = FLT_MAX;

class EStats
{
public:
	float m_GappedLambda = 0;
	float m_UngappedLambda = 0;
	float m_GappedK = 0;
	float m_UngappedK = 0;
	float m_MaxEvalue = 0;
	float m_DBSize = 0;
	float m_LogGappedK = 0;
	float m_LogUngappedK = 0;

public:
	EStats(bool Nucleo, float DBSize, float MaxEvalue);
	~EStats() {}

	float GetBitScore(float Score, bool Gapped) const;
	float GetEvalue(float Score, unsigned QueryLength, bool Gapped) const;
	float BitsToEvalue(float Bits, unsigned QueryLength) const;
	float GetMinUngappedScore(unsigned QueryLength) const;
};

// Program-wide statistics; the --ka_ options override the alphabet's defaults and
// --ka_dbsize the database size.
void InitEvalue(double DBLength, bool Nucleo);
void SetEvalueParams(double GappedLambda, double UngappedLambda, double GappedK,
  double UngappedK, double DBLength);
void SetEvalueParamsNucleo(double DBLength);
void SetEvalueParamsAmino(double DBLength);
double GetDBLength();
void SetDBLength(double DBLength);

double GetBitScoreGapped(double Score);
double GetBitScoreUngapped(double Score);
double GetEvalueGapped(double Score, unsigned QueryLength);
double GetEvalueUngapped(double Score, unsigned QueryLength);
double BitsToEvalueGlobal(double Bits, unsigned QueryLength);
double GetMinScoreUngapped(double Evalue, unsigned QueryLength);
double GetMinScoreGapped(double Evalue, unsigned QueryLength);
double GetMinScoreUngappedSpace(double Evalue, unsigned SearchSpace);
double GetMinScoreGappedSpace(double Evalue, unsigned SearchSpace);
void LogEvalueParams();

// Lambda, K and relative entropy H (nats) of integer scores Low..High with
// probabilities Prob[s - Low]. Returns 1 on success; 0 after a message on standard
// error when the scores cannot give a positive lambda.
int KarlinAltschul(int Low, int High, const double *Prob, double &Lambda, double &K,
  double &H);

// The largest score magnitude --computekl accepts: the score distribution of the K
// series is an array over the score range.
const int KA_MAX_SCORE = 10000;
