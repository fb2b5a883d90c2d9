#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine: wine-session.sh WINESERVER WINE PROGRAM [ARGUMENT...]
# Debian's Wine server quits the moment its last program ends, and the next program boots the
# Wine session again, while the old one may still be shutting down. A server that stays a
# minute after its last program keeps one session for the whole run; where one runs already,
# the one started here leaves at once.
# The session's own programs keep open the output of whichever program made them start, for as
# long as the session lasts: through a pipe, whoever reads it would wait for the session's end.
# The output goes through files instead, and is passed on once the program has ended.
server=$1
wine=$2
shift 2
mkdir -p "${WINEPREFIX:-$HOME/.wine}" # the server starts in it
"$server" -p60 </dev/null >/dev/null 2>&1
out=$(mktemp) && err=$(mktemp) || exit 125
# Debian's Wine has no preloader to keep free the page that it shares with its server, at
# 0x7ffe0000: the loader is at 0x7d000000, and the kernel starts the loader's heap up to 1 GiB
# past it at random. One program in some thousands finds the page taken, and ends at once with
# status 1 and no word (WINEDEBUG=err+virtual shows "failed to map the shared user data:
# c0000018"). Unmoved, the heap starts where the loader ends, in the programs it starts too.
# Where the personality cannot be set, as in a container that forbids it, they run as they are.
if setarch -R true 2>/dev/null; then
    set -- setarch -R "$wine" "$@"
else
    set -- "$wine" "$@"
fi
"$@" >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $status
