#!/bin/sh
# Runs the compile command it is given as a syntax check (-fsyntax-only) and leaves an empty file in
# place of the object the command would have made, so that the build sees the file as done
# (cmake/FuzzCore.cmake).
set -e
out=
previous=
for arg in "$@"; do
  if [ "$previous" = "-o" ]; then out=$arg; fi
  previous=$arg
done
"$@" -fsyntax-only
if [ -n "$out" ]; then : > "$out"; fi
