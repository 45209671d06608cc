#pragma once

#include <cstdint>

// Locks the calling process down before it reads hostile data: resource limits, no root, no new
// privileges and a system-call allow-list that kills the process on any other call. What it may
// still do: read and write the descriptors it has, manage its memory, use threads' futexes, tell
// the time and exit.
namespace kvl::platform {

struct sandbox_limits {
    // 0: none (AddressSanitizer reserves terabytes of address space for its shadow memory).
    uint64_t address_space = uint64_t{1} << 30;
    uint64_t cpu_seconds = 5;
    // Descriptors it may hold: the three standard ones.
    uint64_t open_files = 3;
    // Whether it may make pipes to itself (the sanitizers' runtime probes memory through one).
    bool pipes = false;
};

// False, with errno set, when a step could not be taken; the process must then not go on.
bool enter_sandbox(const sandbox_limits& limits);

}  // namespace kvl::platform
