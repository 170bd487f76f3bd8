// The events of a call that tools may see, out of line, and the watch on tools' callbacks.
#include "frame/monitoring.hpp"

#include <cstring>

namespace frame {

#if PY_VERSION_HEX >= 0x030D0000

namespace {

// Tools 6 and 7 are the interpreter's bridge to sys.setprofile and sys.settrace (which
// sys.monitoring.use_tool_id refuses). The bridge hands the profile or trace function the
// current Python frame, which for these functions is their caller's: a "call" event would
// name the caller's frame, and the pure-Python profile module asserts on the mismatch. So
// those tools get none of these events, and see the functions as they did before.
constexpr std::uint8_t kLegacyTools = 1u << 6 | 1u << 7;

// The interpreter's current events for this code object, less the legacy tools. -1 with an
// exception if the scope cannot be entered.
[[gnu::cold]] int refresh(const Monitor& m) noexcept {
    if (PyMonitoring_EnterScope(m.state, &m.version, Monitor::kEventTypes, Monitor::kEvents) < 0)
        return -1;
    std::uint8_t any = 0;
    for (PyMonitoringState& s : m.state)
        any |= s.active &= static_cast<std::uint8_t>(~kLegacyTools);
    return any != 0;
}

constexpr int kUserTools = 6;  // the ids that sys.monitoring.use_tool_id hands out

// The interpreter that loaded the module: monitoring is per interpreter, and so is its lock.
PyInterpreterState* watched_interpreter = nullptr;

int audit(const char* event, PyObject*, void*) noexcept {
    if (tools_may_listen || std::strcmp(event, "sys.monitoring.register_callback") != 0) return 0;
    PyThreadState* thread = PyThreadState_GetUnchecked();
    if (thread && PyThreadState_GetInterpreter(thread) == watched_interpreter)
        tools_may_listen = true;
    return 0;
}

// Whether a tool is in use or has events set now: it may have registered its callbacks
// before the hook was there to see it.
int tools_present() noexcept {
    PyMonitoringState probe[Monitor::kEvents] = {};
    std::uint64_t version = 0;
    if (PyMonitoring_EnterScope(probe, &version, Monitor::kEventTypes, Monitor::kEvents) < 0)
        return -1;
    for (const PyMonitoringState& s : probe)
        if (s.active & ~kLegacyTools) return 1;
    // Held: the calls below may run code that rebinds sys.monitoring.
    Ref monitoring = Ref::borrow(PySys_GetObject("monitoring"));
    if (!monitoring) return 1;  // not the interpreter's own: assume the worst
    for (int tool = 0; tool < kUserTools; ++tool) {
        Ref name = Ref::steal(PyObject_CallMethod(monitoring.get(), "get_tool", "i", tool));
        if (!name) return -1;
        if (name.get() != Py_None) return 1;
    }
    return 0;
}

}  // namespace

bool tools_may_listen = true;

bool watch_monitoring() noexcept {
    static bool watching = false;
    if (watching) return true;
    watched_interpreter = PyInterpreterState_Get();
    // An existing hook may refuse the new one, as it may refuse sys.addaudithook: with an
    // exception, which fails the initialisation, or with a RuntimeError, which the
    // interpreter clears, reporting success. Then later registrations go unseen, and the
    // functions report only to tools present now.
    if (PySys_AddAuditHook(audit, nullptr) < 0) return false;
    watching = true;
    const int present = tools_present();
    if (present < 0) return false;
    tools_may_listen = present != 0;
    return true;
}

int Monitor::enter(PyObject* code) const noexcept {
    const int watched = refresh(*this);
    if (watched <= 0) return watched;
    // A tool that fails here fails the call, as a failing PY_START callback fails a Python
    // call: the call has started, so its end is reported too.
    return PyMonitoring_FirePyStartEvent(&state[Start], code, 0) < 0 ? -1 : 1;
}

bool Monitor::returned(PyObject* code, PyObject* result) const noexcept {
    // The body may have run tools' code that changed their events: read them again.
    const int watched = refresh(*this);
    if (watched <= 0) return watched == 0;
    return PyMonitoring_FirePyReturnEvent(&state[Return], code, 0, result) == 0;
}

void Monitor::unwound(PyObject* code) const noexcept {
    // EnterScope is not to be called with an exception set: hold the call's exception.
    PyObject* exc = PyErr_GetRaisedException();
    const int watched = refresh(*this);
    if (watched < 0) {
        Py_XDECREF(exc);
        return;
    }
    PyErr_SetRaisedException(exc);
    if (watched) PyMonitoring_FirePyUnwindEvent(&state[Unwind], code, 0);
}

#endif

}  // namespace frame
