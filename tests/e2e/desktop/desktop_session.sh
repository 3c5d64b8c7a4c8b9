#!/usr/bin/env bash
# The app and the widget host on an X desktop of the test's own: Xvfb at 1366 × 768, the openbox window
# manager, a private session bus and a stand-in for the desktop's tray. It adds every widget kind and
# reads their windows' geometry and shape back, opens the panel through the tray item's Activate, reads the item's
# menu over com.canonical.dbusmenu, quits the app and checks that the widgets keep its last values.
# Every wait is for something to happen, with the suite's patience; nothing waits for a guessed time.
# Arguments: the folder of avrine and avrine-widgets, the widget plug-in, the tray stand-in, a scratch folder.
set -u
bin=$1 bundle=$2 tray=$3 scratch=$4
patience=120

if [ "${AVRINE_DESKTOP_INSIDE:-}" != 1 ]; then
  for tool in xvfb-run dbus-run-session dbus-send openbox xwininfo xprop; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/deps installs it)"; exit 77; }
  done
  rm -rf "$scratch" && mkdir -p "$scratch"
  export AVRINE_DESKTOP_INSIDE=1
  exec xvfb-run -a -e "$scratch/xvfb.log" -s "-screen 0 1366x768x24 -nolisten tcp" \
    dbus-run-session -- bash "$0" "$@"
fi

fail() {
  echo "FAIL: $*"
  for log in "$scratch"/*.log; do echo "--- $log"; tail -n 40 "$log"; done
  exit 1
}
# Runs the command until it succeeds; fails the test when it never does within the patience.
wait_for() {
  local what=$1 deadline=$((SECONDS + patience))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || fail "no $what within ${patience} s"
    sleep 0.2
  done
}

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; }
trap cleanup EXIT

mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
  XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=xcb LANG=C.UTF-8 LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY QT_STYLE_OVERRIDE

widgets() { "$bin/avrine-widgets" --bundle "$bundle" "$@"; }

# The window manager, then the tray.
openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
pids+=($!)
wait_for "window manager" bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'
"$tray" >"$scratch/tray-items" 2>"$scratch/tray.log" &
pids+=($!)
has_name() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListNames 2>/dev/null | grep -q "\"$1\""
}
wait_for "tray on the session bus" has_name org.kde.StatusNotifierWatcher

# What the time-left control says while nothing was ever published.
time_left() { widgets --list | sed -n 's/^  AvrineBatteryTimeLeft  //p'; }
missing=$(time_left)
[ -n "$missing" ] || fail "avrine-widgets --list names no time-left control"

# The widget host first, as at a login, then the app on the simulated machine.
widgets >"$scratch/widgets.log" 2>&1 &
host=$!
pids+=($host)
wait_for "widget host listening" test -S "$XDG_RUNTIME_DIR/avrine/widgets.sock"
AVRINE_LOG=stderr "$bin/avrine" --simulate >"$scratch/app.log" 2>&1 &
app=$!
pids+=($app)
wait_for "tray item registered" grep -q . "$scratch/tray-items"
item=$(head -n 1 "$scratch/tray-items")
wait_for "snapshot published" bash -c "[ \"\$(\"$bin/avrine-widgets\" --bundle \"$bundle\" --list | sed -n 's/^  AvrineBatteryTimeLeft  //p')\" != \"$missing\" ]"

# Every widget kind, in its medium size where it has one (the kinds and their sizes from one listing).
listing=$(widgets --list)
mapfile -t kinds < <(awk '/^Widgets:/{on=1; next} /^[A-Z]/{on=0} on && NF {print $1}' <<<"$listing")
((${#kinds[@]} >= 5)) || fail "avrine-widgets --list names ${#kinds[@]} widget kinds"
names=()
for kind in "${kinds[@]}"; do
  line=$(grep "^  $kind  " <<<"$listing")
  family=small
  [[ $line == *medium* ]] && family=medium
  widgets --add "$kind" --family "$family" >/dev/null || fail "--add $kind"
  names+=("$(sed -E "s/^  $kind  (.*) \\(.*\\)$/\\1/" <<<"$line")")
done

# The viewable windows named $1: one "id x y width height" line each.
windows_named() {
  local id
  for id in $(xwininfo -root -tree | grep -F "\"$1\": (" | awk '{print $1}'); do
    xwininfo -id "$id" | awk -v id="$id" '
      /Absolute upper-left X:/ {x=$NF} /Absolute upper-left Y:/ {y=$NF} /Width:/ {w=$NF} /Height:/ {h=$NF}
      /Map State:/ {v=($NF=="IsViewable")} /Override Redirect State:/ {o=$NF}
      END {if (v) print id, x, y, w, h, o}'
  done
}
all_widgets_shown() {
  local name
  : >"$scratch/geometry"
  for name in "${names[@]}"; do
    windows_named "$name" | awk '$6 == "no"' >>"$scratch/geometry"
  done
  [ "$(wc -l <"$scratch/geometry")" -eq "${#names[@]}" ]
}
wait_for "every widget on the screen" all_widgets_shown
echo "widgets (id x y width height):"
cat "$scratch/geometry"
awk '{x[NR]=$2; y[NR]=$3; w[NR]=$4; h[NR]=$5}
  END {
    for (i = 1; i <= NR; i++) {
      if (x[i] < 0 || y[i] < 0 || x[i] + w[i] > 1366 || y[i] + h[i] > 768) { print "off the screen: " i; bad=1 }
      for (j = i + 1; j <= NR; j++)
        if (x[i] < x[j] + w[j] && x[j] < x[i] + w[i] && y[i] < y[j] + h[j] && y[j] < y[i] + h[i]) {
          print "overlap: " i " and " j; bad=1 }
    }
    exit bad }' "$scratch/geometry" || fail "widgets overlap or leave the screen"
# openbox composites nothing: the widgets' windows are cut to their rounded corners, not black there.
while read -r id _; do
  xwininfo -shape -id "$id" | grep -q "Window shape extents" || fail "widget window $id has no shape of its own"
done <"$scratch/geometry"
echo "widgets shaped: $(wc -l <"$scratch/geometry")"

# A click on the tray item opens the panel: an override-redirect window of the app's.
dbus-send --session --print-reply --dest="$item" /StatusNotifierItem org.kde.StatusNotifierItem.Activate \
  int32:683 int32:12 >/dev/null || fail "Activate"
panel_open() { windows_named "Avrine" | awk '$6 == "yes"' | grep -q .; }
wait_for "panel open" panel_open
echo "panel: $(windows_named Avrine | awk '$6 == "yes"')"

# The item's menu, as the tray reads it.
menu=$(dbus-send --session --print-reply --dest="$item" /StatusNotifierItem org.freedesktop.DBus.Properties.Get \
  string:org.kde.StatusNotifierItem string:Menu | awk '/object path/ {gsub(/"/, "", $NF); print $NF}')
[ "$menu" = /MenuBar ] || fail "the item names no menu ($menu)"
layout=$(dbus-send --session --print-reply --dest="$item" "$menu" com.canonical.dbusmenu.GetLayout \
  int32:0 int32:-1 array:string:) || fail "GetLayout"
for label in "Open Avrine" "Show Panel" "Charge Control" "Top Up" "Settings…" "Quit Avrine"; do
  grep -qF "string \"$label\"" <<<"$layout" || fail "the menu has no \"$label\""
done
[ "$(grep -c 'string "checkmark"' <<<"$layout")" -eq 2 ] || fail "Charge Control and Top Up are not check items"
echo "menu: $(grep -oE 'string "[^"]+"' <<<"$layout" | grep -vE '"(label|enabled|type|toggle-type|toggle-state|children-display|separator|checkmark|submenu)"' | tr '\n' ' ')"
icon=$(dbus-send --session --print-reply --dest="$item" /StatusNotifierItem org.freedesktop.DBus.Properties.Get \
  string:org.kde.StatusNotifierItem string:IconName | awk '/string/ {gsub(/"/, "", $NF); print $NF}')
[[ $icon == avrine-*-symbolic ]] || fail "the item names no symbolic icon ($icon)"
echo "icon: $icon"

# The app quits as at a logout; the widgets keep its last values, marked stale.
before=$(time_left)
kill -TERM "$app"
wait "$app"
kill -0 "$host" 2>/dev/null || fail "the widget host went away with the app"
after=$(time_left)
echo "time left: fresh \"$before\", after quitting \"$after\", never published \"$missing\""
[ "$after" != "$missing" ] || fail "after quitting, the widgets show nothing was ever published"
wait_for "widgets still on the screen" all_widgets_shown
echo "ok"
