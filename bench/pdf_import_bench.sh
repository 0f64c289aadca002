#!/usr/bin/env bash
# PDF import: folionix info (which reads every page as "open file" does) against MuPDF's
# own mutool draw, and pdfimages for scanned 1-bit pages.
#
#   bench/pdf_import_bench.sh [--runs N] [--pages N] [--long N]
#
# Sets, written once into build/bench-data/: N scanned A4 colour pages and N scanned 1-bit
# A4 pages (folionix pdf of bench_pdf_writer's pages), and N A4 vector pages of text and
# lines (QPdfWriter, bench_pdf_import). Each run loads every set with folionix info and,
# in turn, renders it with mutool draw -r 300 and mutool draw -P -r 300 (PNM files), and
# the 1-bit set also with pdfimages -tiff. Prints medians of wall time, processor time
# and peak memory with the ratios; then checks that the reloaded 1-bit pages saved again
# with folionix pdf give the same image bytes, and times folionix info on vector PDFs of
# 20, 100 and --long (300) pages to show the time per page stays flat.
#
# Needs a build (cmake --build build), mutool (mupdf-tools), pdfimages (poppler-utils),
# /usr/bin/time. BUILD_DIR overrides the build folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=3 pages=20 long=300
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --long) long=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--pages N] [--long N]" >&2; exit 2 ;;
  esac
done

cmake --build "$build" --target folionix pdfhelper64 bench_pdf_writer bench_pdf_import >/dev/null
folionix=$build/out/folionix
data=$build/bench-data
mkdir -p "$data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

scanned() { # kind count -> a PDF of that many scanned pages, written once
  local pdf=$data/import-$1-$2.pdf tif=$data/import-$1-$2.tif
  if [ ! -s "$pdf" ]; then
    "$build/out/bench_pdf_writer" tiff "$1" "$2" "$tif" 2>/dev/null
    "$folionix" pdf -o "$pdf" "$tif" >/dev/null
    rm -f "$tif"
  fi
  echo "$pdf"
}
vector() { # count -> a PDF of that many vector pages, written once
  local pdf=$data/import-vector-$1.pdf
  [ -s "$pdf" ] || "$build/out/bench_pdf_import" vector "$1" "$pdf" 2>/dev/null
  echo "$pdf"
}

# run NAME COMMAND... : one timed run; appends "seconds kib cpu-seconds" to $work/NAME
run() {
  local name=$1; shift
  rm -rf "$work/out" && mkdir -p "$work/out"
  if /usr/bin/time -f '%e %M %U %S' -o "$work/time" "$@" >/dev/null 2>"$work/err"; then
    read -r e m u s < "$work/time"
    echo "$e $m $(awk -v u="$u" -v s="$s" 'BEGIN {print u + s}')" >> "$work/$name"
  else
    echo "$name failed: $(tail -n 2 "$work/err")" >&2
  fi
}

median() { sort -n | awk '{v[NR]=$1} END {if (NR) print v[int((NR+1)/2)]; else print "nan"}'; }

report() { # set tools...
  local set=$1; shift
  local base
  base=$(cut -d' ' -f1 "$work/$set-folionix" | median)
  for tool in "$@"; do
    local f=$work/$set-$tool
    if [ ! -s "$f" ]; then printf '%-8s %-12s %s\n' "$set" "$tool" "not run"; continue; fi
    local t m c
    t=$(cut -d' ' -f1 "$f" | median)
    m=$(cut -d' ' -f2 "$f" | median)
    c=$(cut -d' ' -f3 "$f" | median)
    awk -v set="$set" -v tool="$tool" -v t="$t" -v b="$base" -v m="$m" -v c="$c" 'BEGIN {
      printf "%-8s %-12s %7.2f s  %9.2fx  %7.2f s  %7.0f MiB\n", set, tool, t, b / t, c, m / 1024 }'
  done
}

colour=$(scanned colour "$pages")
mono=$(scanned mono "$pages")
vec=$(vector "$pages")
for ((r = 1; r <= runs; r++)); do
  for set in colour vector; do
    pdf=$colour; [ "$set" = vector ] && pdf=$vec
    run "$set-folionix" "$folionix" info "$pdf"
    run "$set-mutool" mutool draw -q -r 300 -o "$work/out/p%d.pnm" "$pdf"
    run "$set-mutool-P" mutool draw -q -P -r 300 -o "$work/out/p%d.pnm" "$pdf"
  done
  run "mono-folionix" "$folionix" info "$mono"
  run "mono-pdfimages" pdfimages -tiff "$mono" "$work/out/p"
  run "mono-mutool" mutool draw -q -r 300 -o "$work/out/p%d.pnm" "$mono"
done

echo "$pages A4 pages per set, median of $runs runs; folionix = folionix info (every page read"
echo "as \"open file\" reads it); ratio = folionix wall time / tool wall time (below 1: folionix"
echo "is faster); cpu = user + system seconds; peak mem = peak resident memory"
printf '%-8s %-12s %9s  %10s  %9s  %11s\n' set tool wall "ratio" cpu "peak mem"
report colour folionix mutool mutool-P
report vector folionix mutool mutool-P
report mono folionix pdfimages mutool

echo
# The 1-bit pages come in as their own images; saved again they are the same bytes.
"$folionix" pdf -o "$work/again.pdf" "$mono" >/dev/null
mkdir -p "$work/a" "$work/b"
pdfimages -ccitt "$mono" "$work/a/p"
pdfimages -ccitt "$work/again.pdf" "$work/b/p"
same=0 total=0
for f in "$work"/a/p-*.ccitt; do
  total=$((total + 1))
  cmp -s "$f" "$work/b/$(basename "$f")" && same=$((same + 1))
done
echo "1-bit pages loaded and saved again with folionix pdf: $same of $total give the same image bytes"

echo
echo "folionix info on vector PDFs (time per page stays flat: each page is parsed once)"
for n in 20 100 "$long"; do
  pdf=$(vector "$n")
  rm -f "$work/long"
  run long "$folionix" info "$pdf"
  read -r t m c < "$work/long"
  awk -v n="$n" -v t="$t" -v c="$c" -v m="$m" 'BEGIN {
    printf "  %4d pages: %6.2f s wall, %6.2f s cpu, %5.1f ms per page, peak %4.0f MiB\n", n, t, c, 1000 * t / n, m / 1024 }'
done
