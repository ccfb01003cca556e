#!/bin/sh
# Installs the build into a scratch prefix and checks that the three programs
# and their manual pages land where GNUInstallDirs puts them, and nothing else
# goes into the program directory.
set -eu
cmake=$1 build=$2 bindir=$3 mandir=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
status=0
for program in docdump docexport docupdate wsimport; do
  if [ ! -x "$prefix/$bindir/$program" ]; then
    echo "missing: $bindir/$program"
    status=1
  fi
  if [ ! -f "$prefix/$mandir/man1/$program.1" ]; then
    echo "missing: $mandir/man1/$program.1"
    status=1
  fi
done
installed=$(ls "$prefix/$bindir" | tr '\n' ' ')
if [ "$installed" != "docdump docexport docupdate wsimport " ]; then
  echo "programs installed: $installed"
  status=1
fi
if [ $status -eq 0 ]; then
  "$prefix/$bindir/docdump" --version
  echo "installed under $prefix: $bindir/{docdump,docexport,docupdate,wsimport}, $mandir/man1/*.1"
fi
exit $status
