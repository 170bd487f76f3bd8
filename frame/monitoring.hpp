// What monitoring tools see of a call. On 3.13 and later a function with a code object
// reports its start and its end (return or unwind) through the interpreter's monitoring
// interface, with that code object, so that sys.monitoring tools (cProfile among them) see
// it as they see a Python function. 3.12 has no such interface: there the functions report
// nothing, and every call of this file compiles to nothing.
#pragma once

#include <cstdint>

#include "frame/ref.hpp"

namespace frame {

#if PY_VERSION_HEX >= 0x030D0000

inline constexpr bool kMonitoring = true;

// The events of one code object and the interpreter's version they were last read at, as
// PyMonitoring_EnterScope keeps them. Each def has its own, as each Python code object has
// its own instrumentation: a tool that disables an event does so for that function only.
struct Monitor {
    enum : int { Start, Return, Unwind, kEvents };
    static constexpr std::uint8_t kEventTypes[kEvents] = {
        PY_MONITORING_EVENT_PY_START, PY_MONITORING_EVENT_PY_RETURN, PY_MONITORING_EVENT_PY_UNWIND};

    // Tools 6 and 7 are the interpreter's bridge to sys.setprofile and sys.settrace, which
    // get none of these events (see monitoring.cpp).
    static constexpr std::uint8_t kLegacyTools = 1u << 6 | 1u << 7;

    mutable PyMonitoringState state[kEvents] = {};
    mutable std::uint64_t version = 0;

    // The test of every call: whether some tool other than the legacy ones wants any of this
    // code's events. The interpreter rereads them only when a tool changed something since
    // the last call; otherwise it returns at once. Above 0 when a tool wants them, 0 when none
    // does, below 0 with an exception (which EnterScope cannot raise on 3.13): one value, so
    // that a call tests it once. The states may still name the legacy tools: enter() clears
    // them before anything is reported.
    [[gnu::always_inline]] int listening() const noexcept {
        const int entered = PyMonitoring_EnterScope(state, &version, kEventTypes, kEvents);
        return entered | ((state[Start].active | state[Return].active | state[Unwind].active) &
                          ~kLegacyTools);
    }

    // Once listening() is above 0: reports the start to the tools that want it. 1 (the end is then
    // reported too), or -1 with the exception of a tool that failed.
    int enter(PyObject* code) const noexcept;
    // False with the exception of a tool that failed, which the call then raises.
    bool returned(PyObject* code, PyObject* result) const noexcept;
    // With the call's exception set; a failing tool's exception replaces it.
    void unwound(PyObject* code) const noexcept;
};

#else

inline constexpr bool kMonitoring = false;

struct Monitor {
    static constexpr int listening() noexcept { return 0; }
    static int enter(PyObject*) noexcept { return 0; }
    static bool returned(PyObject*, PyObject*) noexcept { return true; }
    static void unwound(PyObject*) noexcept {}
};

#endif

}  // namespace frame
