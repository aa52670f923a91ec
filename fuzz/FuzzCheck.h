#pragma once

#include <cstdio>
#include <cstdlib>

// A property a fuzz target holds its code to: when it fails, the input is a
// finding like any crash, and libFuzzer keeps it.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);               \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
