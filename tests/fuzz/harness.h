// SPDX-License-Identifier: MIT
// What both fuzz targets do when their own harness fails, not libro.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void Guasto(const char *cosa)
{
    std::perror(cosa);
    std::abort();
}

// A system call's result, or the harness's failure if it is one.
inline long Controlla(long esito, const char *cosa)
{
    if (esito < 0)
        Guasto(cosa);
    return esito;
}
