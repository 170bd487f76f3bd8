// The events of a call that tools may see, out of line.
#include "frame/monitoring.hpp"

namespace frame {

#if PY_VERSION_HEX >= 0x030D0000

namespace {

// The legacy tools' bridge hands the profile or trace function the current Python frame,
// which for these functions is their caller's: a "call" event would name the caller's frame,
// and the pure-Python profile module asserts on the mismatch. So those tools get none of
// these events, and see the functions as they did before.
void drop_legacy(const Monitor& m) noexcept {
    for (PyMonitoringState& s : m.state)
        s.active &= static_cast<std::uint8_t>(~Monitor::kLegacyTools);
}

// The interpreter's current events for this code object, less the legacy tools. -1 with an
// exception if the scope cannot be entered.
[[gnu::cold]] int refresh(const Monitor& m) noexcept {
    if (PyMonitoring_EnterScope(m.state, &m.version, Monitor::kEventTypes, Monitor::kEvents) < 0)
        return -1;
    drop_legacy(m);
    std::uint8_t any = 0;
    for (const PyMonitoringState& s : m.state) any |= s.active;
    return any != 0;
}

}  // namespace

int Monitor::enter(PyObject* code) const noexcept {
    drop_legacy(*this);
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
