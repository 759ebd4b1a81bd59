// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <vector>

// The figures of several runs of one measurement. The machine is shared, so a benchmark reports
// the median, and the spread says how far the runs strayed from it.

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The range of the runs, as a percentage of their median.
inline double spreadPercent(const std::vector<double>& values)
{
    const double middle = median(values);
    if (values.empty() || middle <= 0)
        return 0;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return 100 * (*high - *low) / middle;
}

// Each run times the panel and its floor back to back, so a slow spell of the machine falls on
// both; the median of the runs' own ratios holds better than the ratio of the two medians.
inline double pairedRatio(const std::vector<double>& panel, const std::vector<double>& floor)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(panel.size(), floor.size()); ++i) {
        if (floor[i] > 0)
            ratios.push_back(panel[i] / floor[i]);
    }
    return median(ratios);
}
