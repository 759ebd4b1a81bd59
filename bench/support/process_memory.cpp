// SPDX-License-Identifier: MIT
#include "process_memory.h"

#include <fstream>
#include <string>
#include <unistd.h>

namespace process_memory {

// Reads the process's own memory figures from /proc and turns them into mebibytes; a file or field
// that cannot be read gives no value instead of a zero. To measure one step, call resetPeak()
// before it and peakResidentMb() after it.
std::optional<double> residentMb()
{
    std::ifstream statm("/proc/self/statm");
    long long totalPages = 0;
    long long residentPages = 0;
    if (!(statm >> totalPages >> residentPages))
        return std::nullopt;
    // statm counts in pages: 25600 resident pages of 4096 bytes make 100 MiB.
    return double(residentPages) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::optional<double> peakResidentMb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long long kib = 0;
            if (status >> kib)
                return double(kib) / 1024.0;
            return std::nullopt;
        }
        status.ignore(4096, '\n');
    }
    return std::nullopt;
}

bool resetPeak()
{
    // "5" resets the peak resident size (Linux 4.0 and later).
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    // The text is buffered until the flush, so a refusal by the kernel shows in the stream's state
    // only afterwards.
    clearRefs.flush();
    return bool(clearRefs);
}

} // namespace process_memory
