// Fast paths: where an operand's exact builtin type fixes what Python's operation gives, the
// operation is computed directly, as the interpreter's own specialised instructions do.
// Each one gives the very result, and the very exception, of the general operation; the
// differential tests in tests/test_fast_paths.py check that against Python's own.
#pragma once

#include "frame/operations.hpp"
#include "frame/protocol.hpp"

namespace frame {

namespace fast {

// Both operands as doubles, when each is an exact float or an exact int that a double holds
// exactly, and (unless ints_too) at least one is a float: then the float type's own
// arithmetic and comparison give what the double computation gives.
bool doubles(PyObject* a, PyObject* b, double& x, double& y, bool ints_too = false) noexcept;

// o.split(sep) for an exact str o: str.split itself.
Ref split(PyObject* o, PyObject* sep) noexcept;
// o.split(sep)[i] for an exact str o, without making the list: the same field, and the same
// IndexError past the last one.
Ref split_item(PyObject* o, PyObject* sep, Py_ssize_t i) noexcept;

}  // namespace fast

// Any other object's own split method.
Ref split_method(PyObject* o, PyObject* sep) noexcept;

// o.split(sep)
template <class O>
struct Split : Op {
    O o;
    PyObject* sep;
    Ref eval(Scope& s) const noexcept {
        check::entry("split");
        auto text = o.eval(s);
        if (!present(text)) return {};
        Ref result = PyUnicode_CheckExact(raw(text)) ? fast::split(raw(text), sep)
                                                     : split_method(raw(text), sep);
        check::outcome(static_cast<bool>(result), "split");
        return result;
    }
};
template <class O>
auto split(const O& o, PyObject* sep) noexcept {
    return Split<operand_t<O>>{{}, operand(o), sep};
}

// o.split(sep)[i]
template <class O>
struct SplitItem : Op {
    O o;
    PyObject* sep;
    Py_ssize_t index;
    Ref eval(Scope& s) const noexcept {
        check::entry("split item");
        auto text = o.eval(s);
        if (!present(text)) return {};
        Ref result;
        if (PyUnicode_CheckExact(raw(text))) {
            result = fast::split_item(raw(text), sep, index);
        } else {
            Ref parts = split_method(raw(text), sep);
            if (parts) result = Item<Value>::item_of(parts.get(), index);
        }
        check::outcome(static_cast<bool>(result), "split item");
        return result;
    }
};
template <class O>
auto split_item(const O& o, PyObject* sep, Py_ssize_t i) noexcept {
    return SplitItem<operand_t<O>>{{}, operand(o), sep, i};
}

}  // namespace frame
