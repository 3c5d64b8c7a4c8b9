#!/usr/bin/env bash
# avrine-widgets --list, --add and --remove where there is no display at all: each answers and exits
# normally, and the placements it changes are what the next --list shows.
# Arguments: the avrine-widgets program, the widget plug-in, a scratch folder.
set -u
program=$1 bundle=$2 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/runtime"
chmod 700 "$scratch/runtime"
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" \
    XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" "$program" --bundle "$bundle" "$@"
}
fail() { echo "FAIL: $*"; exit 1; }

out=$(run --list) || fail "--list exited with $?"
grep -q "AvrineWidget" <<<"$out" || fail "--list names no widget: $out"
grep -A1 "On the desktop:" <<<"$out" | grep -q "none" || fail "--list shows placements on a fresh desktop: $out"

id=$(run --add AvrineWidget --family M) || fail "--add exited with $?"
[ "$id" = "w1" ] || fail "--add answered '$id'"
out=$(run --list) || fail "--list after --add exited with $?"
grep -q "w1  AvrineWidget (medium)" <<<"$out" || fail "--list misses the added widget: $out"

run --add NoSuchWidget >/dev/null 2>&1
[ $? -eq 2 ] || fail "--add of an unknown kind did not exit with 2"

run --remove w1 || fail "--remove exited with $?"
out=$(run --list) || fail "--list after --remove exited with $?"
grep -A1 "On the desktop:" <<<"$out" | grep -q "none" || fail "--remove left the widget: $out"
run --remove w1 >/dev/null 2>&1
[ $? -eq 2 ] || fail "--remove of a widget not there did not exit with 2"
echo "ok"
