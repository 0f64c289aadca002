#!/usr/bin/env bash
# Time from a fresh clone to a shown main window with the README's run command.
#
#   bench/clone_to_window.sh [--commit REV] [--keep DIR]
#
# Clones this repository (at REV, default HEAD) into a temporary folder, starts an X
# server of its own (Xvfb), runs `scripts/folionix-dev run` there with the compiler
# cache switched off (a new user has none) and prints the seconds until a window titled
# "Tarnholts Folionix light" is mapped, split into configure + build and start. The
# program is then ended. Packages must already be installed (`scripts/folionix-dev
# deps`), so no apt time is counted.
set -euo pipefail
cd "$(dirname "$0")/.."

commit=HEAD
keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --commit) commit="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    *) echo "usage: $0 [--commit REV] [--keep DIR]" >&2; exit 2 ;;
  esac
done

work="${keep:-$(mktemp -d)}"
mkdir -p "$work"
[ -z "$keep" ] && trap 'rm -rf "$work"' EXIT
clone="$work/clone"
rm -rf "$clone"
git clone --quiet --no-hardlinks "$(pwd)" "$clone"
git -C "$clone" checkout --quiet "$(git rev-parse "$commit")"

display=":$((100 + RANDOM % 800))"
Xvfb "$display" -screen 0 1400x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; [ -z "$keep" ] && rm -rf "$work"' EXIT
for _ in $(seq 100); do
  xwininfo -root -display "$display" >/dev/null 2>&1 && break
  sleep 0.1 # polling the X server until it answers; no condition to wait on
done

log="$work/run.log"
start=$(date +%s.%N)
(
  cd "$clone"
  export DISPLAY="$display" CCACHE_DISABLE=1 XDG_RUNTIME_DIR="$work/runtime"
  export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  exec setsid scripts/folionix-dev run
) >"$log" 2>&1 &
runner=$!

built=
shown=
while kill -0 "$runner" 2>/dev/null; do
  if [ -z "$built" ] && [ -x "$clone/build/out/LFolionix" ] && grep -q "Linking.*out/LFolionix$" "$log"; then
    built=$(date +%s.%N)
  fi
  if xwininfo -root -tree -display "$display" 2>/dev/null | grep -q '"Tarnholts Folionix light'; then
    shown=$(date +%s.%N)
    break
  fi
  sleep 0.2 # polling the X server's window tree
done
kill -TERM -- "-$runner" 2>/dev/null || true # setsid made it its own process group
wait "$runner" 2>/dev/null || true

if [ -z "$shown" ]; then
  echo "no window appeared; log: $log" >&2
  tail -20 "$log" >&2
  exit 1
fi
steps=$(grep -c '^\[[0-9]*/[0-9]*\]' "$log" || true)
printf 'clone to shown window: %.1f s (%s build steps; LFolionix linked after %.1f s)\n' \
  "$(echo "$shown - $start" | bc)" "$steps" "$(echo "${built:-$shown} - $start" | bc)"
