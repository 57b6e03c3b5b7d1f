#pragma once

// Sorting FASTA files in memory: by length, longest first (--sort and each split of
// the external merge sort), or by the "size=" abundance of the labels (--sortsize).
// Sequences with equal keys keep their input order, so the output is the same on
// every platform.

#include <string>
#include <vector>

class SeqDB;

void SortLenFile(const std::string &InputFileName, const std::string &OutputFileName);

// Order of indexes by decreasing key, equal keys in index order.
void GetDecreasingOrder(const std::vector<unsigned> &Keys, std::vector<unsigned> &Order);
void GetLengthOrder(const SeqDB &DB, std::vector<unsigned> &Order);
