#!/usr/bin/env bash
# Times Quorvane beside mairix (an indexer that stores no messages) on one generated corpus, as a
# user meets both: whole processes, on the disk, rounds interleaved, in one run.
#
# bench/peers.sh [--quick] [--large] [--rounds N] [--build DIR] [--dir DIR] [--keep]
#
# For each size (10,000 and 100,000 mails; 1,000,000 with --large; 10,000 only with --quick) it
# generates the import benchmark's mailbox (fixed seed) plus 1,000 further mails, then times
#   - import + full word index of the mailbox (ours) against mairix indexing it,
#   - 1,000 new mails imported and indexed into that archive against mairix's update,
#   - a rare word, a common word, a prefix (first page) and a phrase as whole processes,
# and prints the median of each figure, the ratio ours/mairix, both match counts (a faster but
# wrong answer shows), peak RSS and bytes on disk. Installs mairix, hyperfine and GNU time from
# Debian when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

sizes=(10000 100000)
rounds=3
build=build/release
work=""
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) sizes=(10000); rounds=2 ;;
    --large) sizes=(10000 100000 1000000) ;;
    --rounds) rounds="$2"; shift ;;
    --build) build="$2"; shift ;;
    --dir) work="$2"; shift ;;
    --keep) keep=1 ;;
    *) echo "usage: bench/peers.sh [--quick] [--large] [--rounds N] [--build DIR] [--dir DIR] [--keep]" >&2
       exit 2 ;;
  esac
  shift
done

missing=()
command -v mairix >/dev/null || missing+=(mairix)
command -v hyperfine >/dev/null || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

tool="$(realpath "$build/src/quorvane")"
gen="$(realpath "$build/bench/import_bench")"
[ -x "$tool" ] && [ -x "$gen" ] || { echo "peers.sh: build $build first (scripts/build.sh release)" >&2; exit 1; }
[ -n "$work" ] || work="$(mktemp -d /tmp/qv_peers.XXXXXX)"
mkdir -p "$work"
work="$(realpath "$work")"
[ "$keep" = 1 ] || trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
add() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a + b }'; }
# Runs a command under GNU time; sets T (seconds) and K (peak RSS, kB).
timed() {
  local t0 out="$work/time.out"
  t0=$(now)
  /usr/bin/time -f '%M' -o "$out" "$@" >/dev/null 2>"$work/last.err" || {
    echo "peers.sh: failed: $*" >&2; tail -5 "$work/last.err" >&2; exit 1; }
  T=$(add "$(now)" "-$t0")
  K=$(tail -1 "$out")
}
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a/b; else print "-" }'; }

# Query time, whole process, in ms (hyperfine's median); a query is given as a shell command.
qtime() {
  hyperfine -N -i --warmup 2 --runs 15 --export-json "$work/hf.json" "$1" >/dev/null 2>&1 || {
    echo "-"; return; }
  python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["median"]*1000))' "$work/hf.json"
}

rows=()
row() { rows+=("$(printf '%-8s %-34s %12s %12s %7s' "$@")"); }

for n in "${sizes[@]}"; do
  all="$work/all.mbox" base="$work/base.mbox" new="$work/new.mbox"
  "$gen" --messages $((n + 1000)) --mbox-only "$all" >/dev/null
  # The first n messages, then the last 1,000: the generator writes messages in sequence.
  awk -v n="$n" -v base="$base" -v new="$new" \
    '/^From user/ { c++ } { if (c <= n) print > base; else print > new }' "$all"
  rm -f "$all"

  declare -a oi=() or=() oinc=() mi=() mr=() minc=() orss=() irss=() mrss=()
  for ((r = 1; r <= rounds; r++)); do
    # Ours: a fresh archive, the import, then the word index.
    A="$work/archive"
    rm -rf "$A"
    "$tool" --archive "$A" init >/dev/null
    "$tool" --archive "$A" db create --type mail --name Bench --address list@example.org >/dev/null
    timed "$tool" --archive "$A" import --format "Generic Mail Type 2" --db Bench "$base"
    t1=$T; orss+=("$K")
    timed "$tool" --archive "$A" index --db Bench --yes
    oi+=("$(add "$t1" "$T")"); irss+=("$K")
    timed "$tool" --archive "$A" import --format "Generic Mail Type 2" --db Bench "$new"
    t3=$T
    timed "$tool" --archive "$A" index --db Bench
    oinc+=("$(add "$t3" "$T")")

    # mairix: the same mailbox, indexed; then the 1,000 new mails appended and the index updated.
    M="$work/mairix"
    rm -rf "$M"
    mkdir -p "$M/mail"
    cp "$base" "$M/mail/bench.mbox"
    printf 'base=%s/mail\nmbox=bench.mbox\ndatabase=%s/db\nmfolder=%s/out\nmformat=mbox\n' \
      "$M" "$M" "$M" >"$M/rc"
    timed mairix -f "$M/rc"
    mi+=("$T"); mrss+=("$K")
    cat "$new" >>"$M/mail/bench.mbox"
    timed mairix -f "$M/rc"
    minc+=("$T")
  done

  ours_import=$(printf '%s\n' "${oi[@]}" | median)
  peer_import=$(printf '%s\n' "${mi[@]}" | median)
  ours_inc=$(printf '%s\n' "${oinc[@]}" | median)
  peer_inc=$(printf '%s\n' "${minc[@]}" | median)
  row "$n" "import + index, s" "$ours_import" "$peer_import" "$(ratio "$ours_import" "$peer_import")"
  row "$n" "1,000 new mails, s" "$ours_inc" "$peer_inc" "$(ratio "$ours_inc" "$peer_inc")"

  # Queries on the last round's archive and database (base + 1,000 new mails). The rare word is
  # the first mail's ticket code: in about one mail of 20,000.
  rare=$(awk '/^ticket / {print $2; exit}' "$base")
  Q="$tool --archive $A search --db Bench"
  MQ="mairix -f $M/rc -r"
  declare -A ours_q=(
    [rare]="$Q --and $rare"
    [common]="$Q --and break --limit 20"
    [prefix]="$Q --lookup wildcard --and qxa* --limit 20"
    [phrase]="$Q --phrase \"soft break\" --limit 20"
  )
  declare -A peer_q=(
    [rare]="$MQ b:$rare"
    [common]="$MQ b:break"
    [prefix]="$MQ b:^qxa="
    [phrase]="$MQ b:soft,break"
  )
  for q in rare common prefix phrase; do
    oms=$(qtime "${ours_q[$q]}")
    pms=$(qtime "${peer_q[$q]}")
    oc=$(eval "${ours_q[$q]/--limit 20/}" 2>&1 >/dev/null | awk '/messages found/ {print $1}')
    pc=$(eval "${peer_q[$q]}" 2>/dev/null | wc -l)
    row "$n" "$q word, ms (found ${oc:-?} / ${pc})" "$oms" "$pms" "$(ratio "$oms" "$pms")"
  done

  orss_m=$(printf '%s\n' "${orss[@]}" | median)
  irss_m=$(printf '%s\n' "${irss[@]}" | median)
  mrss_m=$(printf '%s\n' "${mrss[@]}" | median)
  row "$n" "peak RSS import, MB" "$((orss_m / 1024))" "$((mrss_m / 1024))" "$(ratio "$orss_m" "$mrss_m")"
  row "$n" "peak RSS index, MB" "$((irss_m / 1024))" "-" "-"
  ours_bytes=$(du -sb "$A" | cut -f1)
  peer_bytes=$(du -sb "$M/db" | cut -f1)
  row "$n" "bytes on disk per mail" "$((ours_bytes / (n + 1000)))" "$((peer_bytes / (n + 1000)))" \
    "$(ratio "$ours_bytes" "$peer_bytes")"
  leftover=$(find "$A" -ipath '*temp*' -type f -printf '%s\n' 2>/dev/null | awk '{s+=$1} END {print s+0}')
  row "$n" "bytes left in TEMP after the run" "$leftover" "-" "-"
  rm -f "$base" "$new"
done

echo "bench/peers.sh: $(date -u +%Y-%m-%d), $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GB", $2/1048576}' /proc/meminfo), $rounds rounds"
printf '%-8s %-34s %12s %12s %7s\n' mails figure ours mairix ratio
printf '%s\n' "${rows[@]}"
