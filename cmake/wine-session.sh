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
"$wine" "$@" >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $status
