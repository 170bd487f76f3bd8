// A module whose functions break the frame's rules on purpose, so that tests can show what
// the frame does then: the release build reports the fault as the interpreter would, the
// checked build aborts naming it. Built only for the tests (WENDLE_PROBE).
#include "frame/frame.hpp"

namespace {

using namespace frame;

constinit Constants k;

Name x{k, "x"}, fail_silently{k, "fail_silently"},
    succeed_with_exception{k, "succeed_with_exception"},
    run_with_exception{k, "run_with_exception"}, read_past_params{k, "read_past_params"},
    read_unconverted{k, "read_unconverted"}, make_after_failure{k, "make_after_failure"};

// A failure with no exception set.
Ref failing_silently(Call&) noexcept { return {}; }

// A success that leaves an exception set.
Ref succeeding_with_exception(Call&) noexcept {
    PyErr_SetString(PyExc_ValueError, "left set");
    return none();
}

// A statement started while an exception is pending.
Ref running_with_exception(Call& c) noexcept {
    PyErr_SetString(PyExc_ValueError, "pending");
    return c.eval(4, global(x));
}

// An argument past the def's parameters, and a number its parameter does not convert.
Ref reading_past_params(Call& c) noexcept { return Ref::borrow(c.arg(1)); }
Ref reading_unconverted(Call& c) noexcept { return Ref::steal(PyFloat_FromDouble(c.number(0))); }

// Two calls and then one check of both: the second is made with the first one's exception
// pending.
Ref making_after_failure(Call&) noexcept {
    Ref first = Ref::steal(PyLong_FromString("not a number", nullptr, 10));
    Ref second = Ref::steal(PyTuple_New(0));
    if (!first || !second) return {};
    return first;
}

constinit FuncDef fail_silently_def{
    {.qualname = "fail_silently", .line = 2, .body = failing_silently}};
constinit FuncDef succeed_with_exception_def{
    {.qualname = "succeed_with_exception", .line = 3, .body = succeeding_with_exception}};
constinit FuncDef run_with_exception_def{
    {.qualname = "run_with_exception", .line = 4, .body = running_with_exception}};
constinit FuncDef read_past_params_def{
    {.qualname = "read_past_params", .line = 5, .body = reading_past_params, .params = {{{"a"}}}}};
constinit FuncDef read_unconverted_def{
    {.qualname = "read_unconverted", .line = 6, .body = reading_unconverted, .params = {{{"a"}}}}};
constinit FuncDef make_after_failure_def{
    {.qualname = "make_after_failure", .line = 7, .body = making_after_failure}};
FuncDef* const functions[] = {&fail_silently_def,      &succeed_with_exception_def,
                              &run_with_exception_def, &read_past_params_def,
                              &read_unconverted_def,   &make_after_failure_def};

bool body(Scope& s) noexcept {
    return s.run(1, store(x, Py_None)) && define(s, fail_silently_def, fail_silently) &&
           define(s, succeed_with_exception_def, succeed_with_exception) &&
           define(s, run_with_exception_def, run_with_exception) &&
           define(s, read_past_params_def, read_past_params) &&
           define(s, read_unconverted_def, read_unconverted) &&
           define(s, make_after_failure_def, make_after_failure);
}

constexpr ModuleInfo frame_probe{
    .name = "frame_probe",
    .dotted = "frame_probe",
    .source_path = "frame_probe.py",
    .first_line = 1,
    .constants = &k,
    .functions = functions,
    .body = body,
};

}  // namespace

PyMODINIT_FUNC PyInit_frame_probe() { return ModuleDefinition<frame_probe>::init(); }
