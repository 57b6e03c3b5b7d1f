#pragma once

// Consensus sequences of clusters.
//
// Profile consensus (--consout, with --consalns for the consensus aligned to its
// seed): while clustering, each seed keeps a profile along its own positions: per
// position the summed abundance (";size=", 1 when absent) of each letter and of gaps
// among the seed and the members aligned to it, and the number of members with an
// insertion before it. At the end of the run each profile gives one consensus. Counts
// are 16 bits: a cluster stops absorbing members once its total abundance would pass
// CONS_MAX_PROFILE_SIZE, and every counter saturates rather than wraps.
//
// Star consensus: the consensus of one cluster of a star alignment (rows laid out
// along the seed, as --staralign reads them).
//
// Main thread only; the state has no lock.

#include <cstdint>
#include <cstdio>
#include <string>

struct AlnData;
class SeqDB;

const unsigned CONS_MAX_PROFILE_SIZE = 32766;

// Run-wide profile state; g_ConsSeedDB is null while consensus is off.
extern SeqDB *g_ConsSeedDB;
extern unsigned g_ProfileCount;
// Total abundance of each cluster (seed index).
extern unsigned *g_ProfileSizes;

// With --consout: refuses --maxaccepts other than 1, creates --consout (and
// --consalns), takes the seed set and its alphabet. Nothing without --consout.
void ConsInit(SeqDB *SeedDB);
// A new seed (already in the seed set) gets its profile; SeedIndex must be the next
// profile index.
void ConsAlloc(unsigned SeedIndex);
// An accepted hit: the member AD.SA aligned to its seed AD.SB (index = seed index)
// joins the seed's profile.
void ConsAdd(const AlnData &AD);
// Writes the consensus of every cluster (those below --minsize left out) to --consout,
// and with --consalns each consensus aligned to its seed.
void ConsToFasta();
// Closes the files and frees every profile; consensus is off afterwards.
void ConsFree();

// The consensus letters of one profile, as ConsToFasta writes them.
void GetProfileConsensus(unsigned SeedIndex, std::string &Seq);
// Counter of one profile: letter row (code, or the alphabet size for the gap row) or
// insertion row, at a seed position 0 to seed length.
uint16_t GetProfileCount(unsigned SeedIndex, bool Insertions, unsigned Row, unsigned Pos);

// Writes ">seed label" and the consensus of rows SeqIndexFrom..SeqIndexTo of DB on one
// line; nothing when f is null.
void StarCons(FILE *f, const SeqDB &DB, unsigned ClusterIndex, unsigned SeqIndexFrom,
  unsigned SeqIndexTo);
// The consensus letters StarCons writes.
void GetStarConsensus(const SeqDB &DB, unsigned ClusterIndex, unsigned SeqIndexFrom,
  unsigned SeqIndexTo, std::string &Seq, unsigned &SeedIndex);
