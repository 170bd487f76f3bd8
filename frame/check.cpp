/*
 * Reports a broken frame rule on stderr, flushed before abort ends the process.
 */
#include "frame/check.hpp"

#include <cstdio>
#include <cstdlib>

namespace frame::check {

void violated(const char* rule, const char* where) noexcept {
    std::fprintf(stderr, "wendle frame: %s %s\n", where, rule);
    std::fflush(stderr);
    std::abort();
}

}  // namespace frame::check
