// Fast paths: where an operand's exact builtin type fixes what Python's operation gives, the
// operation is computed directly, as the interpreter's own specialised instructions do.
// Each one gives the very result, and the very exception, of the general operation; the
// differential tests in tests/test_fast_paths.py check that against Python's own. The
// protocol operations (protocol.hpp) call them; they call nothing above them.
#pragma once

#include "frame/ref.hpp"

namespace frame {

// The IndexError of an item past the end: "list index out of range".
[[gnu::cold]] Ref index_error() noexcept;

namespace fast {

// An exact float, or an exact int that a double holds exactly.
inline bool exact_double(PyObject* o, double& out, bool& is_float) noexcept {
    if (PyFloat_CheckExact(o)) {
        out = PyFloat_AS_DOUBLE(o);
        is_float = true;
        return true;
    }
    if (!PyLong_CheckExact(o)) return false;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    constexpr long long exact = 1LL << 53;
    if (overflow || v > exact || v < -exact) return false;  // (-1 with an error cannot happen)
    out = static_cast<double>(v);
    is_float = false;
    return true;
}

// Both operands as doubles, when each is an exact float or an exact int that a double holds
// exactly, and (unless ints_too) at least one is a float: then the float type's own
// arithmetic and comparison give what the double computation gives.
inline bool doubles(PyObject* a, PyObject* b, double& x, double& y,
                    bool ints_too = false) noexcept {
    bool fa, fb;
    return exact_double(a, x, fa) && exact_double(b, y, fb) && (fa || fb || ints_too);
}

// Whether every key of a dict is an exact str: then a lookup in it compares only strs, which
// runs no code of anyone's.
inline bool all_str_keys(PyObject* dict) noexcept {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(dict, &pos, &key, &value))
        if (!PyUnicode_CheckExact(key)) return false;
    return true;
}

// o.split(sep) for an exact str o: str.split itself.
Ref split(PyObject* o, PyObject* sep) noexcept;
// o.split(sep)[i] for an exact str o, without making the list: the same field, and the same
// IndexError past the last one.
Ref split_item(PyObject* o, PyObject* sep, Py_ssize_t i) noexcept;

// isinstance(o, cls) for a class whose metaclass is type itself, so that the test is type's
// own: type(o) or a base of it is cls, or else o.__class__ is another class and a subclass.
// Where that read is known to give type(o) (below), the first test is the answer: true, with
// `result` set, 1 or 0. False: the read must be made, by the caller, through the protocol.
bool instance_of(PyObject* o, PyTypeObject* cls, int& result) noexcept;

}  // namespace fast

}  // namespace frame
