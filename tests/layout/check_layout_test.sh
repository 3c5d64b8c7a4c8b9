#!/usr/bin/env bash
# The layout check finds each kind of wrong-way include planted in a small tree, and only those.
set -u
src="$1"
out=$("$src/scripts/check-layout" "$src/tests/fixtures/layout")
rc=$?
if [ $rc -ne 1 ]; then
  echo "the planted includes passed the check (exit $rc)"
  exit 1
fi
for planted in "shared/core/planted.h:3" "platform/power/planted.cpp:1" "app/ui/window/history/planted.cpp:2" \
               "app/ui/window/common/planted.h:3"; do
  if ! grep -q "$planted:" <<<"$out"; then
    echo "missed $planted in:"
    echo "$out"
    exit 1
  fi
done
for allowed in "app/ui/window/history/planted.cpp:1" "app/ui/window/overview/allowed.h"; do
  if grep -q "$allowed" <<<"$out"; then
    echo "flagged an allowed include, $allowed, in:"
    echo "$out"
    exit 1
  fi
done
