#!/usr/bin/env bash
# Prints one line per tenth of a build's output read from standard input (scripts/progress.awk). The
# lines must come out as the build goes: mawk reads a pipe in large blocks unless it is told to read it
# line by line, and would print every tenth at once when the build ends.
awk_script="$(dirname "$0")/progress.awk"
if awk -W version 2>/dev/null | grep -q mawk; then
  exec awk -W interactive -f "$awk_script"
fi
exec awk -f "$awk_script"
