# Shared by the benchmark scripts (sourced). The script sets SELF (its name, for
# messages), SRC_DIR, BUILD and WORK (its scratch directory) before calling these.

# Configures (with the benchmark drivers, which build only with VEXOR_BUILD_BENCH on)
# and builds quietly; the build's own messages show only when it fails.
need_build() {
	local log
	log=$(mktemp)
	if { if [ ! -f "$BUILD/CMakeCache.txt" ]; then
	       cmake -S "$SRC_DIR" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVEXOR_BUILD_BENCH=ON
	     elif ! grep -q '^VEXOR_BUILD_BENCH:BOOL=ON$' "$BUILD/CMakeCache.txt"; then
	       cmake -S "$SRC_DIR" -B "$BUILD" -DVEXOR_BUILD_BENCH=ON
	     fi; } > "$log" 2>&1 &&
	   cmake --build "$BUILD" -j2 --target "$@" >> "$log" 2>&1; then
		rm -f "$log"
	else
		cat "$log" >&2
		rm -f "$log"
		exit 1
	fi
}

# Runs a command (its output discarded) under /usr/bin/time; sets WALL, CPU (user +
# system) and RSS_MB. A failing contender ends the benchmark with its own message.
measure() {
	if ! /usr/bin/time -f "%e %U %S %M" -o "$WORK/time.txt" "$@" > "$WORK/cmd.out" 2> "$WORK/cmd.err"; then
		echo "$SELF: failed: $*" >&2
		tail -n 5 "$WORK/cmd.err" "$WORK/cmd.out" >&2
		exit 1
	fi
	read -r WALL u s rss < <(tail -1 "$WORK/time.txt")
	CPU=$(printf "%.2f" "$(echo "$u + $s" | bc)")
	RSS_MB=$((rss / 1024))
}

# Keeps, in the variables named by the prefix, the best wall time with its CPU time, and
# the largest memory.
keep_best() { # prefix
	local w="${1}_WALL" c="${1}_CPU" m="${1}_RSS"
	if [ -z "${!w:-}" ] || (( $(echo "$WALL < ${!w}" | bc) )); then
		printf -v "$w" "%s" "$WALL"
		printf -v "$c" "%s" "$CPU"
	fi
	if [ -z "${!m:-}" ] || [ "$RSS_MB" -gt "${!m}" ]; then
		printf -v "$m" "%s" "$RSS_MB"
	fi
}

ratio() { echo "scale=3; $1 / $2" | bc | sed 's/^\./0./'; }

# Builds (unless given) the vexor binary and the read simulator, and checks them and the
# data file; VEXOR and SIM become absolute paths.
setup_binaries() {
	if [ -z "$VEXOR" ]; then
		need_build vexor
		VEXOR="$BUILD/src/vexor"
	fi
	if [ -z "${SIM:-}" ]; then
		need_build simamplicons
		SIM="$BUILD/bench/simamplicons"
	fi
	local exe
	for exe in "$VEXOR" "$SIM"; do
		if [ ! -x "$exe" ]; then
			echo "$SELF: no executable at $exe" >&2
			exit 1
		fi
	done
	if [ ! -f "$DATA" ]; then
		echo "$SELF: no data at $DATA" >&2
		exit 1
	fi
	case "$VEXOR" in /*) ;; *) VEXOR="$PWD/$VEXOR" ;; esac
	case "$SIM" in /*) ;; *) SIM="$PWD/$SIM" ;; esac
}

# Ends the benchmark unless every data file named is in DATA_DIR.
need_data_files() { # file ...
	local f
	for f in "$@"; do
		if [ ! -f "$DATA_DIR/$f" ]; then
			echo "$SELF: no data at $DATA_DIR/$f" >&2
			exit 1
		fi
	done
}

# The four MiSeq read files of DATA_DIR decompressed, one after another.
miseq_reads() { # > out.fq
	local f
	for f in sam1F sam1R sam2F sam2R; do
		gunzip -c "$DATA_DIR/$f.fastq.gz"
	done
}

# K copies of a FASTA file, ";copy=N;" added to the labels of the N-th copy so that
# every label is distinct.
fasta_copies() { # K in.fa > out.fa
	awk -v k="$1" '{ line[n++] = $0 }
		END { for (c = 1; c <= k; ++c) for (i = 0; i < n; ++i)
			if (substr(line[i], 1, 1) == ">") print line[i] ";copy=" c ";"; else print line[i] }' "$2"
}

# Ends the benchmark unless the peer tool is installed.
need_tool() { # tool package
	if ! command -v "$1" > /dev/null; then
		echo "$SELF: $1 not found (Debian package $2)" >&2
		exit 1
	fi
}

# The scratch directory, removed on exit; the script runs in it.
enter_work() { # prefix
	WORK=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
	trap 'rm -rf "$WORK"' EXIT
	cd "$WORK"
}

print_machine() { # extra text
	echo "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores," \
		"load $(cut -d' ' -f1 /proc/loadavg); $1"
}

# The absolute path of an executable; ends the benchmark when there is none.
abs_exe() { # path
	local p=$1
	case "$p" in /*) ;; *) p="$PWD/$p" ;; esac
	if [ ! -x "$p" ]; then
		echo "$SELF: no executable at $p" >&2
		exit 1
	fi
	echo "$p"
}

# Q queries from a FASTA file: every 8th record with 1 % of its letters substituted
# (awk's generator with a fixed seed), labelled with ";mut" appended.
mutated_queries() { # Q in.fa > out.fa
	awk -v Q="$1" 'BEGIN { srand(1) }
		/^>/ { if (seq != "") emit(); hdr = $0; seq = ""; next }
		{ seq = seq $0 }
		END { emit() }
		function emit(   i, c, b, out) {
			if (n++ % 8 != 0 || done >= Q) return
			done++; out = ""
			for (i = 1; i <= length(seq); ++i) {
				c = substr(seq, i, 1)
				if (rand() < 0.01) {
					do { b = substr("ACGT", 1 + int(rand()*4), 1) } while (b == toupper(c))
					c = b
				}
				out = out c
			}
			print hdr ";mut"; print out
		}' "$2"
}
