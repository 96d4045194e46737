#!/usr/bin/env bash
# Time from start to the first mapped window, for the application and for a bare Qt window of
# the same title, alternating under one virtual X server; prints each median and their ratio.
# Usage: bench/startup-vs-bare-window.sh [build folder] [runs] [returning|first]
# "returning" (the default) starts as a returning user does: onboarding done, the store made by an
# earlier start; the first window is the main window. "first" starts as a new user does, with an
# empty home; the first window is the onboarding window. Each run gets a private copy of the home
# folder; the font cache is shared between the runs and built before them.
set -euo pipefail
build=${1:-build}
runs=${2:-9}
kind=${3:-returning}
case "$kind" in returning|first) ;; *) echo "the kind of start is returning or first" >&2; exit 2 ;; esac
app="$build/corvane"
bare="$build/bench/bench_bare_window"
for program in "$app" "$bare"; do
    [ -x "$program" ] || { echo "missing $program (build the corvane and bench_bare_window targets)" >&2; exit 2; }
done
command -v Xvfb >/dev/null && command -v xwininfo >/dev/null || { echo "needs Xvfb and xwininfo" >&2; exit 2; }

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
for _ in $(seq 200); do xwininfo -root >/dev/null 2>&1 && break; done

# Whether a top-level window named "Corvane" (with a class: not Qt's hidden client leader) is
# viewable.
viewable() {
    local id
    for id in $(xwininfo -root -tree 2>/dev/null | awk '/"Corvane": \("/ { print $1 }'); do
        xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && return 0
    done
    return 1
}

# The home folder every run starts from (copied).
template="$work/template"
mkdir -p "$template/.config/Corvane"
if [ "$kind" = returning ]; then
    echo '{ "hasCompletedOnboarding": true }' >"$template/.config/Corvane/Corvane.json"
fi

# Milliseconds from the start of `program` to a viewable window named "Corvane" (polled), in a
# copy of the template home, or in the home folder given second.
measure() {
    local home=${2:-}
    if [ -z "$home" ]; then
        home="$work/home-$RANDOM$RANDOM"
        cp -a "$template" "$home"
    fi
    local start end pid
    start=$(date +%s%N)
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$work/cache" \
        CORVANE_QUIET_LOG=1 "$1" >/dev/null 2>&1 &
    pid=$!
    until viewable; do
        kill -0 "$pid" 2>/dev/null || { echo "$1 ended before showing a window" >&2; exit 1; }
    done
    end=$(date +%s%N)
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo $(( (end - start) / 1000000 ))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One start of each first, so that the font cache (shared by all runs) is built; a returning
# user's store is made by that start.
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
