#pragma once

// What the two FASTA readers (SFasta and FASTASeqSource) share, so that they give the
// same records for the same file: which bytes of a sequence line are letters, the
// label rule, and the one warning for the first byte of the run that a reader drops.

#include <cstddef>
#include <string>

#include "seq/alpha.h"

// A letter is an ASCII alphabetic byte (A-Z, a-z); every other byte of a sequence line
// is a line end, a gap, or a byte the readers drop.
inline bool IsFastaLetter(byte c) { return byte((c | 0x20) - 'a') < 26; }

// White space of the C locale: blank, TAB, LF, VT, FF, CR.
inline bool IsFastaSpace(byte c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Number of leading bytes of p[0, n) that are letters. The fast form looks at 32 bytes
// a step where the processor has AVX2, else sixteen (SSE2), else it is the plain form;
// the plain form is the reference the others are tested against.
size_t FastaLetterRun(const byte *p, size_t n);
size_t FastaLetterRunPlain(const byte *p, size_t n);
// Only on x86-64 (VEXOR_X86_KERNELS).
size_t FastaLetterRunSse2(const byte *p, size_t n);
// Only where FastaHaveAvx2().
size_t FastaLetterRunAvx2(const byte *p, size_t n);
bool FastaHaveAvx2();

// The label rule: with --trunclabels the label ends at its first white-space byte,
// otherwise every TAB becomes a blank. Rewrites Label[0, n) in place and returns the
// length the label keeps.
size_t ApplyFastaLabelRule(byte *Label, size_t n);

// Every reader, FASTA and FASTQ, ends a label at its first zero byte: a label is C text
// everywhere after the reader, so the rest could be neither kept nor written without a
// raw zero byte in an output. Returns the length kept of Label[0, n). The first label
// cut in each file of the run gives a warning naming the file; Format is "FASTA" or
// "FASTQ".
size_t CutLabelAtZeroByte(const byte *Label, size_t n, const char *Format,
  const std::string &FileName);
// The label of a FASTA record as every FASTA reader keeps it: the label rule, then the
// cut at a zero byte. Rewrites Label[0, n) in place and returns the length kept.
size_t KeepFastaLabel(byte *Label, size_t n, const std::string &FileName);

// Called for each byte of a sequence line that a reader drops. Only the first such
// byte of the whole run, over every reader and every kind, gives a warning.
void WarnDroppedFastaByte(const std::string &FileName, const char *Label, byte c);
// The same for the FASTQ readers, which drop the same bytes (and the quality byte of
// each); the warning names the record by its label line as read ('@' and all).
void WarnDroppedFastqByte(const std::string &FileName, const std::string &LabelLine, byte c);

// The letters of one record's sequence lines, from p up to the next record start (a '>'
// that starts a line; p is at a line start) or End, moved down to Out (Out <= p): line
// ends dropped, gaps kept when AllowGaps, every other byte dropped. p ends at the
// next record start or End; returns the end of the letters written. FirstDropped is the
// first byte dropped, or -1.
byte *PackFastaLetters(const byte *&p, const byte *End, byte *Out, bool AllowGaps,
  int &FirstDropped);

// The --minlen and --maxlen filters of the readers, with the counts of one file for
// its warnings.
struct FastaLengthFilter
{
	unsigned TooShortCount = 0;
	unsigned ShortestLength = 0;
	unsigned TooLongCount = 0;
	unsigned LongestLength = 0;

	// Whether a record of L letters passes --minlen and --maxlen (counts nothing).
	static bool InRange(unsigned L);
	// Whether a record of L letters is kept; counts it when it is not.
	bool Keep(unsigned L);
	// The warnings of the file, once it has been read to its end.
	void WarnDiscarded(const std::string &FileName) const;
};
