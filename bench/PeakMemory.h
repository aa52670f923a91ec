#pragma once

#include <sys/resource.h>

// The process's peak resident memory so far, in MB: a reader that took a huge
// input in raises it for good, a bounded one leaves it where it was.
inline double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}
