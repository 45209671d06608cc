/*
 * Keeps the steps a walk is inside as a stack. repeated compares every step, so each lookup costs
 * one comparison per level, and each enter needs its matching leave.
 */
#include "items/folder_trail.h"

namespace kvl {

const std::u16string* folder_trail::repeated(const std::u16string& source, int64_t parent,
                                             int64_t child) const {
    for (const step& s : steps_)
        if (s.parent == parent && s.child == child && s.source == source) return &s.path;
    return nullptr;
}

void folder_trail::enter(const std::u16string& source, int64_t parent, int64_t child,
                         const std::u16string& path) {
    steps_.push_back({source, parent, child, path});
}

}  // namespace kvl
