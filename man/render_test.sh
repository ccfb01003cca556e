#!/bin/sh
# Renders each manual page as man(1) would and fails on any warning, or on a
# page that lacks one of the sections every page here has. Skips (status 77)
# where groff is not installed.
set -u
dir=$1
if ! command -v groff >/dev/null 2>&1; then
  echo "groff not installed: manual pages not checked"
  exit 77
fi
status=0
for page in "$dir"/docupdate.1 "$dir"/wsimport.1 "$dir"/docdump.1 "$dir"/docexport.1; do
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page: groff warnings:"
    echo "$warnings"
    status=1
  fi
  text=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES NOTES "SEE ALSO"; do
    if ! printf '%s\n' "$text" | grep -q "^$section\$"; then
      echo "$page: no section $section"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "manual pages render without warnings"
exit $status
