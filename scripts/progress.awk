# Reads a build's output and prints one line per tenth of the way ("  40%"), so a long build does not
# look stuck while the compiler's own output goes to a log. Ninja prints "[n/m]", Make "[ p%]".
BEGIN { last = -1 }
{ p = -1 }
match($0, /^ *\[ *[0-9]+\/[0-9]+\]/) { split(substr($0, RSTART, RLENGTH), f, /[^0-9]+/); p = 100 * f[2] / f[3] }
match($0, /^ *\[ *[0-9]+%\]/) { split(substr($0, RSTART, RLENGTH), f, /[^0-9]+/); p = f[2] }
p >= 0 {
  p = int(p / 10) * 10
  if (p != last) { printf "  %3d%%\n", p; fflush(); last = p }
}
# The count Ninja starts with includes steps it may skip, and the install pip runs after the build
# prints no count: close the line when pip reports the module installed.
/^Successfully installed / { done = 1 }
END { if (done && last < 100) printf "  100%%\n" }
