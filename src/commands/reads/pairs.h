#pragma once

// What --realign_pairs and --allpairs share: the sequences of one FASTA file, the
// alignment set-up of a database search, and an HSP finder only with --fastalign.

#include <string>

#include "align/alndata.h"
#include "align/alnparams.h"
#include "align/hsp/hspfinder.h"
#include "seq/seqdb.h"

struct PairRun
{
	SeqDB DB;
	AlnParams AP;
	AlnHeuristics AH;
	HSPFinder HF;
	// Null without --fastalign.
	HSPFinder *Finder = nullptr;
	AlnData AD;
	bool Nucleo = false;
	// False when the set holds no letter: there are no E-value statistics to set up
	// and no pair is aligned.
	bool HasLetters = false;
};

// Loads the file and sets everything up, in an order that refuses a bad input
// (EvenCount: an odd record count) before any output file is made. Opens the hit
// outputs; EndPairRun closes them.
void StartPairRun(const std::string &FileName, bool EvenCount, PairRun &PR);
void EndPairRun(PairRun &PR);

// Record i against record j through the pair search step; whether it was accepted,
// with the hit in PR.AD.
bool AlignPair(PairRun &PR, unsigned i, unsigned j, SeqData &A, SeqData &B);
