#pragma once

// What the command table of vexormain.cpp calls in the folders above runtime/: the
// command handlers, and the two steps of a run that belong to the search. Only the
// table reads this list; each function is defined in the folder of its capability,
// which includes nothing of it.

// Command handlers run by the command chain. Each reads its options from their
// globals and returns when done, or ends the run through Die.

void KTax();
void FindORFs();
void SegMask();
void ComputeKL();
void SortLen();
void SortSize();
void MakeWDB();
void WDBInfo();
void WDBStats();
void SearchCluster();
void SearchQuery();
void SearchZDB();
void ZDBSearch();
void MakeZDB();
void ZDBInfo();
void ZDB2Fasta();
void SortPX();
void PX2Clstr();
void Clstr2PX();
void PX2Fasta();
void PX2FastaX();
void StarAlign();
void MergeSort();
void Clump();
void MergeClumps();
void Lamell();
void Tandra();
void TandraPE();
void GetSeqs();
void AllPairs();
void Fastq2Fasta();
void Fastq2FastaP();
void RealignPairs();
void PDB40();
void PDB40Id();
void PairOv();
void HyperVar();
void Primer1();
void Primer2();
void PrimerNorm();
void PrimerCut();
void TaxTreeD();

// The files of a command that the options alone do not name (see RunFiles): checked
// with the option files before any output is created.
struct RunFiles;
void GetLamellFiles(RunFiles &Files);
void GetClumpFastaFiles(RunFiles &Files);
void GetMergeClumpsFiles(RunFiles &Files);
void GetFastq2FastaPFiles(RunFiles &Files);
void GetPDB40IdFiles(RunFiles &Files);
void GetMergeSortFiles(RunFiles &Files);

// Refusals of options that a command would take and not honour, called before any
// output (the log included) exists: an output option that only --searchzdb writes
// given to --zdb (search/zdb/threadedsearch.cpp), the option combinations that
// --cluster and --query refuse (search/search.cpp), and the chimera search settings
// and --norev that --tandrape1 refuses (chimera/tandrape.cpp).
void RefuseZDBSearchOutputs();
void RefuseSearchOptions();
void RefuseTandraPEOptions();

// Ends the run when --userfields names a field that does not exist or has no value;
// called before the log is opened (search/out/userout.cpp).
void CheckUserFieldNames();

// The end-of-run statistics of the searches (search/zdb/accepter.cpp).
void LogSearchStats();
