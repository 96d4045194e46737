#!/usr/bin/env bash
# Time from start to the first mapped window, for the application and for a bare Qt window of
# the same title, alternating under one virtual X server; prints each median and their ratio.
# The window's mapping is taken from the X server's event (bench/FirstWindow.cpp), not polled.
# Usage: bench/startup-vs-bare-window.sh [build folder] [runs] [returning|first]
# "returning" (the default) starts as a returning user does: onboarding done, a store of 100,000
# messages in 1,000 chats, opened once by an earlier start; the first window is the main window.
# "first" starts as a new user does, with an empty home; the first window is the onboarding window.
# Each run gets a private copy of the home folder; the font cache is shared between the runs and
# built before them.
set -euo pipefail
build=${1:-build}
runs=${2:-9}
kind=${3:-returning}
case "$kind" in returning|first) ;; *) echo "the kind of start is returning or first" >&2; exit 2 ;; esac
app="$build/corvane"
bare="$build/bench/bench_bare_window"
storeWriter="$build/bench/bench_startup_store"
waiter="$build/bench/bench_first_window"
for program in "$app" "$bare" "$storeWriter" "$waiter"; do
    [ -x "$program" ] || { echo "missing $program (build corvane and the corvane_benchmarks target)" >&2; exit 2; }
done
command -v Xvfb >/dev/null && command -v xdpyinfo >/dev/null || { echo "needs Xvfb and xdpyinfo" >&2; exit 2; }

work=$(mktemp -d)
display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() {
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 200); do xdpyinfo >/dev/null 2>&1 && break; done

# The home folder every run starts from (copied).
template="$work/template"
mkdir -p "$template/.config/Corvane"
if [ "$kind" = returning ]; then
    echo '{ "hasCompletedOnboarding": true }' >"$template/.config/Corvane/Corvane.json"
    "$storeWriter" "$template/.local/share/Corvane" >/dev/null
fi

# Milliseconds from the start of `program` to the mapping of its window named "Corvane" (the X
# server's event, seen by bench_first_window), in a copy of the template home, or in the home
# folder given second.
measure() {
    local home=${2:-}
    if [ -z "$home" ]; then
        home="$work/home-$RANDOM$RANDOM"
        cp -a "$template" "$home"
    fi
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$work/cache" \
        CORVANE_QUIET_LOG=1 "$waiter" "$1" 2>/dev/null || { echo "$1 showed no window" >&2; exit 1; }
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One start of each first, so that the font cache (shared by all runs) is built; a returning
# user's store is migrated by that start.
if [ "$kind" = returning ]; then
    measure "$app" "$template" >/dev/null
else
    measure "$app" >/dev/null
fi
measure "$bare" >/dev/null
appTimes=()
bareTimes=()
for _ in $(seq "$runs"); do
    appTimes+=("$(measure "$app")")
    bareTimes+=("$(measure "$bare")")
done
appMedian=$(printf '%s\n' "${appTimes[@]}" | median)
bareMedian=$(printf '%s\n' "${bareTimes[@]}" | median)
echo "application ($kind start): ${appTimes[*]} ms (median $appMedian)"
echo "bare window: ${bareTimes[*]} ms (median $bareMedian)"
awk -v a="$appMedian" -v b="$bareMedian" 'BEGIN { printf "ratio: %.2f\n", a / b }'
echo "shared libraries: application $(ldd "$app" | wc -l), bare window $(ldd "$bare" | wc -l)"
