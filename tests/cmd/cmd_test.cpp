// Command-level tests: run the built vexor on small files and compare whole outputs
// (standard output, standard error where it is fixed, output files, exit status).

#include "cmd_table.h"

namespace
{

using namespace cmdtest;

class CmdTest : public cmdtest::CmdTest {};

TEST_P(CmdTest, Run)
{
	RunCase(GetParam());
}

const CmdCase g_Cases[] =
{
	// Immediate requests.
	{ "version", { "--version" }, 0, "vexor v5.2.32\n", "" },
	{ "version_single_dash", { "-version", "--id", "0.5" }, 0, "vexor v5.2.32\n", "" },
	{ "no_arguments_usage", { }, 0, "@usage.txt", "" },
	{ "help_usage", { "--help" }, 0, "@usage.txt", "" },
	{ "help_after_valid_options", { "--quiet", "--help", "--id", "0.5" }, 0, "@usage.txt", "" },
	{ "help_with_invalid_option", { "--help", "--bogus" }, 1, "", "!cmdline:Option --bogus is invalid" },
	{ "compilerinfo", { "--compilerinfo" }, 0, "@compilerinfo.txt", "" },
	{ "help_before_compilerinfo", { "--compilerinfo", "--help" }, 0, "@usage.txt", "" },
	{ "chkmem_before_version", { "--version", "--chkmem" }, 1, "", "!die:--chkmem not supported in this build" },

	// Command-line errors.
	{ "unknown_option", { "--bogus" }, 1, "", "!cmdline:Option --bogus is invalid" },
	{ "triple_dash", { "---quiet" }, 1, "", "!cmdline:Option ---quiet is invalid" },
	{ "flag_has_no_negation", { "--noquiet" }, 1, "", "!cmdline:Option --noquiet is invalid" },
	{ "lone_dash", { "-" }, 1, "", "!cmdline:Expected -option_name or --option_name, got '-'" },
	{ "empty_word", { "" }, 1, "", "!cmdline:Expected -option_name or --option_name, got ''" },
	{ "bare_word", { "--quiet", "seqs.fa" }, 1, "", "!cmdline:Expected -option_name or --option_name, got 'seqs.fa'" },
	{ "missing_value", { "--quiet", "--threads" }, 1, "", "!cmdline:Missing value for option --threads" },
	{ "uint_not_a_number", { "--threads", "abc" }, 1, "", "!cmdline:Invalid value 'abc' for --threads" },
	{ "float_nan", { "--id", "nan" }, 1, "", "!cmdline:Invalid value 'nan' for --id" },
	{ "float_inf", { "--evalue", "-inf" }, 1, "", "!cmdline:Invalid value '-inf' for --evalue" },
	{ "float_overflow", { "--evalue", "1e999" }, 1, "", "!cmdline:Invalid value '1e999' for --evalue" },
	{ "lone_file_word", { "--quiet", "file:" }, 1, "", "!cmdline:Expected -option_name or --option_name, got 'file:'" },
	{ "no_command", { "--quiet" }, 1, "", "!cmdline:No command specified" },
	{ "no_command_after_rules", { "--quiet", "--id", "0.5", "--threads", "4x", "--zdb", "" }, 1, "", "!cmdline:No command specified" },

	// Consistency rules, in their order.
	{ "ungapped_with_global", { "--quiet", "--global", "--ungapped", "--cluster", "x" }, 1, "", "!die:Cannot use --ungapped with --global" },
	{ "noksort_with_cluster", { "--quiet", "--noksort", "--cluster", "x", "--id", "0.9" }, 1, "", "!die:--noksort not supported for --cluster in this version" },
	{ "derep_query_rev", { "--quiet", "--query", "x", "--id", "0.9", "--derep_fullseq" }, 1, "", "!die:Cannot use --rev with --derep_sub/fullseq" },
	{ "derep_cluster_id", { "--quiet", "--cluster", "x", "--id", "0.9", "--derep_fullseq" }, 1, "", "!die:Derep assumes --id 1.0" },
	{ "derep_subseq_evalue", { "--quiet", "--cluster", "x", "--derep_subseq", "--evalue", "1" }, 1, "", "!die:Cannot use --evalue with derep" },
	{ "derep_query_norev", { "--quiet", "--query", "x", "--norev", "--derep_fullseq" }, 1, "",
	  "\nWARNING: No output file specified, use --seedsout and/or --px\n\n"
	  "\n\n{BIN} --quiet --query x --norev --derep_fullseq\n\n---Fatal error---\nCannot open x, errno=2 No such file or directory\n" },
	{ "derep_implies_id", { "--quiet", "--cluster", "x", "--derep_fullseq" }, 1, "",
	  "\nWARNING: No output file specified, use --seedsout and/or --px\n\n"
	  "\n\n{BIN} --quiet --cluster x --derep_fullseq\n\n---Fatal error---\nCannot open x, errno=2 No such file or directory\n" },
	{ "cluster_needs_id", { "--quiet", "--cluster", "x" }, 1, "", "!die:Must specify --id or --evalue" },
	{ "query_needs_id", { "--quiet", "--query", "x" }, 1, "", "!die:Must specify --id or --evalue" },
	{ "threads_without_zdb", { "--quiet", "--query", "x", "--id", "0.9", "--threads", "4" }, 1, "", "!die:--threads not supported by this commend" },
	{ "threads_one_allowed", { "--quiet", "--sort", "x", "--threads", "1" }, 1, "", "!die:Missing --output" },
	{ "id_out_of_range", { "--quiet", "--sort", "x", "--id", "1.5" }, 1, "", "!die:--id must be in range 0.0 to 1.0" },
	{ "id_checked_last", { "--quiet", "--cluster", "x", "--id", "1.5", "--threads", "2" }, 1, "", "!die:--threads not supported by this commend" },
	// A value with no number in it is refused, not read as 0 (which would accept every pair).
	{ "id_not_a_number_is_refused", { "--quiet", "--cluster", "x", "--id", "abc" }, 1, "",
	  "!cmdline:Invalid value 'abc' for --id" },

	// The command chain runs the first command that is set.
	{ "cluster_before_query", { "--quiet", "--query", "q", "--cluster", "c", "--id", "0.9" }, 1, "", "\nWARNING: No output file specified\n\n"
	  "\n\n{BIN} --quiet --query q --cluster c --id 0.9\n\n---Fatal error---\nCannot open c, errno=2 No such file or directory\n" },
	{ "zdb_before_cluster", { "--quiet", "--cluster", "c", "--zdb", "z", "--id", "0.9" }, 1, "", "!die:Missing --query (the queries to search against z)" },
	{ "searchzdb_first", { "--quiet", "--zdb", "z", "--searchzdb", "--evalue", "1" }, 1, "", "!die:Missing --query" },
	{ "empty_command_value_not_set", { "--quiet", "--sort", "", "--sortsize", "x" }, 1, "", "!die:Missing filename" },
	{ "ktax", { "--quiet", "--ktax", "x" }, 1, "", "!die:KTax not implemented" },
	{ "ktax_last", { "--quiet", "--ktax", "x", "--taxtreed", "t" }, 1, "", "!die:Missing file name" },

	// The banner goes to standard error before the rules are applied.
	{ "banner_before_rules", { "--cluster", "x" }, 1, "", nullptr },

	// Argument files are parsed after the whole command line and override it.
	{ "argfile_overrides", { "--log", "run.log", "--logopts", "file:", "args.txt", "--id", "0.5", "--version" }, 0,
	  "vexor v5.2.32\n", "", { }, { { "args.txt", "--id 0.97   # the file wins\n# a line of comment only\n\t--maxaccepts 8\n" } } },
	{ "argfile_self_include", { "--quiet", "file:", "self.txt" }, 1, "", "\n\n{BIN} --quiet file: self.txt --id 0.9 file: self.txt\n\n---Fatal error---\n"
	  "Argument file self.txt includes itself\n",
	  { }, { { "self.txt", "--id 0.9\nfile: self.txt\n" } } },
	{ "argfile_indirect_include", { "--quiet", "file:", "a.txt" }, 1, "", "\n\n{BIN} --quiet file: a.txt file: b.txt file: a.txt\n\n---Fatal error---\n"
	  "Argument file a.txt includes itself\n",
	  { }, { { "a.txt", "file: b.txt # to b\n" }, { "b.txt", "file: a.txt\n" } } },
	{ "argfile_twice_is_fine", { "--quiet", "file:", "a.txt", "file:", "a.txt", "--version" }, 0, "vexor v5.2.32\n", "",
	  { }, { { "a.txt", "--id 0.9\n" } } },
	{ "argfile_missing", { "--quiet", "file:", "nosuch.txt" }, 1, "",
	  "!die:Cannot open nosuch.txt, errno=2 No such file or directory" },
	{ "argfile_bad_word", { "--quiet", "file:", "a.txt" }, 1, "",
	  "!cmdline:Expected -option_name or --option_name, got 'oops'", { }, { { "a.txt", "--id 0.9 oops\n" } } },

	// --findorfs: default --orfstyle 5, with and without --xlat, and style 8 (start at M, stop included).
	{ "findorfs_nt", { "--quiet", "--findorfs", "{DATA}/orf/input.fa", "--mincodons", "4", "--output", "out.fa" }, 0, "", "", { { "out.fa", "@orf/findorfs_nt.fa" } } },
	{ "findorfs_xlat", { "--quiet", "--findorfs", "{DATA}/orf/input.fa", "--mincodons", "4", "--xlat", "--output", "out.fa" }, 0, "", "", { { "out.fa", "@orf/findorfs_xlat.fa" } } },
	{ "findorfs_style8_xlat", { "--quiet", "--findorfs", "{DATA}/orf/input.fa", "--mincodons", "4", "--orfstyle", "8", "--xlat", "--output", "out.fa" }, 0, "", "", { { "out.fa", "@orf/findorfs_style8_xlat.fa" } } },
	{ "findorfs_needs_output", { "--quiet", "--findorfs", "{DATA}/orf/input.fa" }, 1, "", "!die:Missing --output" },
	{ "findorfs_empty_input", { "--quiet", "--findorfs", "empty.fa", "--output", "out.fa" }, 0, "", "", { { "out.fa", "" } }, { { "empty.fa", "" } } },

	// SEG masking: runs of one or two letters and of X masked, everything else upper
	// case, 80 letters a line; the record over 100,000 letters passed over.
	{ "segmask", { "--quiet", "--segmask", "{DATA}/seg/input.fa", "--output", "out.fa", "--minlen", "1", "--maxlen", "200000" }, 0, "",
	  "\nWARNING: Skipping huge sequence length 100.0k >huge\n\n", { { "out.fa", "@seg/expected.fa" } } },
	{ "segmask_hardmask", { "--quiet", "--segmask", "{DATA}/seg/input.fa", "--output", "out.fa", "--minlen", "1", "--maxlen", "200000", "--hardmask" }, 0, "",
	  "\nWARNING: Skipping huge sequence length 100.0k >huge\n\n", { { "out.fa", "@seg/expected_hardmask.fa" } } },
	{ "segmask_length_filters", { "--quiet", "--segmask", "{DATA}/seg/input.fa", "--output", "out.fa" }, 0, "",
	  "\nWARNING: 2 short sequences (--minlen 32, shortest 11) discarded from {DATA}/seg/input.fa\n\n"
	  "\nWARNING: 1 long sequences (--maxlen 10000, longest 100001) discarded from {DATA}/seg/input.fa\n\n",
	  { { "out.fa", "@seg/expected_default_filters.fa" } } },
	{ "segmask_needs_output", { "--quiet", "--segmask", "{DATA}/seg/input.fa" }, 1, "", "!die:Missing input or output filename" },
	{ "segmask_missing_input", { "--quiet", "--segmask", "nosuch.fa", "--output", "out.fa" }, 1, "",
	  "!die:Cannot open nosuch.fa, errno=2 No such file or directory" },

	// --sort and --sortsize: longest (largest) first, equal keys in input order, 80 letters a line.
	{ "sort_by_length", { "--quiet", "--sort", "{DATA}/sort/input.fa", "--output", "out.fa", "--minlen", "1" }, 0, "", "", { { "out.fa", "@sort/by_length.fa" } } },
	{ "sort_empty_input", { "--quiet", "--sort", "empty.fa", "--output", "out.fa" }, 0, "", "", { { "out.fa", "" } }, { { "empty.fa", "" } } },
	{ "sort_needs_output", { "--quiet", "--sort", "{DATA}/sort/input.fa" }, 1, "", "!die:Missing --output" },
	{ "sort_missing_input", { "--quiet", "--sort", "nosuch.fa", "--output", "out.fa" }, 1, "", "!die:Cannot open nosuch.fa, errno=2 No such file or directory" },
	{ "sortsize", { "--quiet", "--sortsize", "{DATA}/sort/input.fa", "--output", "out.fa", "--minlen", "1" }, 0, "", "", { { "out.fa", "@sort/by_size.fa" } } },
	{ "sortsize_minsize", { "--quiet", "--sortsize", "{DATA}/sort/input.fa", "--output", "out.fa", "--minlen", "1", "--minsize", "10" }, 0, "", "", { { "out.fa", "@sort/by_size_min10.fa" } } },
	{ "sortsize_minsize_drops_all", { "--quiet", "--sortsize", "{DATA}/sort/input.fa", "--output", "out.fa", "--minlen", "1", "--minsize", "51" }, 0, "", "", { { "out.fa", "" } } },
	{ "sortsize_empty_input", { "--quiet", "--sortsize", "empty.fa", "--output", "out.fa" }, 0, "", "", { { "out.fa", "" } }, { { "empty.fa", "" } } },
	{ "sortsize_needs_output", { "--quiet", "--sortsize", "{DATA}/sort/input.fa" }, 1, "", "!die:Missing filename" },
	{ "sortsize_label_without_size", { "--quiet", "--sortsize", "{DATA}/sort/no_size.fa", "--output", "out.fa", "--minlen", "1" }, 1, "", "!die:Cluster size not found in label >b" },

	// Word index files: --makewdb byte for byte against layouts worked out by hand
	// (forward, and both strands with --rev), --wdbinfo and --wdbstats, damaged files.
	{ "makewdb_small", { "--quiet", "--makewdb", "{DATA}/wdb/small.fa", "--output", "out.wdb", "--w", "2", "--minlen", "1" }, 0, "", "",
	  { { "out.wdb", "@wdb/small.wdb" } } },
	{ "makewdb_small_rev", { "--quiet", "--makewdb", "{DATA}/wdb/small.fa", "--output", "out.wdb", "--w", "2", "--minlen", "1", "--rev" }, 0, "", "",
	  { { "out.wdb", "@wdb/small_rev.wdb" } } },
	{ "makewdb_needs_output", { "--quiet", "--makewdb", "{DATA}/wdb/small.fa" }, 1, "", "!die:Missing --makeindex or --output" },
	{ "makewdb_empty_input", { "--quiet", "--makewdb", "empty.fa", "--output", "out.wdb" }, 1, "", "!die:No seqs found",
	  { }, { { "empty.fa", "" } } },
	{ "makewdb_all_too_short", { "--quiet", "--makewdb", "{DATA}/wdb/small.fa", "--output", "out.wdb" }, 1, "",
	  "\nWARNING: 3 short sequences (--minlen 32, shortest 5) discarded from {DATA}/wdb/small.fa\n\n"
	  "\n\n{BIN} --quiet --makewdb {DATA}/wdb/small.fa --output out.wdb\n\n---Fatal error---\nNo seqs found\n" },
	{ "wdbinfo", { "--quiet", "--wdbinfo", "{DATA}/wdb/small.wdb" }, 0, "", "" },
	{ "wdbinfo_truncated_body", { "--quiet", "--wdbinfo", "{DATA}/wdb/truncated.wdb" }, 0, "", "" },
	{ "wdbinfo_interrupted", { "--quiet", "--wdbinfo", "{DATA}/wdb/zero_magic.wdb" }, 1, "",
	  "!die:.wdb magic1 00000000 should be 0312de41 in {DATA}/wdb/zero_magic.wdb" },
	{ "wdbinfo_missing_file", { "--quiet", "--wdbinfo", "nosuch.wdb" }, 1, "", "!die:Cannot open nosuch.wdb, errno=2 No such file or directory" },
	{ "wdbstats", { "--quiet", "--wdbstats", "{DATA}/wdb/small.wdb" }, 0, "", "" },
	{ "wdbstats_truncated", { "--quiet", "--wdbstats", "{DATA}/wdb/truncated.wdb" }, 1, "",
	  "!die:Truncated .wdb file {DATA}/wdb/truncated.wdb: word length 2 needs 68 bytes of list sizes, 24 left" },
	{ "wdbstats_interrupted", { "--quiet", "--wdbstats", "{DATA}/wdb/zero_magic.wdb" }, 1, "",
	  "!die:.wdb magic1 00000000 should be 0312de41 in {DATA}/wdb/zero_magic.wdb" },

	// --computekl: lambda, K and H of a 20-letter score matrix.
	{ "computekl_21_letters", { "--quiet", "--computekl", "{DATA}/computekl/score21.txt", "--probmx", "{DATA}/computekl/uniform_prob.txt" }, 1, "", "!die:|Alpha|!=20 ARNDCQEGHILKMFPSTWYVX" },
	{ "computekl_no_probmx", { "--quiet", "--computekl", "{DATA}/computekl/pm1_score.txt" }, 1, "", "!die:--computekl needs --probmx" },
	{ "computekl_missing_file", { "--quiet", "--computekl", "nosuch.txt", "--probmx", "x" }, 1, "", "!die:Cannot open nosuch.txt, errno=2 No such file or directory" },
	{ "computekl_unit_steps", { "--quiet", "--computekl", "{DATA}/computekl/pm1_score.txt", "--probmx", "{DATA}/computekl/uniform_prob.txt" }, 0, "", "" },

	// --cluster: greedy clustering of 60-letter variants of random templates, whose
	// identities are matching letters / 60 (substitutions only, away from the ends, so
	// the best global path is all M). Same input at two thresholds: 5 clusters at 0.97,
	// 2 at 0.90; hit lines, user fields, seeds with sizes and consensus.
	{ "cluster_id97", { "--quiet", "--cluster", "{DATA}/search/thresh.fa", "--id", "0.97", "--px", "out.px",
	  "--blast6out", "out.b6", "--userout", "out.uc", "--userfields", "query+target+id+caln+strand+qlo+qhi+tlo+thi+ti+pv+opens",
	  "--seedsout", "seeds.fa", "--sizeout" }, 0, "", "",
	  { { "out.px", "@search/thresh_id97.px" }, { "out.b6", "@search/thresh_id97.b6" }, { "out.uc", "@search/thresh_id97.uc" },
	    { "seeds.fa", "@search/thresh_id97_seeds.fa" } } },
	{ "cluster_id90_consensus", { "--quiet", "--cluster", "{DATA}/search/thresh.fa", "--id", "0.90", "--px", "out.px",
	  "--seedsout", "seeds.fa", "--consout", "cons.fa" }, 0, "", "",
	  { { "out.px", "@search/thresh_id90.px" }, { "seeds.fa", "@search/thresh_id90_seeds.fa" }, { "cons.fa", "@search/thresh_id90_cons.fa" } } },
	// The query q shares more words with s0 (91.7%, its first candidate) than with s1
	// (95.0%). --maxaccepts 1 takes the first accept; 0 tries both and joins the best,
	// the driver writing its H record with "?" fields; at 0.93 s0 is a reject, and
	// --maxrejects 1 stops there, so q founds a cluster.
	{ "cluster_maxaccepts1_first_accept", { "--quiet", "--cluster", "{DATA}/search/accepts.fa", "--id", "0.90", "--px", "out.px" }, 0, "", "",
	  { { "out.px", "@search/accepts_maxaccepts1.px" } } },
	{ "cluster_maxaccepts0_best_accept", { "--quiet", "--cluster", "{DATA}/search/accepts.fa", "--id", "0.90", "--maxaccepts", "0",
	  "--px", "out.px", "--userout", "out.uc", "--userfields", "query+target+id+caln" }, 0, "", "",
	  { { "out.px", "@search/accepts_maxaccepts0.px" }, { "out.uc", "@search/accepts_maxaccepts0.uc" } } },
	{ "cluster_accept_after_reject", { "--quiet", "--cluster", "{DATA}/search/accepts.fa", "--id", "0.93", "--px", "out.px" }, 0, "", "",
	  { { "out.px", "@search/accepts_second_candidate.px" } } },
	{ "cluster_maxrejects1", { "--quiet", "--cluster", "{DATA}/search/accepts.fa", "--id", "0.93", "--maxrejects", "1", "--px", "out.px" }, 0, "", "",
	  { { "out.px", "@search/accepts_maxrejects1.px" } } },
	// A library of seeds with --sizein: lib0's first member has size=0 and its L record
	// is still written once; lib1 gains nothing and gets neither L nor D; the new
	// cluster's C record averages its members' identities over 2 members, not over its
	// summed size; consensus for library and new clusters alike.
	{ "cluster_library_sizes", { "--quiet", "--cluster", "{DATA}/search/libq.fa", "--db", "{DATA}/search/lib.fa", "--id", "0.94",
	  "--sizein", "--sizeout", "--px", "out.px", "--seedsout", "seeds.fa", "--consout", "cons.fa" }, 0, "", "",
	  { { "out.px", "@search/lib.px" }, { "seeds.fa", "@search/lib_seeds.fa" }, { "cons.fa", "@search/lib_cons.fa" } } },
	{ "cluster_library_maxaccepts3", { "--quiet", "--cluster", "{DATA}/search/libq.fa", "--db", "{DATA}/search/lib.fa", "--id", "0.94",
	  "--sizein", "--maxaccepts", "3", "--px", "out.px" }, 0, "", "",
	  { { "out.px", "@search/lib_maxaccepts3.px" } } },
	// r1 is the reverse complement of a variant of r0 and joins it on the minus strand.
	{ "cluster_rev", { "--quiet", "--cluster", "{DATA}/search/rev.fa", "--rev", "--id", "0.97", "--px", "out.px",
	  "--seedsout", "seeds.fa", "--sizeout", "--blast6out", "out.b6", "--userout", "out.uc",
	  "--userfields", "query+target+id+strand+ti+qlo+qhi+tlo+thi+caln" }, 0, "", "",
	  { { "out.px", "@search/rev.px" }, { "seeds.fa", "@search/rev_seeds.fa" }, { "out.b6", "@search/rev.b6" }, { "out.uc", "@search/rev.uc" } } },
	// u1 (60 letters) is u0 (50) and 10 more: identity over the shorter sequence.
	{ "cluster_usersort", { "--quiet", "--cluster", "{DATA}/search/usersort.fa", "--id", "0.97", "--usersort", "--px", "out.px",
	  "--userout", "out.uc", "--userfields", "query+target+id+caln+ql+tl" }, 0, "", "",
	  { { "out.px", "@search/usersort.px" }, { "out.uc", "@search/usersort.uc" } } },
	// Clustering E-values take every seed's letters as the database: 60 letters while
	// a0 is the only seed (a1, a2), 120 once b0 is a seed, so b1 scores a2's bits at
	// twice a2's E-value.
	{ "cluster_evalues_seed_letters", { "--quiet", "--cluster", "{DATA}/search/thresh.fa", "--local", "--evalue", "1000",
	  "--usersort", "--userout", "out.uc", "--userfields", "query+target+ql+tl+bits+evalue" }, 0, "", "",
	  { { "out.uc", "@search/thresh_local_evalues.uc" } } },
	// An exact sub-sequence is a 100% hit though --iddef 1 counts the overhangs (66.7%).
	{ "cluster_derep_subseq_iddef1", { "--quiet", "--cluster", "{DATA}/search/subseq.fa", "--derep_subseq", "--iddef", "1",
	  "--px", "out.px", "--userout", "out.uc", "--userfields", "query+target+id+id1+caln" }, 0, "", "",
	  { { "out.px", "@search/subseq.px" }, { "out.uc", "@search/subseq.uc" } } },
	{ "cluster_protein", { "--quiet", "--cluster", "{DATA}/search/prot.fa", "--id", "0.9", "--px", "out.px",
	  "--blast6out", "out.b6", "--userout", "out.uc", "--userfields", "query+target+id+strand+caln+pairs+pv+pvz" }, 0, "", "",
	  { { "out.px", "@search/prot.px" }, { "out.b6", "@search/prot.b6" }, { "out.uc", "@search/prot.uc" } } },

	// --query (both strands by default): q0 and q1 hit db0 and the reverse strand of db1,
	// q2 hits nothing, q3 holds 30 letters of db2 between unrelated flanks: a local hit
	// only.
	{ "query_global", { "--quiet", "--query", "{DATA}/search/qq.fa", "--db", "{DATA}/search/qdb.fa", "--global", "--id", "0.9",
	  "--px", "out.px", "--blast6out", "out.b6", "--userout", "out.uc", "--userfields", "query+target+id+strand+ti+qlo+qhi+tlo+thi+caln" }, 0, "", "",
	  { { "out.px", "@search/query_global.px" }, { "out.b6", "@search/query_global.b6" }, { "out.uc", "@search/query_global.uc" } } },
	// Pairs that full alignment accepts at 0.97 and the seeded road once rejected: two
	// compensating indels 91 columns apart with 14 shifted letters between a deletion
	// and an insertion near them (247 identities / 252 letters = 98.0%), and a run of
	// 19 N with one substitution (280 / (300 - 19) = 99.6%). Accepted with and without
	// --fastalign, with the full alignment's identity and path.
	{ "query_indelpair_fastalign", { "--quiet", "--query", "{DATA}/search/indelpair_q.fa", "--db", "{DATA}/search/indelpair_t.fa",
	  "--global", "--id", "0.97", "--userout", "out.uc", "--userfields", "query+target+id+caln" }, 0, "", "",
	  { { "out.uc", "@search/indelpair.uc" } } },
	{ "query_indelpair_nofastalign", { "--quiet", "--query", "{DATA}/search/indelpair_q.fa", "--db", "{DATA}/search/indelpair_t.fa",
	  "--global", "--id", "0.97", "--nofastalign", "--userout", "out.uc", "--userfields", "query+target+id+caln" }, 0, "", "",
	  { { "out.uc", "@search/indelpair.uc" } } },
	{ "query_nrunpair_fastalign", { "--quiet", "--query", "{DATA}/search/nrunpair_q.fa", "--db", "{DATA}/search/nrunpair_t.fa",
	  "--global", "--id", "0.97", "--userout", "out.uc", "--userfields", "query+target+id+caln" }, 0, "", "",
	  { { "out.uc", "@search/nrunpair.uc" } } },
	{ "query_nrunpair_nofastalign", { "--quiet", "--query", "{DATA}/search/nrunpair_q.fa", "--db", "{DATA}/search/nrunpair_t.fa",
	  "--global", "--id", "0.97", "--nofastalign", "--userout", "out.uc", "--userfields", "query+target+id+caln" }, 0, "", "",
	  { { "out.uc", "@search/nrunpair.uc" } } },
	// Every database sequence aligned, forward strand only: q1's minus-strand hit goes.
	{ "query_noksort", { "--quiet", "--query", "{DATA}/search/qq.fa", "--db", "{DATA}/search/qdb.fa", "--global", "--id", "0.9",
	  "--noksort", "--px", "out.px", "--userout", "out.uc", "--userfields", "query+target+id+strand+ti+qlo+qhi+tlo+thi+caln" }, 0, "", "",
	  { { "out.px", "@search/query_noksort.px" }, { "out.uc", "@search/query_noksort.uc" } } },
	// The index is not read on that road: an empty database, an N record per query.
	{ "query_noksort_wdb_alone", { "--quiet", "--query", "{DATA}/search/qq.fa", "--wdb", "none.wdb", "--noksort", "--global",
	  "--id", "0.9", "--px", "out.px" }, 0, "", "", { { "out.px", "@search/query_nodb.px" } } },
	{ "query_local_evalue", { "--quiet", "--query", "{DATA}/search/qq.fa", "--db", "{DATA}/search/qdb.fa", "--evalue", "1e-5",
	  "--px", "out.px", "--blast6out", "out.b6", "--userout", "out.uc",
	  "--userfields", "query+target+id+strand+ti+qlo+qhi+tlo+thi+caln+raw+bits+evalue" }, 0, "", "",
	  { { "out.px", "@search/query_local.px" }, { "out.b6", "@search/query_local.b6" }, { "out.uc", "@search/query_local.uc" } } },

	// Refusals of the search driver. Those that need only the options come before any
	// output file exists.
	{ "query_needs_db", { "--quiet", "--query", "{DATA}/search/qq.fa", "--id", "0.9", "--px", "out.px" }, 1, "",
	  "!die:Must specify --db or --wdb with --query", { { "out.px", ABSENT } } },
	{ "cluster_consout_maxaccepts2", { "--quiet", "--cluster", "{DATA}/search/thresh.fa", "--id", "0.9", "--maxaccepts", "2",
	  "--consout", "cons.fa", "--px", "out.px" }, 1, "", "!die:--consout not supported if --maxaccepts > 1",
	  { { "out.px", ABSENT }, { "cons.fa", ABSENT } } },
	{ "cluster_consout_rev", { "--quiet", "--cluster", "{DATA}/search/rev.fa", "--id", "0.9", "--rev",
	  "--consout", "cons.fa", "--px", "out.px" }, 1, "", "!die:--consout not supported with --rev",
	  { { "out.px", ABSENT }, { "cons.fa", ABSENT } } },
	// Refused before the consensus file is made.
	{ "cluster_translated", { "--quiet", "--cluster", "{DATA}/search/thresh.fa", "--db", "{DATA}/search/prot.fa", "--id", "0.9",
	  "--px", "out.px", "--consout", "cons.fa" }, 1, "", "!die:Cannot cluster with translated search", { { "cons.fa", ABSENT } } },
	{ "query_protein_nucleo_db", { "--quiet", "--query", "{DATA}/search/prot.fa", "--db", "{DATA}/search/qdb.fa", "--id", "0.9",
	  "--px", "out.px" }, 1, "", "!die:Protein query + nucleotide db search not supported" },
	// An empty query has no letters to tell its kind by.
	{ "query_empty_nucleo_db", { "--quiet", "--query", "empty.fa", "--db", "{DATA}/search/qdb.fa", "--id", "0.9",
	  "--px", "out.px" }, 1, "", "!die:Input file empty: empty.fa", {}, { { "empty.fa", "" } } },
	{ "cluster_unsorted", { "--quiet", "--cluster", "{DATA}/search/usersort.fa", "--id", "0.97", "--px", "out.px" }, 1, "",
	  "!die:Input not sorted by length, use --usersort if sorted some other way" },
	{ "cluster_sizein_without_size", { "--quiet", "--cluster", "{DATA}/search/thresh.fa", "--id", "0.9", "--sizein", "--px", "out.px" }, 1, "",
	  "!die:Cluster size not found in label >a0" },
	{ "cluster_no_output_warns", { "--quiet", "--cluster", "{DATA}/search/thresh.fa", "--id", "0.9" }, 0, "",
	  "\nWARNING: No output file specified\n\n" },
};

INSTANTIATE_TEST_SUITE_P(Vexor, CmdTest, ::testing::ValuesIn(g_Cases), CaseName);

std::vector<std::string> Lines(const std::string &Text)
{
	std::vector<std::string> v;
	std::stringstream ss(Text);
	std::string Line;
	while (std::getline(ss, Line))
		v.push_back(Line);
	return v;
}

class CmdFixture : public CmdTest {};

// The log of a run: command line, start, version, memory, then one line per option in
// name order, formatted by kind.
TEST_F(CmdFixture, LogWithOptions)
{
	WriteFile(m_Dir + "/args.txt", "--maxaccepts 8 --id 0.97\n");
	std::vector<std::string> Argv = { VEXOR_BIN, "--log", "run.log", "--logopts", "file:", "args.txt",
	  "--id", "0.5", "--norev", "--usersort", "--evalue", "1e-5", "--version" };
	RunResult r = RunVexor(Argv, m_Dir);
	ASSERT_EQ(r.Status, 0);
	std::vector<std::string> L = Lines(ReadFile(m_Dir + "/run.log"));
	ASSERT_EQ(L.size(), 5u + 247u);
	EXPECT_EQ(L[0], std::string(VEXOR_BIN) + " --log run.log --logopts file: args.txt --id 0.5 --norev"
	  " --usersort --evalue 1e-5 --version --maxaccepts 8 --id 0.97");
	EXPECT_EQ(L[1].substr(0, 8), "Started ");
	EXPECT_EQ(L[1].size(), 8u + 24u);
	EXPECT_EQ(L[2], "Version 5.2.32");
	EXPECT_EQ(L[3].substr(L[3].size() - 4), " RAM");
	EXPECT_EQ(L[4], "");

	std::vector<std::string> Opts(L.begin() + 5, L.end());
	std::vector<std::string> Names;
	for (const std::string &s : Opts)
		Names.push_back(s.substr(0, s.find(" = ")));
	EXPECT_TRUE(std::is_sorted(Names.begin(), Names.end()));
	auto Has = [&](const std::string &Line)
	{
		return std::find(Opts.begin(), Opts.end(), Line) != Opts.end();
	};
	const char *Expected[] =
	{
		"id = 0.97", "maxaccepts = 8", "evalue = 1e-05", "rev = off", "usersort = yes",
		"quiet = no", "ksort = on", "nb = off", "band = 16", "tmpdir = .", "diffchar =  ",
		"ids = 99,98,95,90,85,80,70,50,35", "mismatch = -2", "maxletters = 2e+09",
		"minh = 0.28", "log = run.log", "query = ", "w = 0", "idchar = |",
	};
	for (const char *e : Expected)
		EXPECT_TRUE(Has(e)) << e;
}

// A fatal error goes to the log too, with the time, the arguments and the elapsed time.
TEST_F(CmdFixture, DieWritesLog)
{
	std::vector<std::string> Argv = { VEXOR_BIN, "--quiet", "--log", "run.log", "--cluster", "x" };
	RunResult r = RunVexor(Argv, m_Dir);
	ASSERT_EQ(r.Status, 1);
	std::vector<std::string> L = Lines(ReadFile(m_Dir + "/run.log"));
	ASSERT_EQ(L.size(), 12u);
	EXPECT_EQ(L[5], "");
	EXPECT_EQ(L[6].size(), 24u);
	EXPECT_EQ(L[7], std::string(VEXOR_BIN) + " --quiet --log run.log --cluster x");
	EXPECT_EQ(L[8].substr(0, 14), "Elapsed time: ");
	EXPECT_EQ(L[9], "");
	EXPECT_EQ(L[10], "---Fatal error---");
	EXPECT_EQ(L[11], "Must specify --id or --evalue");
}

// After a command the log ends with the allocation table and the run summary.
TEST_F(CmdFixture, EndOfRunLog)
{
	std::vector<std::string> Argv = { VEXOR_BIN, "--quiet", "--log", "run.log", "--segmask",
	  std::string(TEST_DATA_DIR) + "/seg/input.fa", "--output", "out.fa" };
	RunResult r = RunVexor(Argv, m_Dir);
	ASSERT_EQ(r.Status, 0) << r.Err;
	std::vector<std::string> L = Lines(ReadFile(m_Dir + "/run.log"));
	const std::string Rule = "----------------  ----------  ----------  ------  ------------";
	auto Header = std::find(L.begin(), L.end(), "              Id      Allocs       Frees     Pct         Bytes");
	ASSERT_NE(Header, L.end());
	ASSERT_GE(L.end() - Header, 7);
	EXPECT_EQ(*(Header - 1), "");
	EXPECT_EQ(*(Header + 1), Rule);
	auto Rule2 = std::find(Header + 2, L.end(), Rule);
	ASSERT_NE(Rule2, L.end());
	// Rows of ids still holding memory: the stdio buffers of the open log at least.
	EXPECT_GE(Rule2 - Header - 2, 1);
	for (auto Row = Header + 2; Row != Rule2; ++Row)
		EXPECT_EQ(Row->size(), Rule.size()) << *Row;
	ASSERT_EQ(L.end() - Rule2, 6);
	EXPECT_EQ(Rule2[1].substr(0, 18), "           Total  ");
	EXPECT_EQ(Rule2[2], "");
	EXPECT_EQ(Rule2[3].substr(0, 9), "Finished ");
	EXPECT_EQ(Rule2[3].size(), 9u + 24u);
	EXPECT_EQ(Rule2[4].substr(0, 13), "Elapsed time ");
	EXPECT_EQ(Rule2[5].substr(0, 11), "Max memory ");
	// A quiet run shows no progress, yet its peak is the process's own: megabytes at
	// least for a program of this size.
	const std::string Unit = Rule2[5].size() > 2 ? Rule2[5].substr(Rule2[5].size() - 2) : "";
	EXPECT_TRUE(Unit == "Mb" || Unit == "Gb") << Rule2[5];
}

// The banner: version, pointer width of this build and the machine's memory.
TEST_F(CmdFixture, Banner)
{
	RunResult r = RunVexor({ VEXOR_BIN, "--sort", "x" }, m_Dir);
	ASSERT_EQ(r.Status, 1);
	std::string Head = "vexor v5.2.32 (" + std::to_string(sizeof(void *)*8) + "-bit";
	ASSERT_EQ(r.Err.substr(0, Head.size()), Head);
	size_t Eol = r.Err.find(")\n\n");
	ASSERT_NE(Eol, std::string::npos);
	std::string Mem = r.Err.substr(Head.size(), Eol - Head.size());
	// ", <avail> avail / <ram> RAM", ", <ram> RAM" or nothing when memory is unknown.
	EXPECT_TRUE(Mem.empty() || (Mem.rfind(", ", 0) == 0 && Mem.size() > 6 &&
	  Mem.substr(Mem.size() - 4) == " RAM")) << Mem;
	EXPECT_EQ(Mem.find("2.0Gb avail"), std::string::npos);
}

// Search and clustering runs: the progress line on standard error (not a terminal: the
// time and memory prefixes vary, the text after them does not) and the statistics of
// the log that depend neither on time nor on memory.
class SearchRun : public CmdTest
{
protected:
	RunResult m_Run;
	std::vector<std::string> m_Log;

	void Run(std::vector<std::string> Args)
	{
		for (std::string &a : Args)
			a = Subst(a);
		Args.insert(Args.begin(), VEXOR_BIN);
		Args.push_back("--log");
		Args.push_back("run.log");
		m_Run = RunVexor(Args, m_Dir);
		m_Log = Lines(ReadFile(m_Dir + "/run.log"));
	}

	bool HasLine(const std::string &Line) const
	{
		return std::find(m_Log.begin(), m_Log.end(), Line) != m_Log.end();
	}

	bool HasLineStarting(const std::string &Prefix) const
	{
		for (const std::string &Line : m_Log)
			if (Line.rfind(Prefix, 0) == 0)
				return true;
		return false;
	}

	// The last progress line: its text, then blanks over a longer line before it, the
	// carriage return and the line end that close the progress.
	void ExpectFinalProgress(const std::string &Text) const
	{
		const std::string &Err = m_Run.Err;
		const std::string Want = " 100.0% " + Text;
		const size_t Pos = Err.rfind(Want);
		ASSERT_NE(Pos, std::string::npos) << Err;
		std::string Rest = Err.substr(Pos + Want.size());
		ASSERT_GE(Rest.size(), 2u) << Err;
		EXPECT_EQ(Rest.substr(Rest.size() - 2), "\r\n");
		EXPECT_EQ(Rest.find_first_not_of(' '), Rest.size() - 2) << Err;
	}
};

TEST_F(SearchRun, ClusterProgressAndLog)
{
	Run({ "--cluster", "{DATA}/search/thresh.fa", "--id", "0.90", "--px", "out.px" });
	ASSERT_EQ(m_Run.Status, 0) << m_Run.Err;
	ExpectFinalProgress("2 clusters, avg size 3.0, avg id. 95.0%");

	// "<elapsed>[ <memory, 5 characters>] Result: ..."
	const std::string Result = " Result: 2 clusters, avg size 3.0, avg id. 95.0%";
	auto It = std::find_if(m_Log.begin(), m_Log.end(), [&](const std::string &Line)
	  { return Line.find(Result) != std::string::npos; });
	ASSERT_NE(It, m_Log.end());
	const std::string Stamp = It->substr(0, It->size() - Result.size());
	EXPECT_TRUE(Stamp.size() == 5 || Stamp.size() == 11) << Stamp;
	EXPECT_EQ(Stamp.substr(2, 1), ":");
	EXPECT_EQ(*(It - 1), "");

	EXPECT_TRUE(HasLine("Query sequences     6"));
	EXPECT_TRUE(HasLine("Clusters            2"));
	EXPECT_TRUE(HasLine("Avg cluster size    3.0 seqs"));
	EXPECT_TRUE(HasLine("Avg cluster id      95.0%"));
	EXPECT_TRUE(HasLineStarting("Search time         "));
	EXPECT_TRUE(HasLineStarting("Throughput          "));
	// Without a database there are no database lines.
	EXPECT_FALSE(HasLineStarting("Database seqs"));
	EXPECT_FALSE(HasLineStarting("Queries with hits"));
}

TEST_F(SearchRun, QuietSilencesProgress)
{
	Run({ "--quiet", "--cluster", "{DATA}/search/thresh.fa", "--id", "0.90", "--px", "out.px" });
	ASSERT_EQ(m_Run.Status, 0);
	EXPECT_EQ(m_Run.Err, "");
	EXPECT_TRUE(HasLine("Clusters            2"));
}

// Library clusters count among the clusters; 5 of the 6 queries join a cluster.
TEST_F(SearchRun, LibraryClusterLog)
{
	Run({ "--quiet", "--cluster", "{DATA}/search/libq.fa", "--db", "{DATA}/search/lib.fa", "--id", "0.94",
	  "--sizein", "--px", "out.px" });
	ASSERT_EQ(m_Run.Status, 0) << m_Run.Err;
	EXPECT_TRUE(HasLine("Database seqs       3"));
	EXPECT_TRUE(HasLine("Query seqs          6"));
	EXPECT_TRUE(HasLine("Queries with hits   5 (83.3%)"));
	EXPECT_TRUE(HasLine("Query sequences     6"));
	EXPECT_TRUE(HasLine("Clusters            4"));
	EXPECT_TRUE(HasLine("Avg cluster size    1.5 seqs"));
	EXPECT_TRUE(HasLine("Avg cluster id      97.0%"));
	EXPECT_TRUE(HasLineStarting("Database load time  "));
}

// Both strands of the 3 database records are searched; q0 and q1 of the 4 queries hit.
// The progress percentage moves only when a record with a hit is counted, against the
// records counted before it: 2 of 2 after q1, and q2, q3 leave it there.
TEST_F(SearchRun, QueryProgressAndLog)
{
	Run({ "--query", "{DATA}/search/qq.fa", "--db", "{DATA}/search/qdb.fa", "--global", "--id", "0.9",
	  "--px", "out.px" });
	ASSERT_EQ(m_Run.Status, 0) << m_Run.Err;
	ExpectFinalProgress("Searching 100.0% matched");
	EXPECT_TRUE(HasLine("Database seqs       6"));
	EXPECT_TRUE(HasLine("Query seqs          4"));
	EXPECT_TRUE(HasLine("Queries with hits   2 (50.0%)"));
	EXPECT_TRUE(HasLine("Query sequences     4"));
	EXPECT_FALSE(HasLineStarting("Clusters"));
	EXPECT_FALSE(HasLineStarting("Avg cluster"));
	EXPECT_FALSE(HasLineStarting("Result:"));
}

// No query at all: every percentage is 0.0, never "nan". An empty file reads as amino
// acids, hence the protein database.
TEST_F(SearchRun, EmptyQueryFileLog)
{
	WriteFile(m_Dir + "/empty.fa", "");
	Run({ "--quiet", "--query", "empty.fa", "--db", "{DATA}/search/prot.fa", "--norev", "--id", "0.9",
	  "--px", "out.px" });
	ASSERT_EQ(m_Run.Status, 0) << m_Run.Err;
	EXPECT_TRUE(HasLine("Database seqs       5"));
	EXPECT_TRUE(HasLine("Query seqs          0"));
	EXPECT_TRUE(HasLine("Queries with hits   0 (0.0%)"));
	EXPECT_TRUE(HasLine("Query sequences     0"));
	for (const std::string &Line : m_Log)
		EXPECT_EQ(Line.find("nan"), std::string::npos) << Line;
	std::vector<std::string> Px = Lines(ReadFile(m_Dir + "/out.px"));
	EXPECT_EQ(Px.size(), 8u);
}

// A .wdb made from the database gives the hits of the FASTA database: global and local.
TEST_F(SearchRun, QueryWdbSameAsFasta)
{
	RunResult Made = RunVexor({ VEXOR_BIN, "--quiet", "--makewdb", Subst("{DATA}/search/qdb.fa"),
	  "--output", "db.wdb" }, m_Dir);
	ASSERT_EQ(Made.Status, 0) << Made.Err;

	struct WdbCase
	{
		std::vector<std::string> Args;
		std::string Golden;
	};
	const WdbCase Cases[] =
	{
		{ { "--global", "--id", "0.9", "--userfields", "query+target+id+strand+ti+qlo+qhi+tlo+thi+caln" },
		  "query_global" },
		{ { "--evalue", "1e-5", "--userfields", "query+target+id+strand+ti+qlo+qhi+tlo+thi+caln+raw+bits+evalue" },
		  "query_local" },
	};
	for (const WdbCase &c : Cases)
	{
		std::vector<std::string> Args = { "--quiet", "--query", "{DATA}/search/qq.fa", "--wdb", "db.wdb",
		  "--px", "out.px", "--blast6out", "out.b6", "--userout", "out.uc" };
		Args.insert(Args.end(), c.Args.begin(), c.Args.end());
		Run(Args);
		ASSERT_EQ(m_Run.Status, 0) << m_Run.Err;
		EXPECT_TRUE(HasLine("Database seqs       6"));
		// The first line of the cluster-record file is the command line.
		const std::string Dir = std::string(TEST_DATA_DIR) + "/search/";
		auto Body = [](const std::string &Text) { return Text.substr(Text.find('\n') + 1); };
		EXPECT_EQ(Body(ReadFile(m_Dir + "/out.px")), Body(ReadFile(Dir + c.Golden + ".px"))) << c.Golden;
		EXPECT_EQ(ReadFile(m_Dir + "/out.b6"), ReadFile(Dir + c.Golden + ".b6")) << c.Golden;
		EXPECT_EQ(ReadFile(m_Dir + "/out.uc"), ReadFile(Dir + c.Golden + ".uc")) << c.Golden;
	}
}

// Every query joins a library cluster: no new seed, 0 clusters in the log.
TEST_F(SearchRun, AllQueriesJoinTheLibrary)
{
	Run({ "--quiet", "--cluster", "{DATA}/search/lib.fa", "--db", "{DATA}/search/lib.fa", "--id", "0.9",
	  "--px", "out.px" });
	ASSERT_EQ(m_Run.Status, 0) << m_Run.Err;
	EXPECT_TRUE(HasLine("Clusters            0"));
	EXPECT_TRUE(HasLine("Avg cluster size    0.0 seqs"));
	EXPECT_TRUE(HasLine("Avg cluster id      100.0%"));
	const std::string Want = Subst(ReadFile(std::string(TEST_DATA_DIR) + "/search/lib_self.px"));
	const std::string Got = ReadFile(m_Dir + "/out.px");
	// The first line is the command line, which here ends with the log option.
	EXPECT_EQ(Got.substr(Got.find('\n')), Want.substr(Want.find('\n')));
}

// A nucleotide query against a protein database is searched by its reading frames;
// all frames of one record count as one query.
TEST_F(SearchRun, TranslatedSearchCountsRecords)
{
	Run({ "--quiet", "--query", "{DATA}/search/orfq.fa", "--db", "{DATA}/search/prot.fa", "--evalue", "1e-5",
	  "--blast6out", "out.b6" });
	ASSERT_EQ(m_Run.Status, 0) << m_Run.Err;
	EXPECT_TRUE(HasLine("Query seqs          2"));
	EXPECT_TRUE(HasLine("Queries with hits   1 (50.0%)"));
	const std::string B6 = ReadFile(m_Dir + "/out.b6");
	EXPECT_EQ(B6.rfind("n0\tp0\t100.0\t60\t0\t0\t3\t182\t1\t60\t", 0), 0u) << B6;
	EXPECT_EQ(std::count(B6.begin(), B6.end(), '\n'), 1) << B6;
}

// A protein has one strand: --query's default --rev adds no reverse complements to a
// protein database (FASTA or .wdb), and --evalue's score order works on a .wdb index.
TEST_F(SearchRun, ProteinSearchHasOneStrand)
{
	RunResult Made = RunVexor({ VEXOR_BIN, "--quiet", "--makewdb", Subst("{DATA}/search/prot.fa"),
	  "--output", "prot.wdb" }, m_Dir);
	ASSERT_EQ(Made.Status, 0) << Made.Err;

	std::string First;
	const std::vector<std::vector<std::string>> Dbs =
	{
		{ "--db", "{DATA}/search/prot.fa", "--norev" },
		{ "--db", "{DATA}/search/prot.fa" },
		{ "--wdb", "prot.wdb" },
	};
	for (const std::vector<std::string> &Db : Dbs)
	{
		std::vector<std::string> Args = { "--quiet", "--query", "{DATA}/search/prot.fa",
		  "--evalue", "1e-3", "--blast6out", "out.b6" };
		Args.insert(Args.end(), Db.begin(), Db.end());
		Run(Args);
		ASSERT_EQ(m_Run.Status, 0) << m_Run.Err;
		EXPECT_TRUE(HasLine("Database seqs       5")) << Db[1];
		const std::string B6 = ReadFile(m_Dir + "/out.b6");
		EXPECT_FALSE(B6.empty());
		if (First.empty())
			First = B6;
		EXPECT_EQ(B6, First) << Db[1];
	}
}

} // namespace
