#include "frame/fast_paths.hpp"

#include "frame/protocol.hpp"

namespace frame {

namespace {

Name split_name{frame_constants, "split"};

// An exact float, or an exact int that a double holds exactly.
bool exact_double(PyObject* o, double& out, bool& is_float) noexcept {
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

}  // namespace

namespace fast {

bool doubles(PyObject* a, PyObject* b, double& x, double& y, bool ints_too) noexcept {
    bool fa, fb;
    return exact_double(a, x, fa) && exact_double(b, y, fb) && (fa || fb || ints_too);
}

Ref split(PyObject* o, PyObject* sep) noexcept {
    return Ref::steal(PyUnicode_Split(o, sep, -1));
}

Ref split_item(PyObject* o, PyObject* sep, Py_ssize_t i) noexcept {
    const Py_ssize_t len = PyUnicode_GET_LENGTH(o);
    const Py_ssize_t seplen = PyUnicode_GET_LENGTH(sep);
    Py_ssize_t start = 0;
    for (Py_ssize_t field = 0; field < i; ++field) {
        const Py_ssize_t at = PyUnicode_Find(o, sep, start, len, 1);
        if (at == -2) return {};
        if (at < 0) return index_error();
        start = at + seplen;
    }
    const Py_ssize_t end = PyUnicode_Find(o, sep, start, len, 1);
    if (end == -2) return {};
    return Ref::steal(PyUnicode_Substring(o, start, end < 0 ? len : end));
}

}  // namespace fast

Ref split_method(PyObject* o, PyObject* sep) noexcept {
    PyObject* argv[] = {o, sep};
    return Ref::steal(
        PyObject_VectorcallMethod(split_name, argv, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

}  // namespace frame
