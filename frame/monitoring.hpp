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

// False while no tool can have a callback for these events: the one test of a call then, a
// load and a compare. A tool receives events only through a callback, and
// sys.monitoring.register_callback raises an audit event, which a hook installed at the first
// initialisation watches: once any tool registers any callback, this turns true for good, and
// from then on every call asks the interpreter (Monitor::enter). It starts true, and
// initialisation turns it false only when no tool is in use and none has events set; should
// that check or the hook fail, it stays true. The hook, which every interpreter of the
// process calls, writes it only for the interpreter that loaded the module, under its lock.
// Hidden, so that a call reads it directly rather than through the global offset table; a
// Windows DLL exports nothing unasked, and its compilers take no such attribute.
#if defined(_WIN32)
extern bool tools_may_listen;
#else
[[gnu::visibility("hidden")]] extern bool tools_may_listen;
#endif

// Installs the hook and makes the check above; once per library. False with an exception.
bool watch_monitoring() noexcept;

// The events of one code object and the interpreter's version they were last read at, as
// PyMonitoring_EnterScope keeps them. Each def has its own, as each Python code object has
// its own instrumentation: a tool that disables an event does so for that function only.
struct Monitor {
    enum : int { Start, Return, Unwind, kEvents };
    static constexpr std::uint8_t kEventTypes[kEvents] = {
        PY_MONITORING_EVENT_PY_START, PY_MONITORING_EVENT_PY_RETURN, PY_MONITORING_EVENT_PY_UNWIND};

    mutable PyMonitoringState state[kEvents] = {};
    mutable std::uint64_t version = 0;

    // Once tools may listen: asks the interpreter which tools want this code's events (an
    // out-of-line call, which rereads them only when a tool changed something since the last
    // call) and reports the start to them. 1 when the start was reported (the end is then
    // reported too), 0 when no tool wants the events, -1 with the exception of a tool that
    // failed (or of EnterScope, which cannot fail on 3.13).
    int enter(PyObject* code) const noexcept;
    // False with the exception of a tool that failed, which the call then raises.
    bool returned(PyObject* code, PyObject* result) const noexcept;
    // With the call's exception set; a failing tool's exception replaces it.
    void unwound(PyObject* code) const noexcept;
};

#else

inline constexpr bool kMonitoring = false;

inline bool watch_monitoring() noexcept { return true; }

inline constexpr bool tools_may_listen = false;

struct Monitor {
    static int enter(PyObject*) noexcept { return 0; }
    static bool returned(PyObject*, PyObject*) noexcept { return true; }
    static void unwound(PyObject*) noexcept {}
};

#endif

}  // namespace frame
