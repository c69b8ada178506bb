#!/bin/sh
# The program's command line as a user meets it: no display, help without one, and the
# screenshot's format taken from its suffix. Usage: program_cli_test.sh PROGRAM WORKDIR
exe=$1
work=$2
mkdir -p "$work"
failed=0
passed=0

# A display number with no server behind it.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
nodisplay=":$n"

# expect NAME STATUS LINES PATTERN -- COMMAND...: the exit status, the number of lines
# printed on both streams ('-' for any) and an extended regular expression one must match.
expect() {
  name=$1 status=$2 lines=$3 pattern=$4
  shift 5
  out=$("$@" 2>&1)
  rc=$?
  count=$(printf '%s\n' "$out" | grep -c '')
  if [ "$rc" -ne "$status" ] || { [ "$lines" != - ] && [ "$count" -ne "$lines" ]; } ||
     ! printf '%s\n' "$out" | grep -Eq "$pattern"; then
    echo "FAIL $name: status $rc (want $status), $count lines (want $lines), output:"
    printf '%s\n' "$out" | sed 's/^/    /'
    failed=$((failed + 1))
  else
    echo "ok   $name"
    passed=$((passed + 1))
  fi
}

expect "no display: one clear line, status 1" 1 1 "no display could be opened.*offscreen" -- \
  env -u QT_QPA_PLATFORM DISPLAY="$nodisplay" "$exe"
expect "no such platform: one clear line, status 1" 1 1 "could not start.*nosuch" -- \
  env QT_QPA_PLATFORM=nosuch "$exe"
expect "--help needs no display" 0 - "^usage: CorvaneImageListTester" -- \
  env -u QT_QPA_PLATFORM DISPLAY="$nodisplay" "$exe" --help
expect "a screenshot suffix that names no format is refused" 2 - "must end in .png" -- \
  "$exe" -platform offscreen --screenshot "$work/window.gif"
rm -f "$work/window.jpg"
expect "a .jpg screenshot" 0 - "" -- "$exe" -platform offscreen --screenshot "$work/window.jpg"
if [ "$(od -An -tx1 -N3 "$work/window.jpg" 2>/dev/null | tr -d ' ')" = ffd8ff ]; then
  echo "ok   the .jpg screenshot is a JPEG file"
  passed=$((passed + 1))
else
  echo "FAIL the .jpg screenshot is not a JPEG file"
  failed=$((failed + 1))
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
