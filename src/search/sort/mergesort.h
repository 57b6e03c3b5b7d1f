#pragma once

// The external merge sort by length (--mergesort): the input is cut at record starts
// into splits of at most --split megabytes (a split of a record longer than that holds
// it whole), each split is sorted by length into a temporary file, and the sorted
// splits are merged into the output, longest first. Equal lengths keep their input
// order, as --sort keeps them. Messages about records name the input, not a split.
//
// Temporary files are created exclusively in --tmpdir: a file of that name that is
// already there (another run's, a user's) is refused and left alone. They are removed
// once used up, and after any fatal error of the run.

#include <cstdint>
#include <string>

// --tmpdir "/" Stem "." the run's tag "." SplitIndex ".tmp".
void GetSplitFileName(unsigned SplitIndex, const char *Stem, std::string &FileName);

// Length of the split that Buf[0..Bytes) gives: the bytes before its last record
// start (a '>' at the start of a line) after the first byte; 0 when there is none.
// SearchedBack is how many bytes were searched back from the end.
unsigned FindSplitCut(const unsigned char *Buf, unsigned Bytes, unsigned &SearchedBack);

// How each split is sorted. InMemory, the normal way: straight from the split buffer
// (SortLenBuffer), written sorted. ViaFile, the plain way that the fast one is tested
// against: written raw, then read back and sorted by SortLenSplitFile. Both give the
// same output, refuse the same temporary files and fail with the same messages.
enum class SplitSort { InMemory, ViaFile };

// The whole sort with a split buffer of SplitBytes (at least 1); MergeSort checks the
// options and calls this.
void MergeSortFile(const std::string &InputFileName, const std::string &OutputFileName,
  uint64_t SplitBytes, SplitSort How = SplitSort::InMemory);

// Tests only: the smallest buffer of a merge reader (normally 64 KiB), so that small
// files have records across buffer refills and records longer than the buffer.
void SetMergeReaderMinBytesForTest(unsigned Bytes);
