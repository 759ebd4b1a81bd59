// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

// This process's memory, as Linux reports it, in mebibytes.
namespace process_memory {

// Resident set size now, from /proc/self/statm.
std::optional<double> residentMb();
// The highest resident set size since the start or the last resetPeak(), from VmHWM in
// /proc/self/status.
std::optional<double> peakResidentMb();
// Sets the peak back to the present size, so that the next peak belongs to one measurement.
// False where the kernel does not allow it; the peak then counts from the process's start.
bool resetPeak();

} // namespace process_memory
