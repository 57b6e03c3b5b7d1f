#pragma once

// UPGMA: a rooted binary tree from the lower triangle of a distance matrix, by joining
// the two nearest clusters until one is left, with one of four linkage rules for the
// distance of a joined cluster to the others. Each cluster keeps its nearest neighbour
// so that a join scans the live clusters once. Leaves are nodes 0 to N - 1, join k
// makes node N + k, and the root is 2N - 2.

#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

template<class T> class Mx;

enum
{
	LINKAGE_Avg = 0,
	LINKAGE_Min = 1,
	LINKAGE_Max = 2,
	LINKAGE_Biased = 3,
};

class UPGMA
{
public:
	unsigned m_LeafCount = UINT_MAX;
	unsigned m_JoinIndex = UINT_MAX;

	// Caller's arrays, not owned. d(a, b), a > b, is at a(a - 1)/2 + b; a run
	// overwrites entries in place.
	float *m_Dist = nullptr;
	const char *const *m_Labels = nullptr;

	// Per cluster.
	float *m_MinDist = nullptr;
	unsigned *m_NrNb = nullptr;
	unsigned *m_ClusterNode = nullptr;

	// Per join.
	unsigned *m_JoinLefts = nullptr;
	unsigned *m_JoinRights = nullptr;
	float *m_Heights = nullptr;
	float *m_LeftLengths = nullptr;
	float *m_RightLengths = nullptr;

	unsigned m_Linkage = 0;
	float m_BiasWeight = 0.0f;

	// Live clusters in increasing index order.
	unsigned *m_Live = nullptr;
	unsigned m_LiveCount = 0;

public:
	UPGMA() {}
	~UPGMA() { Free(); }
	UPGMA(const UPGMA &) = delete;
	UPGMA &operator=(const UPGMA &) = delete;

	// A distance array for N leaves from myalloc (id upgma), freed with myfree; large
	// ones are laid on huge pages where the system allows, which speeds up the
	// column walks of Run. Any array of N(N - 1)/2 floats will do for Init.
	static float *AllocDistArray(unsigned N);
	void Init(float *Dist, const char *const *Labels, unsigned N);
	void SetBiasWeight(float w);
	float Link(float d1, float d2) const;
	void Run(unsigned Linkage);

	static uint64_t TriIndex(unsigned a, unsigned b)
	{
		return uint64_t(a)*(a - 1)/2 + b;
	}
	float GetDist(unsigned i, unsigned j) const
	{
		return i > j ? m_Dist[TriIndex(i, j)] : m_Dist[TriIndex(j, i)];
	}
	unsigned GetRootNodeIndex() const { return 2*m_LeafCount - 2; }
	const char *GetLeafLabel(unsigned Leaf) const;

	void ToFile(const std::string &FileName) const;
	void ToNewick(FILE *f, unsigned NodeIndex, float Length) const;
	void GetDistMx(Mx<float> &D) const;
	void GetTreeDistMx(Mx<float> &D) const;

	void LogMe() const;
	void LogTree() const;
	void LogDistMx(const Mx<float> &D) const;

private:
	// Every leaf its own live cluster, no join made yet.
	void ResetClusters();
	void Free();
	void CheckDists() const;
	void Join();
	float GetNodeHeight(unsigned Node) const;
};

void UPGMATest();
