#pragma once

// The search and clustering driver: database search (--query) and greedy clustering
// (--cluster) of the sequences of one FASTA file, record by record.
//
// Clusters are numbered by their seeds: without --rev cluster k is seed k; with --rev
// cluster k owns seed 2k (as read) and seed 2k + 1 (its reverse complement). With a
// library (--db or --wdb while clustering) the library's sequences are the first
// clusters, and the clusters founded by queries follow them.

#include <cstdint>
#include <string>
#include <vector>

// One entry per cluster in cluster-index order: the cluster's abundance (the seed and
// every member; with --sizein the summed label sizes).
extern std::vector<uint64_t> g_ClusterSizes;
// One entry per cluster: the summed identities (fractions) of the members that joined.
extern std::vector<double> g_TotalClusterFractIds;
// One entry per cluster: the number of members that joined (the seed not counted).
extern std::vector<unsigned> g_ClusterMemberCounts;

class Ultra;
class SeqDB;
// The engine and the seed set of the run (null before it loads them).
extern Ultra *g_SearchUltra;
extern SeqDB *g_SearchDB;

struct SeqData;
// The --log_query line of one query: "Q>label", or for a reading frame
// "Q<frame>:<first nucleotide, 1-based>>label".
void LogQuery(const SeqData &Query);

// Runs the whole command on QueryFileName; Cluster selects clustering.
void Search(const std::string &QueryFileName, bool Cluster);

// The progress line of the driver at Pos per mille of the query file; at 999 the
// clustering result line also goes to the log.
void SearchProgress(unsigned Pos);

// The average identity of a cluster as the C and D records give it: the members'
// summed identity over their number, 0 without members.
double GetClusterAvgFractId(unsigned ClusterIndex);
