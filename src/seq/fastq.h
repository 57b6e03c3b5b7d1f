#pragma once

// One FASTQ record, its writer and log dump, and what the FASTQ readers share: the
// limit of skipped records, the once-per-run warnings, the letters kept and the quality
// bytes allowed. The reader is FASTQReader (seq/fastqreader.h).

#include <cstdint>
#include <cstdio>
#include <string>

// More skipped records than this in one file end the run.
const unsigned FASTQ_MAX_SKIPS = 100;

class FASTQRec
{
public:
	std::string Label;
	std::string Seq;
	std::string Qual;

public:
	void ToFile(FILE *f) const;
	void LogMe(bool Plus) const;
};

// The three kinds of damage that the readers report once per run (across every file
// and reader).
enum FastqWarnKind
{
	FQW_Label,
	FQW_Plus,
	FQW_Length,
};

// True the first time it is asked for this kind in the run, false after.
bool FastqFirstWarning(FastqWarnKind Kind);

// The letters of a record as the FASTA readers take them: every byte of Seq[0, L) that
// is not a letter (a digit, a blank, '*', a gap, NUL) is dropped with the quality byte
// at its place, in place. Returns the length kept; FirstDropped is the first byte
// dropped, or -1. The readers give the FASTA readers' one warning of the run for it.
size_t DropFastqNonLetters(char *Seq, char *Qual, size_t L, int &FirstDropped);

// Index of the first quality byte outside '!' (33) to '~' (126), read unsigned; UINT_MAX
// when every byte is valid.
unsigned FindBadQualByte(const std::string &Qual);

// Tests only: the once-per-run warnings are given again.
void ResetFastqWarningsForTest();
