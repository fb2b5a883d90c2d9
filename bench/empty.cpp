// SPDX-License-Identifier: MIT
// Starts and ends, and nothing else: the floor of libro's start-up in bench/run.py.
int main() {}
