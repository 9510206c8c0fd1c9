#!/usr/bin/env bash
# Starts qvmain32 on a virtual display with a small sample archive and writes a PNG of it.
# Usage: scripts/screenshot.sh [BUILD_DIR] [OUT.png]   (needs xvfb and imagemagick)
# The sample mail database holds a few hundred real mails from the shared corpora when they
# are there.
# QV_SHOT_OPEN names the window to open over the frame (default: the mail browse). With
# QV_SHOT_OPEN=BrowseMsgNmbr the active database is a newsgroup database of real news
# articles from the shared corpora, opened in the message browse.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
out="${2:-screenshot.png}"
archive="$(mktemp -d)"
trap 'rm -rf "$archive"' EXIT

"$build/src/quorvane" --archive "$archive" init >/dev/null
# The mail database comes first in the list, so it is the one the frame makes active.
"$build/src/quorvane" --archive "$archive" db create --type mail --name "Sample Mail" \
  --address owner@example.org >/dev/null
"$build/src/quorvane" --archive "$archive" db create --type forum --name "Sample Forum" >/dev/null
# A few hundred real mails: mailboxes from the shared corpora, imported in one run.
# QV_SHOT_MAILBOX names other mailboxes instead (blank-separated).
corpora=../shared/corpora
samples=(${QV_SHOT_MAILBOX:-$corpora/perl-mail-box/mbox.src
  $corpora/r-mailing-lists/r-devel/1997-April.txt $corpora/r-mailing-lists/r-devel/1997-May.txt
  $corpora/r-mailing-lists/r-devel/2020-January.txt $corpora/r-mailing-lists/r-announce/2020.txt
  $corpora/r-mailing-lists/r-announce/2021.txt $corpora/r-mailing-lists/r-announce/2022.txt})
mailboxes=()
for sample in "${samples[@]}"; do
  [ -f "$sample" ] && mailboxes+=("$(realpath "$sample")")
done
if [ "${#mailboxes[@]}" -gt 0 ]; then
  "$build/src/quorvane" --archive "$archive" import --format "Generic Mail Type 2" \
    --mail-db "Sample Mail" "${mailboxes[@]}" >/dev/null 2>&1 || true
fi
"$build/src/quorvane" --archive "$archive" config set 11 462 >/dev/null
if [ "${QV_SHOT_OPEN:-}" = BrowseMsgNmbr ]; then
  # The news articles, one per file, joined into one spool with CR LF line ends.
  spool="$archive/spool.grv"
  for article in ../shared/corpora/inn/articles/* ../shared/corpora/utzoo-samples/*; do
    [ -f "$article" ] && sed 's/$/\r/' "$article"
  done >"$spool"
  "$build/src/quorvane" --archive "$archive" import --format Gravity "$spool" >/dev/null 2>&1 || true
  # The newsgroup with the most messages becomes the database the frame opens.
  news="$("$build/src/quorvane" --archive "$archive" db list |
    awk '$2 == "Newsgroup" { n = $5; gsub(/[(]/, "", n); if (n + 0 > best) { best = n + 0; id = $1 } }
         END { print id }')"
  [ -n "$news" ] && "$build/src/quorvane" --archive "$archive" config set 6 "$news" >/dev/null
fi

display=":$((90 + RANDOM % 9))"
Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$build/src/qvmain32" --archive "$archive" \
  --open "${QV_SHOT_OPEN:-BrowseMail}" &
program=$!
sleep "${QV_SHOT_DELAY:-3}"
DISPLAY="$display" import -window root "$out"
kill "$program" 2>/dev/null || true
kill "$xvfb" 2>/dev/null || true
wait 2>/dev/null || true
echo "wrote $out"
