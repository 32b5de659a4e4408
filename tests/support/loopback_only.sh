#!/bin/sh
# Runs a test program in a network namespace of its own that has only a loopback interface, so
# that a socket test which forgot to point somewhere local reaches nothing outside (no public
# resolver, no real server). Where namespaces cannot be made (no privilege), it runs the program
# as it is and says so on standard error.
if unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
echo "loopback_only: no network namespace here; running $1 in the machine's own network" >&2
exec "$@"
