/*
 * Ends the process with a line on stderr naming the broken rule and its place.
 */
#include "frame/check.hpp"

#include <cstdio>
#include <cstdlib>

namespace frame::check {

void violated(const char* rule, const char* where) noexcept {
    std::fprintf(stderr, "wendle frame: %s %s\n", where, rule);
    // abort need not flush stdio buffers, so the message is flushed first.
    std::fflush(stderr);
    std::abort();
}

#ifdef WENDLE_CHECKED
void made_while_pending(const std::source_location& at) noexcept {
    std::fprintf(stderr, "wendle frame: %s:%u made a new reference with an exception pending\n",
                 at.file_name(), static_cast<unsigned>(at.line()));
    std::fflush(stderr);
    std::abort();
}
#endif

}  // namespace frame::check
