#!/usr/bin/env bash
# Printing: the print routine (QPrinter's PDF output) against ImageMagick's convert writing
# the same pages to PDF, for two page counts; then the time from acPrint to a painted
# print preview of many colour pages.
#
#   bench/print_bench.sh [--counts "100 300"] [--preview N] [--no-convert] [--convert-max N]
#
# Pages: A4 at 300 dpi, half 1-bit and half colour (rendered letters). bench_print puts
# them into a page list (the page store keeps 512 MiB in memory and spills the rest, as
# in the window) and prints them one at a time; it reports the memory the print itself
# added at its peak. convert reads the same pages from two uncompressed TIFFs
# (bench_pdf_writer) and writes them with -compress zip (lossless, as Qt writes 1-bit
# pages; Qt writes colour as JPEG). Debian's ImageMagick policy forbids writing PDF, so
# convert runs in a private mount namespace with bench/imagemagick/policy.xml (see
# bench/pdf_bench.sh), or is left out. convert runs once per count up to --convert-max
# (100): it holds every page in its pixel cache (about 80 MiB per page) and needs about
# five processor seconds per page, so 300 pages would take half an hour and spill
# gigabytes to disk.
#
# Needs a build (cmake --build build), /usr/bin/convert and /usr/bin/time.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
counts="100 300" previewPages=300 with_convert=1 convert_max=100
while [ $# -gt 0 ]; do
  case "$1" in
    --counts) counts=$2; shift 2 ;;
    --preview) previewPages=$2; shift 2 ;;
    --no-convert) with_convert=0; shift ;;
    --convert-max) convert_max=$2; shift 2 ;;
    *) echo "usage: $0 [--counts \"100 300\"] [--preview N] [--no-convert] [--convert-max N]" >&2; exit 2 ;;
  esac
done

cmake --build "$build" --target bench_print bench_pdf_writer >/dev/null
data=$build/bench-data
mkdir -p "$data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

convert_cmd=()
if [ "$with_convert" -eq 1 ]; then
  if /usr/bin/convert -list policy 2>/dev/null | grep -A1 'rights: None' | grep -q 'pattern: PDF'; then
    for flags in -m -rm; do
      if unshare $flags true 2>/dev/null; then
        convert_cmd=(unshare $flags sh -c 'mount --bind "$0" /etc/ImageMagick-6/policy.xml && exec /usr/bin/convert "$@"' "$root/bench/imagemagick/policy.xml")
        break
      fi
    done
  else
    convert_cmd=(env MAGICK_CONFIGURE_PATH="$root/bench/imagemagick" /usr/bin/convert)
  fi
fi

input() { # kind count -> uncompressed multi-page TIFF, generated once
  local path=$data/pdf-$1-$2.tif
  [ -s "$path" ] || "$build/out/bench_pdf_writer" tiff "$1" "$2" "$path" 2>/dev/null
  echo "$path"
}

printf '%-6s %-9s %8s  %8s  %13s  %9s\n' pages tool wall cpu "peak mem" size
for n in $counts; do
  line=$("$build/out/bench_print" print "$n" "$work/print.pdf" 2>/dev/null)
  # "N pages printed in S s (C s cpu), M MiB added at the peak, Z MB"
  echo "$line" | awk -v n="$n" '{
    gsub(/[(),]/, "");
    printf "%-6s %-9s %6.2f s  %6.2f s  %7.0f MiB*  %6.1f MB\n", n, "print", $5, $7, $10, $16 }'
  if [ ${#convert_cmd[@]} -gt 0 ] && [ "$n" -le "$convert_max" ]; then
    mono=$(input mono $((n / 2)))
    colour=$(input colour $((n - n / 2)))
    rm -f "$work/convert.pdf"
    if /usr/bin/time -f '%e %M %U %S' -o "$work/time" "${convert_cmd[@]}" "$mono" "$colour" \
        -compress zip "$work/convert.pdf" >/dev/null 2>"$work/err"; then
      read -r e m u s < "$work/time"
      awk -v n="$n" -v e="$e" -v m="$m" -v c="$(awk -v u="$u" -v s="$s" 'BEGIN {print u + s}')" \
          -v z="$(stat -c %s "$work/convert.pdf")" 'BEGIN {
        printf "%-6s %-9s %6.2f s  %6.2f s  %7.0f MiB   %6.1f MB\n", n, "convert", e, c, m / 1024, z / 1e6 }'
    else
      echo "convert failed: $(tail -n 2 "$work/err")" >&2
    fi
  fi
done
echo "* print: the memory the print added to the process at its peak (the page list holds"
echo "  the pages before, within the page store's budget); convert: its peak resident memory"
[ ${#convert_cmd[@]} -gt 0 ] || echo "convert: left out"

echo
"$build/out/bench_print" preview "$previewPages" 2>/dev/null
