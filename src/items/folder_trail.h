#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvl {

// The folders a depth-first walk is inside, as steps from a folder into a subfolder, each named by
// the positions that identify the two on their source. A damaged volume may hold a folder inside
// itself; the loop closes where a step repeats: that subfolder was entered from that folder
// before, so everything below it is being walked already.
class folder_trail {
  public:
    // The path the step had when it was taken before, or null when it is new.
    const std::u16string* repeated(const std::u16string& source, int64_t parent, int64_t child) const;
    void enter(const std::u16string& source, int64_t parent, int64_t child, const std::u16string& path);
    void leave() { steps_.pop_back(); }
    void clear() { steps_.clear(); }
    size_t depth() const { return steps_.size(); }

  private:
    struct step {
        std::u16string source;
        int64_t parent = 0;
        int64_t child = 0;
        std::u16string path;
    };
    std::vector<step> steps_;
};

}  // namespace kvl
