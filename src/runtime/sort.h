#pragma once

// Index sorts: fill Order with 0..N-1 arranged so that the keys read through Order
// are ascending or descending. The sort is not stable: equal keys come in no defined
// order. Float keys that are NaN order as the smallest value.

#include <cstdint>
#include <vector>

void Range(unsigned *Order, unsigned N);
void Range(std::vector<unsigned> &Order, unsigned N);

void SortAscending(const unsigned *Keys, unsigned N, unsigned *Order);
void SortDescending(const unsigned *Keys, unsigned N, unsigned *Order);
void SortAscending(const float *Keys, unsigned N, unsigned *Order);
void SortDescending(const float *Keys, unsigned N, unsigned *Order);
void SortAscending(const std::vector<unsigned> &Keys, unsigned N, unsigned *Order);
void SortDescending(const std::vector<unsigned> &Keys, unsigned N, unsigned *Order);
void SortDescending(const unsigned *Keys, unsigned N, std::vector<unsigned> &Order);
void SortAscending(const std::vector<unsigned> &Keys, std::vector<unsigned> &Order);
void SortDescending(const std::vector<unsigned> &Keys, std::vector<unsigned> &Order);
void SortAscending(const std::vector<float> &Keys, std::vector<unsigned> &Order);
void SortDescending(const std::vector<float> &Keys, std::vector<unsigned> &Order);
