#!/usr/bin/env bash
# scripts/deps against fake dpkg-query, apt-get, id and sleep: it waits while another package manager holds
# the lock and says so, fails at once on any other error, gives up once its patience is spent, and leaves
# apt alone when every package is installed.
set -u
src="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"

# dpkg-query: every package installed unless $work/missing names it.
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/bin/sh
for package; do :; done
if [ -e "$FAKE_WORK/missing" ]; then
  while read -r line; do [ "$line" = "$package" ] && exit 1; done <"$FAKE_WORK/missing"
fi
printf 'install ok installed'
FAKE
# apt-get: records each call; while $work/held holds a count above 0, fails as a held lock does and
# counts down; $work/broken makes it fail otherwise.
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_WORK/calls"
held=$(cat "$FAKE_WORK/held" 2>/dev/null || echo 0)
if [ "$held" -gt 0 ]; then
  echo $((held - 1)) >"$FAKE_WORK/held"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
  echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
  exit 100
fi
if [ -e "$FAKE_WORK/broken" ]; then
  echo "E: Unable to locate package no-such-package" >&2
  exit 100
fi
exit 0
FAKE
printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
printf '#!/bin/sh\necho "$1" >>"$FAKE_WORK/slept"\n' >"$work/bin/sleep"
chmod +x "$work/bin/"*
export FAKE_WORK="$work" PATH="$work/bin:$PATH"

failures=0
fail() {
  echo "FAILED: $*"
  echo "--- standard error:"
  cat "$work/err"
  echo "--- apt-get calls:"
  cat "$work/calls" 2>/dev/null
  failures=$((failures + 1))
}
# run CASE: a fresh state, then scripts/deps; its exit code in $rc.
run() {
  rm -f "$work/missing" "$work/held" "$work/broken" "$work/calls" "$work/slept"
  "$@"
  "$src/scripts/deps" >"$work/out" 2>"$work/err"
  rc=$?
}
calls() { wc -l <"$work/calls" 2>/dev/null || echo 0; }

# Every package there: apt is never run.
run true
[ "$rc" -eq 0 ] || fail "all installed: exit $rc"
[ ! -e "$work/calls" ] || fail "all installed: apt-get ran"
grep -q "Packages: all installed" "$work/err" || fail "all installed: not said"

# Another package manager holds the lock for three tries: deps waits, says so once, and installs.
run eval 'echo qt6-base-dev >"$work/missing"; echo 3 >"$work/held"'
[ "$rc" -eq 0 ] || fail "held lock: exit $rc"
[ "$(grep -c "Waiting for another package manager" "$work/err")" -eq 1 ] || fail "held lock: the wait not said once"
grep -q "held by process 4242 (unattended-upgr)" "$work/err" || fail "held lock: the holder not named"
grep -q "^update -qq$" "$work/calls" || fail "held lock: no update"
grep -q "^install -y -qq --no-install-recommends qt6-base-dev$" "$work/calls" || fail "held lock: no install"
[ "$(calls)" -eq 5 ] || fail "held lock: $(calls) calls, not 3 refused and 2 done"

# Any other error fails at once, shown, without waiting.
run eval 'echo qt6-base-dev >"$work/missing"; touch "$work/broken"'
[ "$rc" -ne 0 ] || fail "broken: exit 0"
grep -q "Unable to locate package" "$work/err" || fail "broken: the error not shown"
grep -q "Waiting" "$work/err" && fail "broken: waited"
[ ! -e "$work/slept" ] || fail "broken: slept"
[ "$(calls)" -eq 1 ] || fail "broken: $(calls) calls"

# A lock held beyond the patience is an error, with apt's own words.
run eval 'echo qt6-base-dev >"$work/missing"; echo 1000 >"$work/held"; export AVRINE_APT_LOCK_WAIT=20'
unset AVRINE_APT_LOCK_WAIT
[ "$rc" -ne 0 ] || fail "patience: exit 0"
grep -q "Unable to acquire the dpkg frontend lock" "$work/err" || fail "patience: the error not shown"
[ "$(calls)" -eq 5 ] || fail "patience: $(calls) calls, not one at once and one each 5 s for 20 s"

exit $((failures > 0))
