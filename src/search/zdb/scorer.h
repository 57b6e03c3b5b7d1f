#pragma once

// Measures one held hit of the threaded index search: raw score, bit score, E-value
// and identity. One scorer per worker; it holds at most one hit, with one counted
// reference, and is empty between measurements.

class AlignResult;
class AlnParams;
class EStats;

class Scorer
{
public:
	const AlnParams *m_AP = nullptr;
	const EStats *m_ES = nullptr;
	AlignResult *m_AR = nullptr;

public:
	Scorer(const AlnParams *AP, const EStats *ES);
	~Scorer();
	Scorer(const Scorer &) = delete;
	Scorer &operator=(const Scorer &) = delete;

	// Holds AR (null: holds nothing); the hit held before is released, and returns to
	// its pool when that was its last reference.
	void SetAR(AlignResult *AR);
	void ClearAR();

	// Local hits only: a global path has no scorer here, and asking ends the run.
	float GetRawScore() const;
	float GetBitScore() const;
	// The float maximum (not computed) for a global hit.
	float GetEvalue() const;
	// By the --iddef definition and its shape filters, as every identity that a
	// command accepts on: a fraction 0 to 1.
	float GetFractId() const;
};
