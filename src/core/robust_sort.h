#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace kvl {

// Orders items with a comparison that may be inconsistent (answering "after" both ways): a merge
// sort, which never leaves its range whatever the answers.
template <typename T, typename Compare>
void robust_sort(std::vector<T>& items, const Compare& compare) {
    std::vector<T> scratch(items.size());
    for (size_t width = 1; width < items.size(); width *= 2) {
        for (size_t lo = 0; lo < items.size(); lo += 2 * width) {
            const size_t mid = std::min(lo + width, items.size());
            const size_t hi = std::min(lo + 2 * width, items.size());
            size_t a = lo, b = mid, out = lo;
            while (a < mid && b < hi)
                scratch[out++] =
                    compare(items[b], items[a]) < 0 ? std::move(items[b++]) : std::move(items[a++]);
            while (a < mid) scratch[out++] = std::move(items[a++]);
            while (b < hi) scratch[out++] = std::move(items[b++]);
        }
        items.swap(scratch);
    }
}

}  // namespace kvl
