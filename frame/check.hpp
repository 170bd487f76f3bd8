// The frame's own discipline, checked in the checked (sanitizer) build: no operation starts
// while an exception is pending, and every result agrees with the exception state (a
// failure carries an exception, a success leaves none). A violation is a bug in the frame
// or in a module body, so the checked build aborts on the spot, naming where, instead of
// letting the interpreter fail later and further away. The release build compiles the
// checks away.
#pragma once

#include "frame/ref.hpp"

namespace frame::check {

#ifdef WENDLE_CHECKED
inline constexpr bool enabled = true;
#else
inline constexpr bool enabled = false;
#endif

// Prints "wendle frame: <where> <rule>" and aborts.
[[noreturn, gnu::cold]] void violated(const char* rule, const char* where) noexcept;

inline void entry(const char* where) noexcept {
    if constexpr (enabled)
        if (PyErr_Occurred()) violated("entered with an exception pending", where);
}

inline void outcome(bool ok, const char* where) noexcept {
    if constexpr (enabled)
        if (ok == (PyErr_Occurred() != nullptr))
            violated(ok ? "succeeded with an exception set" : "failed without an exception", where);
}

}  // namespace frame::check
