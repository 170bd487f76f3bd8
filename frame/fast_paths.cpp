/*
 * Makes the shared list IndexError and splits exact strs, either into a full list or by scanning
 * separator by separator to the one field wanted.
 */
#include "frame/fast_paths.hpp"

#include "frame/constants.hpp"

namespace frame {

Ref index_error() noexcept {
    raise_builtin(PyExc_IndexError, messages::list_index);
    return {};
}

namespace fast {

Ref split(PyObject* o, PyObject* sep) noexcept { return Ref::steal(PyUnicode_Split(o, sep, -1)); }

// i must not be negative: the loop would not run and field 0 would come back.
Ref split_item(PyObject* o, PyObject* sep, Py_ssize_t i) noexcept {
    const Py_ssize_t len = PyUnicode_GET_LENGTH(o);
    const Py_ssize_t seplen = PyUnicode_GET_LENGTH(sep);
    Py_ssize_t start = 0;
    for (Py_ssize_t field = 0; field < i; ++field) {
        const Py_ssize_t at = PyUnicode_Find(o, sep, start, len, 1);
        // -2 is an error with its exception set, -1 merely not found.
        if (at == -2) return {};
        if (at < 0) return index_error();
        start = at + seplen;
    }
    const Py_ssize_t end = PyUnicode_Find(o, sep, start, len, 1);
    if (end == -2) return {};
    return Ref::steal(PyUnicode_Substring(o, start, end < 0 ? len : end));
}

}  // namespace fast

}  // namespace frame
