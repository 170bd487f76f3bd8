#include "frame/fast_paths.hpp"

#include <cstring>

#include "frame/constants.hpp"

namespace frame {

Ref index_error() noexcept {
    raise_builtin(PyExc_IndexError, messages::list_index);
    return {};
}

namespace fast {

Ref split(PyObject* o, PyObject* sep) noexcept { return Ref::steal(PyUnicode_Split(o, sep, -1)); }

namespace {

// Where sep first occurs in o[start:end], or -1 (-2 on failure), as PyUnicode_Find says. A
// one-character sep in a one-byte str, the common case of a separator, is a byte to look for.
Py_ssize_t find(PyObject* o, PyObject* sep, Py_ssize_t start, Py_ssize_t end) noexcept {
    if (PyUnicode_GET_LENGTH(sep) == 1 && PyUnicode_KIND(o) == PyUnicode_1BYTE_KIND) {
        const Py_UCS4 ch = PyUnicode_READ_CHAR(sep, 0);
        if (ch > 0xFF) return -1;  // not a character a one-byte str can hold
        const Py_UCS1* data = PyUnicode_1BYTE_DATA(o);
        const void* at =
            std::memchr(data + start, static_cast<int>(ch), static_cast<std::size_t>(end - start));
        return at ? static_cast<const Py_UCS1*>(at) - data : -1;
    }
    return PyUnicode_Find(o, sep, start, end, 1);
}

}  // namespace

Ref split_item(PyObject* o, PyObject* sep, Py_ssize_t i) noexcept {
    const Py_ssize_t len = PyUnicode_GET_LENGTH(o);
    const Py_ssize_t seplen = PyUnicode_GET_LENGTH(sep);
    Py_ssize_t start = 0;
    for (Py_ssize_t field = 0; field < i; ++field) {
        const Py_ssize_t at = find(o, sep, start, len);
        if (at == -2) return {};
        if (at < 0) return index_error();
        start = at + seplen;
    }
    const Py_ssize_t end = find(o, sep, start, len);
    if (end == -2) return {};
    return Ref::steal(PyUnicode_Substring(o, start, end < 0 ? len : end));
}

}  // namespace fast

}  // namespace frame
