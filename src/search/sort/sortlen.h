#pragma once

// Sorting FASTA files in memory: by length, longest first (--sort and each split of
// the external merge sort), or by the "size=" abundance of the labels (--sortsize).
// Sequences with equal keys keep their input order, so the output is the same on
// every platform.

#include <cstdint>
#include <string>
#include <vector>

#include "seq/alpha.h"

class SeqDB;
struct FastaLengthFilter;

void SortLenFile(const std::string &InputFileName, const std::string &OutputFileName);

// SortLenFile for one split of a larger file, as the external merge sort's plain way
// sorts it: the reader's messages name WholeFileName, the file the split was cut at
// byte Offset from, and the records that --minlen and --maxlen drop are counted in
// Filter, so that the caller warns once for the whole file. Returns the split's size.
uint64_t SortLenSplitFile(const std::string &SplitFileName, const std::string &OutputFileName,
  const std::string &WholeFileName, uint64_t Offset, FastaLengthFilter &Filter);

// A record of a buffer sorted by SortLenBuffer: Buf + Offset is its '>', followed by
// its label, one line end and its L letters.
struct LenRecord
{
	uint32_t Offset;
	uint32_t L;
};

// The fast form of SortLenSplitFile, straight from the split buffer: the records of
// Buf[0, Bytes) are those that the FASTA reader gives for a file of these bytes (same
// labels, letters, length filters, warnings and fatal errors, which name FileName and
// the split as its part from byte Offset on), parsed in place; the records that the
// length filters drop are counted in Filter, and Order receives the kept ones longest
// first, equal lengths in input order. Buf must have one writable byte past Bytes.
void SortLenBuffer(byte *Buf, unsigned Bytes, const std::string &FileName, uint64_t Offset,
  FastaLengthFilter &Filter, std::vector<LenRecord> &Order);

// Order of indexes by decreasing key, equal keys in index order.
void GetDecreasingOrder(const std::vector<unsigned> &Keys, std::vector<unsigned> &Order);
void GetLengthOrder(const SeqDB &DB, std::vector<unsigned> &Order);
