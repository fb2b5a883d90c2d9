#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Mutation run: makes mutants of libro's source one change at a time and runs on each the
# README's test command, the default preset's build then its tests, to find faults that the
# tests let through:
#   tests/mutation/run.sh [-j JOBS] [--timeout SECONDS] [--scratch DIR] [--log FILE] [--list]
#                         [WHERE...]
# WHERE picks the lines to mutate: a function or class by name (Leggi_Riga, Console, or a
# pattern such as 'Scandisci_*'), or a line range (164-183, or 176 for one line); by default
# the whole file. --list prints the mutants and runs nothing.
#
# JOBS mutants (default 1) are tried at once, each in its own scratch copy of the work tree's
# tracked files, DIR/copy-N (DIR is build-mutation by default; two runs at once need two).
# A copy's build is kept from mutant to mutant and from run to run, so that a mutant costs
# one incremental build: libro, then, unless it came out the same, the tests that include its
# source. The tests that were slow on today's code run last, and a mutant's tests stop at its
# first failure, or after SECONDS (default 60 plus three times what the tests took on today's
# code), which kills it too: an endless loop is a fault. A failure that does not come again
# when its test runs alone is the test's own, and the tests run once more. The log (default
# DIR/log.txt) gets what the terminal gets.
#
# The changes: relations (< <= > >= == !=) moved and negated, + - * / & | << >> and their
# assignments swapped, ++ and --, && and ||, true and false, a ! or a unary minus dropped, an
# integer constant plus and minus 1, a simple statement on one line emptied, a bool
# function's return negated. Comments, literals and preprocessor lines are left alone.
#
# A mutant that does not compile counts as "not compiled"; one that compiles to the same
# libro as today's code, byte for byte, as "same program": equivalent by construction, code
# that this build leaves out or that the compiler makes alike. Neither counts in the score,
# killed / (killed + survived). Every survivor is printed as FILE:LINE: original -> mutant,
# for a reader to judge whether it is equivalent.
set -euo pipefail
exec python3 "$(dirname "$0")/mutants.py" "$@"
