// Index sorts: the order array arranges the keys ascending or descending; every index
// appears once; NaN keys are ordered as the smallest value.

#include "runtime/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{

using Order = std::vector<unsigned>;

// Every overload in one table, each returning its order for the given keys.
struct UintSort
{
	const char *Name;
	bool Descending;
	// Wraps one overload and returns the order it produced, so every test can loop over all of
	// them.
	std::function<Order(const std::vector<unsigned> &)> Run;
};

// The vector-order overloads start from {7, 7, 7} to show that the order vector is resized to the
// key count and overwritten, including shrinking to empty for no keys.
const UintSort UINT_SORTS[] =
{
	{"array asc", false, [](const std::vector<unsigned> &k)
	  { Order o(k.size()); SortAscending(k.data(), unsigned(k.size()), o.data()); return o; }},
	{"array desc", true, [](const std::vector<unsigned> &k)
	  { Order o(k.size()); SortDescending(k.data(), unsigned(k.size()), o.data()); return o; }},
	{"vector keys, array order, asc", false, [](const std::vector<unsigned> &k)
	  { Order o(k.size()); SortAscending(k, unsigned(k.size()), o.data()); return o; }},
	{"vector keys, array order, desc", true, [](const std::vector<unsigned> &k)
	  { Order o(k.size()); SortDescending(k, unsigned(k.size()), o.data()); return o; }},
	{"array keys, vector order, desc", true, [](const std::vector<unsigned> &k)
	  { Order o = {7, 7, 7}; SortDescending(k.data(), unsigned(k.size()), o); return o; }},
	{"vector asc", false, [](const std::vector<unsigned> &k)
	  { Order o = {7, 7, 7}; SortAscending(k, o); return o; }},
	{"vector desc", true, [](const std::vector<unsigned> &k)
	  { Order o = {7, 7, 7}; SortDescending(k, o); return o; }},
};

struct FloatSort
{
	const char *Name;
	bool Descending;
	std::function<Order(const std::vector<float> &)> Run;
};

// Same table for float keys, which are checked through four overloads.
const FloatSort FLOAT_SORTS[] =
{
	{"array asc", false, [](const std::vector<float> &k)
	  { Order o(k.size()); SortAscending(k.data(), unsigned(k.size()), o.data()); return o; }},
	{"array desc", true, [](const std::vector<float> &k)
	  { Order o(k.size()); SortDescending(k.data(), unsigned(k.size()), o.data()); return o; }},
	{"vector asc", false, [](const std::vector<float> &k)
	  { Order o = {7, 7, 7}; SortAscending(k, o); return o; }},
	{"vector desc", true, [](const std::vector<float> &k)
	  { Order o = {7, 7, 7}; SortDescending(k, o); return o; }},
};

// Sorting a copy and comparing each slot to its index passes only when every index 0..n-1 appears
// exactly once; any duplicate or out-of-range index fails.
bool IsPermutation(const Order &o)
{
	Order Sorted = o;
	std::sort(Sorted.begin(), Sorted.end());
	for (unsigned i = 0; i < Sorted.size(); ++i)
		if (Sorted[i] != i)
			return false;
	return true;
}

// NaN counts as the smallest value.
template<class T> bool KeyLess(T a, T b)
{
	// Casting to double lets the same template serve unsigned keys. Two NaNs compare as equal,
	// because neither is less than the other.
	if (std::isnan(double(a)))
		return !std::isnan(double(b));
	if (std::isnan(double(b)))
		return false;
	return a < b;
}

// Compares each adjacent pair and fails only on a strict inversion, so tied keys may appear in any
// order.
template<class T> bool IsOrdered(const std::vector<T> &Keys, const Order &o, bool Descending)
{
	for (size_t i = 1; i < o.size(); ++i)
	{
		const T Prev = Keys[o[i-1]];
		const T Next = Keys[o[i]];
		if (Descending ? KeyLess(Prev, Next) : KeyLess(Next, Prev))
			return false;
	}
	return true;
}

TEST(SortTest, ThreeKeysExample)
{
	// Ascending gives index 2 (key 1), then 0 (key 5), then 1 (key 9); descending reverses this to
	// 1, 0, 2.
	const std::vector<unsigned> Keys = {5, 9, 1};
	for (const UintSort &s : UINT_SORTS)
		EXPECT_EQ(s.Run(Keys), s.Descending ? Order({1, 0, 2}) : Order({2, 0, 1})) << s.Name;
	const std::vector<float> FKeys = {5.0f, 9.0f, 1.0f};
	for (const FloatSort &s : FLOAT_SORTS)
		EXPECT_EQ(s.Run(FKeys), s.Descending ? Order({1, 0, 2}) : Order({2, 0, 1})) << s.Name;
}

TEST(SortTest, EmptyAndSingleKey)
{
	for (const UintSort &s : UINT_SORTS)
	{
		EXPECT_EQ(s.Run({}), Order()) << s.Name;
		EXPECT_EQ(s.Run({42}), Order({0})) << s.Name;
	}
	for (const FloatSort &s : FLOAT_SORTS)
	{
		EXPECT_EQ(s.Run({}), Order()) << s.Name;
		// A single NaN key must still yield the order {0}.
		EXPECT_EQ(s.Run({NAN}), Order({0})) << s.Name;
	}

	// N = 0 touches neither the keys nor the order.
	unsigned Untouched[2] = {11, 12};
	SortDescending((const float *) nullptr, 0, Untouched);
	SortAscending((const unsigned *) nullptr, 0, Untouched);
	EXPECT_EQ(Untouched[0], 11u);
	EXPECT_EQ(Untouched[1], 12u);
}

// The order among equal keys is not fixed, so only the permutation and the ordering are checked,
// not exact indices.
TEST(SortTest, EqualKeysGiveEachIndexOnce)
{
	const std::vector<float> FKeys = {2.5f, 1.0f, 2.5f, 2.5f, 1.0f};
	for (const FloatSort &s : FLOAT_SORTS)
	{
		const Order o = s.Run(FKeys);
		EXPECT_TRUE(IsPermutation(o)) << s.Name;
		EXPECT_TRUE(IsOrdered(FKeys, o, s.Descending)) << s.Name;
	}
	const std::vector<unsigned> Keys(40, 3);
	for (const UintSort &s : UINT_SORTS)
		EXPECT_TRUE(IsPermutation(s.Run(Keys))) << s.Name;
}

TEST(SortTest, NanKeysOrderAsSmallest)
{
	// Ascending puts the two NaNs in places 0 and 1, followed by indices 2, 0, 4 (-1, 3, 7).
	// Descending puts the NaNs last, in places 3 and 4.
	const std::vector<float> Keys = {3.0f, NAN, -1.0f, NAN, 7.0f};
	for (const FloatSort &s : FLOAT_SORTS)
	{
		const Order o = s.Run(Keys);
		ASSERT_TRUE(IsPermutation(o)) << s.Name;
		Order NanPlaces;
		for (unsigned i = 0; i < o.size(); ++i)
			if (std::isnan(Keys[o[i]]))
				NanPlaces.push_back(i);
		EXPECT_EQ(NanPlaces, s.Descending ? Order({3, 4}) : Order({0, 1})) << s.Name;
		Order Others;
		for (unsigned i : o)
			if (!std::isnan(Keys[i]))
				Others.push_back(i);
		EXPECT_EQ(Others, s.Descending ? Order({4, 0, 2}) : Order({2, 0, 4})) << s.Name;
	}
}

TEST(SortTest, LargeInputsWithManyTiesAndNans)
{
	// Large enough for the quicksort and heap-sort paths, with heavy ties; half the
	// float keys NaN in one round. An unsafe comparison would read outside the order.
	std::mt19937 Rng(12345);
	for (unsigned Round = 0; Round < 3; ++Round)
	{
		const unsigned N = 5000;
		std::vector<unsigned> Keys(N);
		std::vector<float> FKeys(N);
		for (unsigned i = 0; i < N; ++i)
		{
			// Round 0 draws from only four values, giving long runs of ties.
			Keys[i] = Rng() % (Round == 0 ? 4 : 1000);
			// Float keys are multiples of 1/8 from -12.5 to 12.375, all exact in float. In round 2
			// about half of them are NaN.
			FKeys[i] = (Round == 2 && Rng() % 2 == 0) ? NAN : float(int(Rng() % 200) - 100)/8.0f;
		}
		for (const UintSort &s : UINT_SORTS)
		{
			const Order o = s.Run(Keys);
			EXPECT_TRUE(IsPermutation(o)) << s.Name;
			EXPECT_TRUE(IsOrdered(Keys, o, s.Descending)) << s.Name;
		}
		for (const FloatSort &s : FLOAT_SORTS)
		{
			const Order o = s.Run(FKeys);
			EXPECT_TRUE(IsPermutation(o)) << s.Name;
			EXPECT_TRUE(IsOrdered(FKeys, o, s.Descending)) << s.Name;
		}
	}
}

TEST(SortTest, RangeFillsIdentity)
{
	unsigned a[4] = {9, 9, 9, 9};
	// The array form writes 0..n-1 into the first n slots and leaves the rest, so the fourth slot
	// keeps its 9.
	Range(a, 3);
	EXPECT_EQ(Order(a, a + 4), Order({0, 1, 2, 9}));
	Order v = {5, 5, 5, 5, 5};
	// The vector form resizes to n, shrinking from five entries here and to empty for 0.
	Range(v, 3);
	EXPECT_EQ(v, Order({0, 1, 2}));
	Range(v, 0);
	EXPECT_TRUE(v.empty());
}

} // namespace
