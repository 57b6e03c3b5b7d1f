/*
 * Provides index sorts: SortOrder fills Order with 0 to N-1, then std::sort arranges those indices
 * by comparing the keys they point to. The vector overloads size Order to the number of keys
 * before sorting, while the pointer overloads expect room for N entries. For example, Keys {5, 2,
 * 9} ascending gives Order {1, 0, 2}.
 */
#include "runtime/sort.h"

#include <algorithm>
#include <cmath>

// NaN orders as the smallest value, so a NaN key can never break the strict weak
// ordering that the sort relies on.
static inline bool FloatLess(float a, float b)
{
	// Two NaN keys compare as equal, since neither is less than the other.
	if (std::isnan(a))
		return !std::isnan(b);
	if (std::isnan(b))
		return false;
	return a < b;
}

void Range(unsigned *Order, unsigned N)
{
	for (unsigned i = 0; i < N; ++i)
		Order[i] = i;
}

void Range(std::vector<unsigned> &Order, unsigned N)
{
	// Clears first, so any earlier contents of Order are discarded.
	Order.clear();
	Order.reserve(N);
	for (unsigned i = 0; i < N; ++i)
		Order.push_back(i);
}

template<class Less> static void SortOrder(unsigned *Order, unsigned N, Less L)
{
	Range(Order, N);
	std::sort(Order, Order + N, L);
}

void SortAscending(const unsigned *Keys, unsigned N, unsigned *Order)
{
	SortOrder(Order, N, [Keys](unsigned i, unsigned j) { return Keys[i] < Keys[j]; });
}

void SortDescending(const unsigned *Keys, unsigned N, unsigned *Order)
{
	SortOrder(Order, N, [Keys](unsigned i, unsigned j) { return Keys[i] > Keys[j]; });
}

void SortAscending(const float *Keys, unsigned N, unsigned *Order)
{
	SortOrder(Order, N, [Keys](unsigned i, unsigned j) { return FloatLess(Keys[i], Keys[j]); });
}

void SortDescending(const float *Keys, unsigned N, unsigned *Order)
{
	// The arguments are swapped, not negated, so descending order puts NaN last.
	SortOrder(Order, N, [Keys](unsigned i, unsigned j) { return FloatLess(Keys[j], Keys[i]); });
}

// Only the first N keys are read, so N must not exceed Keys.size().
void SortAscending(const std::vector<unsigned> &Keys, unsigned N, unsigned *Order)
{
	SortAscending(Keys.data(), N, Order);
}

void SortDescending(const std::vector<unsigned> &Keys, unsigned N, unsigned *Order)
{
	SortDescending(Keys.data(), N, Order);
}

void SortDescending(const unsigned *Keys, unsigned N, std::vector<unsigned> &Order)
{
	Order.resize(N);
	SortDescending(Keys, N, Order.data());
}

void SortAscending(const std::vector<unsigned> &Keys, std::vector<unsigned> &Order)
{
	Order.resize(Keys.size());
	SortAscending(Keys.data(), unsigned(Keys.size()), Order.data());
}

void SortDescending(const std::vector<unsigned> &Keys, std::vector<unsigned> &Order)
{
	Order.resize(Keys.size());
	SortDescending(Keys.data(), unsigned(Keys.size()), Order.data());
}

void SortAscending(const std::vector<float> &Keys, std::vector<unsigned> &Order)
{
	Order.resize(Keys.size());
	SortAscending(Keys.data(), unsigned(Keys.size()), Order.data());
}

void SortDescending(const std::vector<float> &Keys, std::vector<unsigned> &Order)
{
	Order.resize(Keys.size());
	SortDescending(Keys.data(), unsigned(Keys.size()), Order.data());
}
