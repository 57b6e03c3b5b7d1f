#include "runtime/options.h"

// The usage screen. Its bytes are part of the interface: pipelines and users compare
// against it, so every blank and the one TAB line are deliberate.
const char *g_UsageText = R"USAGE(
Common commands
===============
Clustering de novo (default is global alignment):
  vexor -cluster seqs.sorted.fasta -px results.px -id 0.97 [-usersort]
    Specify -usersort if input is not sorted by length.
    Not recommended for OTU clustering. See manual.

Database search (default is local alignment):
  vexor -query q.fasta -evalue 0.01 -blast6out results.b6
    -db db.fasta | -zdb db.zdb [-threads n] | -wdb db.wdb

Search + clustering of seqs that don't match (default is global alignment):
  vexor -cluster seqs.sorted.fasta -db db.fasta -id 0.97 [-px results.px]
    [-seedsout seeds.fasta] [-consout cons.fasta]

Create zdb or wdb database index:
  vexor -makezdb db.fasta -output db.zdb
  vexor -makewdb db.fasta -output db.wdb

Dereplication, removing identical full-length sequences (does not search reverse strand):
  vexor -derep_fullseq -cluster input.fasta -seedsout nr.fasta [-bithash] [-sizeout]

Dereplication, removing identical sub-sequences:
  vexor -derep_subseq -cluster input.fasta -seedsout nr.fasta 
    -w 32 -slots 40000003 [-sizeout]

Chimera detection (TANDRA ref. db. mode):
  vexor -tandra q.fasta [-db db.fasta] [-chimeras ch.fasta]
    [-nonchimeras good.fasta] [-tandraout results.tdr] [-tandraalns results.alns]

Chimera detection (TANDRA de novo mode):
  vexor -tandra amplicons.fasta [-chimeras ch.fasta] [-nonchimeras good.fasta]
     [-tandraout results.tdr] [-tandraalns results.alns]
  Input is estimated amplicons with integer abundances specified using ";size=N".

Sort sequences by length:
  vexor -sort seqs.fasta -output seqs.sorted.fasta
  vexor -mergesort seqs.fasta -output seqs.sorted.fasta [-split S]
    Use -mergesort if too big for -sort. S is partition size in Mb, default 1000.0.

Sort sequences by cluster size/abundance specified by ";size=N" in label:
  vexor -sortsize seqs.fasta -output seqs.sorted.fasta [-minsize n] 

Output files
============
All formats are supported for clustering and searching.
-px file           PLEXA format, tab-separated.
-blastout file     Human-readable verbose format similar to BLAST.
-blast6out file    Tab-separated, same as -outfmt 6 or -m8 option of NCBI BLAST.
-userout file      Tab-separated, fields specified by -userfields (see manual).
-seedsout file     FASTA file with cluster seeds, i.e. non-redundant version of input.
-consout file      FASTA file with consensus sequence for each cluster.
-fastapairs file   FASTA file with pair-wise alignments.

Search termination
==================
-maxaccepts N       Max accepted targets, 0=ignore, default 1.
-maxrejects N       Max rejected targets, 0=ignore, default 32.
-[no]ksort          [Do not] test database sequences in K-sorted order. If -noksort is
                       specified, the entire database is searched and termination options
                       are ignored. Default is -ksort.

Accept/reject criteria
======================
Criteria are combined with AND.

-id F
    Minimum identity, as a value 0.0 to 1.0, meaning 0% to 100% identity. No default value.
    The -iddef option specifies definiton of identity (see manual).

-evalue E
    Maximum E-value. Local alignments only. No default value.

-query[aln]fract F
    Minimum fraction of the query sequence covered by alignment. Default 0.0.

-target[aln]fract F
    Minimum fraction of the target sequence covered by alignment. Default 0.0.

-idprefix n / -idsuffix n
    First (last) n letters of the query must be identical to the target. Default 0.

-leftjust / -rightjust
    Left (right) terminal gaps cause reject. Recommended to use -idprefix if you
	use -leftjust or -idsuffix if you use -rightjust.

Alignment style
===============
-global             Default if -cluster is specified.
-local              Default if -query is specified.

Compressed index
================
-slots n           Size of compressed index table. Should be prime, e.g. 40000003.
                    Should also specify -w, typical is -w 16 to 32.

Misc.
=====
-quiet             Do not write progress messages to standard error.
-log filename      Write log file with information about parameters and performance.
-version           Show program version number and exit.
-help              This help.

See manual for more options.
)USAGE";
