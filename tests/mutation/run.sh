#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Mutation run: makes mutants of libro's source, one small change each, and builds and tests
# each to find the faults that the tests let through. It prints only what is new: a survivor
# that tests/mutation/equivalent.txt does not list as equivalent, or a listed one that a test
# kills.
#   tests/mutation/run.sh [-j JOBS] [--timeout SECONDS] [--scratch DIR] [--log FILE] [WHERE...]
#   tests/mutation/run.sh --list [WHERE...]
#   tests/mutation/run.sh --stale
# WHERE picks the lines to change: a function, class, struct, union or enum by name, a member
# as NAME or CLASS::NAME, a pattern such as 'Scrivi_*' or 'Console::*', or a line range (164-183,
# or 176 for one line); by default the whole file. --list prints the mutants of what WHERE
# picked, and which are listed as equivalent, and runs nothing; a name that matches nothing
# prints every name there is. --stale fails, saying which, if the list has an entry of a mutant
# that today's code no longer gives; --list and a run say so too.
#
# A mutant in Windows-only code (under #ifdef _WIN32, not its #else) is built and tested with
# the windows preset, under Wine; any other with the default preset. JOBS mutants (default 1)
# are tried at once, each in its own scratch copy of the work tree's tracked files, DIR/copy-N
# (DIR is build-mutation by default; two runs at once need two), whose builds are kept from
# mutant to mutant and from run to run: a mutant costs an incremental build. Its tests stop at
# the first failure, or after SECONDS (default 60 plus three times what its preset's tests took
# on today's code), which kills it too: an endless loop is a fault. A failure that does not
# come again when its test runs alone is the test's own, and the tests run once more. The log
# (default DIR/log.txt) has every mutant's verdict.
#
# The changes: relations (< <= > >= == !=) moved and negated, + - * / & | << >> and their
# assignments swapped, ++ and --, && and ||, true and false, a ! or a unary minus dropped, an
# integer constant plus and minus 1, a simple statement on one line emptied, a bool
# function's return negated. Comments, literals and preprocessor lines are left alone.
#
# A mutant that does not compile counts as "not compiled". One after which every program of
# its preset's build, libro and each test executable, has the same bytes as with today's code
# counts as "same program": no test can tell it apart, and it needs no entry in the list.
# Builds run with SOURCE_DATE_EPOCH (0 unless it is set), so that the same source gives the
# same bytes; the run stops if two builds of today's code differ. The score is killed /
# (killed + survivors not listed). Each survivor not listed is printed as an entry of the list
# with its reason to be written, after a comment giving FILE:LINE, and (windows) after it for a
# Windows mutant. The run exits with 1 if it printed any, or a listed mutant that was killed.
set -euo pipefail
exec python3 "$(dirname "$0")/mutants.py" "$@"
