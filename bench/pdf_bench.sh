#!/usr/bin/env bash
# folionix pdf against tiff2pdf and ImageMagick's convert on the same pages: 100 bilevel
# and 30 colour A4 pages at 300 dpi, read from uncompressed multi-page TIFF files.
# Prints the median wall time, the ratio to folionix pdf, the peak resident memory and
# the output size of each, then the writer's own peak memory for two page counts.
#
#   bench/pdf_bench.sh [--runs N] [--mono N] [--colour N] [--no-convert]
#
# convert runs once per page set whatever --runs says: it needs several CPU seconds per
# bilevel page (about ten minutes of CPU for the 100 pages). --no-convert leaves it out.
# On a shared machine compare the CPU column as well as the wall time.
#
# Needs a build (cmake --build build) and tiff2pdf (libtiff-tools), /usr/bin/convert
# (imagemagick), /usr/bin/time. BUILD_DIR overrides the build folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=3 mono=100 colour=30 with_convert=1
while [ $# -gt 0 ]; do
  case "$1" in
    --no-convert) with_convert=0; shift ;;
    --runs) runs=$2; shift 2 ;;
    --mono) mono=$2; shift 2 ;;
    --colour) colour=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--mono N] [--colour N] [--no-convert]" >&2; exit 2 ;;
  esac
done

cmake --build "$build" --target folionix bench_pdf_writer >/dev/null
folionix=$build/out/folionix
helper=$build/out/bench_pdf_writer
data=$build/bench-data
mkdir -p "$data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

input() { # kind count -> path, generated once
  local path=$data/pdf-$1-$2.tif
  [ -s "$path" ] || "$helper" tiff "$1" "$2" "$path" 2>/dev/null
  echo "$path"
}

# Debian's ImageMagick policy refuses to write PDF; give convert our policy in a private
# mount namespace (root or unprivileged user namespaces), or leave it out.
convert_cmd=()
if [ "$with_convert" -eq 0 ]; then
  :
elif /usr/bin/convert -list policy 2>/dev/null | grep -A1 'rights: None' | grep -q 'pattern: PDF'; then
  if unshare -m true 2>/dev/null; then
    convert_cmd=(unshare -m sh -c 'mount --bind "$0" /etc/ImageMagick-6/policy.xml && exec /usr/bin/convert "$@"' "$root/bench/imagemagick/policy.xml")
  elif unshare -rm true 2>/dev/null; then
    convert_cmd=(unshare -rm sh -c 'mount --bind "$0" /etc/ImageMagick-6/policy.xml && exec /usr/bin/convert "$@"' "$root/bench/imagemagick/policy.xml")
  fi
else
  convert_cmd=(env MAGICK_CONFIGURE_PATH="$root/bench/imagemagick" /usr/bin/convert)
fi

# run NAME COMMAND... : one timed run; appends "seconds kib bytes cpu-seconds" to $work/NAME
run() {
  local name=$1; shift
  rm -f "$work/out.pdf"
  if /usr/bin/time -f '%e %M %U %S' -o "$work/time" "$@" >/dev/null 2>"$work/err" && [ -s "$work/out.pdf" ]; then
    read -r e m u s < "$work/time"
    echo "$e $m $(stat -c %s "$work/out.pdf") $(awk -v u="$u" -v s="$s" 'BEGIN {print u + s}')" >> "$work/$name"
  else
    echo "$name failed: $(tail -n 2 "$work/err")" >&2
  fi
}

median() { sort -n | awk '{v[NR]=$1} END {if (NR) print v[int((NR+1)/2)]; else print "nan"}'; }

report() { # set tools...
  local set=$1; shift
  local base
  base=$(cut -d' ' -f1 "$work/$set-folionix" 2>/dev/null | median)
  for tool in "$@"; do
    local f=$work/$set-$tool
    if [ ! -s "$f" ]; then printf '%-9s %-9s %s\n' "$set" "$tool" "not run"; continue; fi
    local t m s c
    t=$(cut -d' ' -f1 "$f" | median)
    m=$(cut -d' ' -f2 "$f" | median)
    s=$(cut -d' ' -f3 "$f" | median)
    c=$(cut -d' ' -f4 "$f" | median)
    awk -v set="$set" -v tool="$tool" -v t="$t" -v b="$base" -v m="$m" -v s="$s" -v c="$c" 'BEGIN {
      printf "%-9s %-9s %8.2f s  %6.2fx  %8.2f s  %7.0f MiB  %8.2f MB\n", set, tool, t, t / b, c, m / 1024, s / 1e6 }'
  done
}

split() { # multi-page TIFF -> folder of one-page files, made once
  local folder=${1%.tif}-pages
  if [ ! -d "$folder" ]; then
    mkdir -p "$folder.tmp" && (cd "$folder.tmp" && tiffsplit "$1" page-) && mv "$folder.tmp" "$folder"
  fi
  echo "$folder"
}

mono_in=$(input mono "$mono")
colour_in=$(input colour "$colour")
mono_pages=$(split "$mono_in")
colour_pages=$(split "$colour_in")
tools=(folionix perpage tiff2pdf)
[ ${#convert_cmd[@]} -gt 0 ] && tools+=(convert)
for ((r = 1; r <= runs; r++)); do
  run "mono$mono-folionix" "$folionix" pdf -o "$work/out.pdf" "$mono_in"
  run "mono$mono-perpage" "$folionix" pdf -o "$work/out.pdf" "$mono_pages"/page-*.tif
  run "mono$mono-tiff2pdf" tiff2pdf -o "$work/out.pdf" "$mono_in"
  if [ "$r" -eq 1 ] && [ ${#convert_cmd[@]} -gt 0 ]; then
    run "mono$mono-convert" "${convert_cmd[@]}" "$mono_in" -compress Group4 "$work/out.pdf"
  fi
  run "colour$colour-folionix" "$folionix" pdf -o "$work/out.pdf" "$colour_in"
  run "colour$colour-perpage" "$folionix" pdf -o "$work/out.pdf" "$colour_pages"/page-*.tif
  run "colour$colour-tiff2pdf" tiff2pdf -j -q 80 -o "$work/out.pdf" "$colour_in"
  if [ "$r" -eq 1 ] && [ ${#convert_cmd[@]} -gt 0 ]; then
    run "colour$colour-convert" "${convert_cmd[@]}" "$colour_in" -compress JPEG -quality 80 "$work/out.pdf"
  fi
done

echo "median of $runs runs (convert: 1); ratio = wall time / folionix pdf wall time (above 1: slower"
echo "than folionix); cpu = user + system seconds; peak mem = peak resident memory;"
echo "perpage = folionix pdf on the same pages as one file per page (only one input's pages"
echo "are decoded at a time)"
printf '%-9s %-9s %10s  %7s  %10s  %11s  %11s\n' set tool wall ratio cpu "peak mem" size
report "mono$mono" "${tools[@]}"
report "colour$colour" "${tools[@]}"
if [ ${#convert_cmd[@]} -eq 0 ] && [ "$with_convert" -eq 1 ]; then
  echo "convert: left out (ImageMagick's policy forbids PDF and no private mount namespace)"
fi

echo
echo "writer alone (pages sharing one bitmap, so only the writer's memory counts):"
for set_args in "mono 10" "mono $mono" "colour 5" "colour $colour"; do
  set -- $set_args
  printf '  %-6s %4d pages: %s\n' "$1" "$2" "$("$helper" shared "$1" "$2" "$work/shared.pdf" 2>/dev/null)"
done
