#pragma once

// Random trees and plain recursive walks that the tree, Newick and UPGMA tests use as
// references for the explicit-stack walks.

#include <cfloat>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "commands/trees/tree.h"

namespace vxtest
{

// A random binary tree of LeafCount leaves "L0", "L1", ... built by joins of random
// pairs; lengths are multiples of 1/8 (exact in binary), one in five missing.
inline void MakeRandomTree(std::mt19937 &Rng, unsigned LeafCount, Tree &T)
{
	std::vector<std::string> Names;
	for (unsigned i = 0; i < LeafCount; ++i)
		Names.push_back("L" + std::to_string(i));
	T.InitLeaves(Names);
	std::vector<unsigned> Free;
	for (unsigned i = 0; i < LeafCount; ++i)
		Free.push_back(i);
	auto RandLength = [&]() -> double
	{
		if (Rng() % 5 == 0)
			return FLT_MAX;
		return double(Rng() % 80)/8.0;
	};
	while (Free.size() > 1)
	{
		const size_t a = Rng() % Free.size();
		const unsigned Left = Free[a];
		Free.erase(Free.begin() + long(a));
		const size_t b = Rng() % Free.size();
		const unsigned Right = Free[b];
		Free.erase(Free.begin() + long(b));
		const double LL = RandLength();
		const double RL = RandLength();
		Free.push_back(T.Join(Left, LL, Right, RL, ""));
	}
}

inline void RefPostOrder(const Tree &T, unsigned Node, std::vector<unsigned> &Order)
{
	if (!T.IsLeaf(Node))
	{
		RefPostOrder(T, T.m_Lefts[Node], Order);
		RefPostOrder(T, T.m_Rights[Node], Order);
	}
	Order.push_back(Node);
}

inline void RefInOrder(const Tree &T, unsigned Node, std::vector<unsigned> &Order)
{
	if (T.IsLeaf(Node))
	{
		Order.push_back(Node);
		return;
	}
	RefInOrder(T, T.m_Lefts[Node], Order);
	Order.push_back(Node);
	RefInOrder(T, T.m_Rights[Node], Order);
}

inline void RefDepthsAndDists(const Tree &T, unsigned Node, unsigned Depth, double Dist,
  std::vector<unsigned> &Depths, std::vector<double> &Dists)
{
	Depths[Node] = Depth;
	Dists[Node] = Dist;
	if (T.IsLeaf(Node))
		return;
	for (unsigned Kid : { T.m_Lefts[Node], T.m_Rights[Node] })
	{
		const double Len = T.m_Lengths[Kid];
		const double KidDist = (Len == FLT_MAX || Dist == FLT_MAX) ? FLT_MAX : Dist + Len;
		RefDepthsAndDists(T, Kid, Depth + 1, KidDist, Depths, Dists);
	}
}

// The parent by scanning, first node in index order.
inline unsigned RefParent(const Tree &T, unsigned Node)
{
	for (unsigned i = 0; i < T.GetNodeCount(); ++i)
		if (T.m_Lefts[i] == Node || T.m_Rights[i] == Node)
			return i;
	return UINT_MAX;
}

} // namespace vxtest
