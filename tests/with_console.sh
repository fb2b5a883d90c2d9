#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command, a Windows test under Wine, with a pseudo-terminal as its standard input,
# since Wine makes a console only of a terminal. script(1) gives the terminal; the command's
# own output goes past it, straight to this script's, so that no terminal rewrites it.
# Without script, or where it cannot open a pseudo-terminal, the command runs as it is, and
# its tests say that they have no console. The command gets the output as its own and no copy
# of it beside: a Wine session that the command boots lasts beyond it, and whatever of the
# session held a copy would keep the output open, and CTest waiting, until the session ends.
set -euo pipefail
if ! command -v script >/dev/null || ! script -qefc true /dev/null </dev/null >/dev/null 2>&1; then
    exec "$@"
fi
exec 3>&1 4>&2
script -qefc "$(printf '%q ' "$@") >&3 2>&4 3>&- 4>&-" /dev/null </dev/null >/dev/null
