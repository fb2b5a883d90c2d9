#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command, a Windows test under Wine, with a pseudo-terminal as its standard input,
# since Wine makes a console only of a terminal. script(1) gives the terminal; the command's
# own output goes past it, straight to this script's, so that no terminal rewrites it.
# Without script, or where it cannot open a pseudo-terminal, the command runs as it is, and
# its tests say that they have no console.
set -euo pipefail
if ! command -v script >/dev/null || ! script -qefc true /dev/null </dev/null >/dev/null 2>&1; then
    exec "$@"
fi
# The two descriptors that pass the output on are closed in the command: Wine's own programs,
# which the command may start and which last as long as the Wine session, would keep them
# open, and CTest would wait for the session's end to see the end of the test's output.
exec 3>&1 4>&2
script -qefc "$(printf '%q ' "$@") >&3 2>&4 3>&- 4>&-" /dev/null </dev/null >/dev/null
