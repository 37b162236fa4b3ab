// Counts every heap allocation of the process (malloc, calloc, realloc and everything built on
// them, operator new included), on every thread. Linked into a benchmark binary only.
#pragma once

#include <cstdint>

namespace vq::bench {

std::uint64_t allocations();

}  // namespace vq::bench
