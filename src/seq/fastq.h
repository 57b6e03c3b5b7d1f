#pragma once

// One FASTQ record, read with recovery: a damaged record is skipped up to the next
// plausible one, with a limit of 100 skips counted by the caller.

#include <cstdio>
#include <string>

class FASTQRec
{
public:
	std::string Label;
	std::string Seq;
	std::string Qual;

public:
	bool FromFile(FILE *f, unsigned &LineNr, unsigned &SkipCount);
	void ToFile(FILE *f) const;
	void LogMe(bool Plus) const;
};

// Tests only: the once-per-run warnings are given again.
void ResetFastqWarningsForTest();
