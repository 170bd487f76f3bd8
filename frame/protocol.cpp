#include "frame/protocol.hpp"

#include "frame/constants.hpp"

namespace frame {

namespace {

bool is_dunder(PyObject* name) noexcept {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(name);
    return n >= 2 && PyUnicode_READ_CHAR(name, 0) == '_' && PyUnicode_READ_CHAR(name, n - 1) == '_';
}

}  // namespace

Ref module_attr(PyObject* module, PyObject* name) noexcept {
    if (!is_dunder(name)) {
        PyObject* value = nullptr;
        if (PyDict_GetItemRef(PyModule_GetDict(module), name, &value) != 0)
            return Ref::steal(value);
    }
    return Ref::steal(PyObject_GetAttr(module, name));
}

Ref item_of(PyObject* seq, Py_ssize_t i) noexcept {
    if (PyList_CheckExact(seq))
        return i < PyList_GET_SIZE(seq) ? Ref::borrow(PyList_GET_ITEM(seq, i)) : index_error();
    Ref key = Ref::steal(PyLong_FromSsize_t(i));
    if (!key) return {};
    return Ref::steal(PyObject_GetItem(seq, key.get()));
}

int is_equal(PyObject* a, PyObject* b) noexcept {
    if (PyUnicode_CheckExact(a) && PyUnicode_CheckExact(b))
        return PyUnicode_Compare(a, b) == 0;  // cannot fail on two exact strs
    Ref result = Ref::steal(PyObject_RichCompare(a, b, Py_EQ));
    return result ? PyObject_IsTrue(result.get()) : -1;
}

int is_greater(PyObject* a, PyObject* b) noexcept {
    double x, y;
    if (fast::doubles(a, b, x, y)) return x > y;
    Ref result = Ref::steal(PyObject_RichCompare(a, b, Py_GT));
    return result ? PyObject_IsTrue(result.get()) : -1;
}

Ref number_add(PyObject* a, PyObject* b) noexcept {
    double x, y;
    if (fast::doubles(a, b, x, y)) return Ref::steal(PyFloat_FromDouble(x + y));
    return Ref::steal(PyNumber_Add(a, b));
}

Ref number_inplace_add(PyObject* a, PyObject* b) noexcept {
    double x, y;
    // Floats are immutable: += is +.
    if (fast::doubles(a, b, x, y)) return Ref::steal(PyFloat_FromDouble(x + y));
    return Ref::steal(PyNumber_InPlaceAdd(a, b));
}

Ref number_multiply(PyObject* a, PyObject* b) noexcept {
    double x, y;
    if (fast::doubles(a, b, x, y)) return Ref::steal(PyFloat_FromDouble(x * y));
    return Ref::steal(PyNumber_Multiply(a, b));
}

Ref number_true_divide(PyObject* a, PyObject* b) noexcept {
    double x, y;
    // int / int is a float too; a zero divisor takes the general path to its ZeroDivisionError.
    if (fast::doubles(a, b, x, y, true) && y != 0.0) return Ref::steal(PyFloat_FromDouble(x / y));
    return Ref::steal(PyNumber_TrueDivide(a, b));
}

Ref format_after(PyObject* prefix, PyObject* value) noexcept {
    Ref text = PyUnicode_CheckExact(value) ? Ref::borrow(value)
                                           : Ref::steal(PyObject_Format(value, nullptr));
    if (!text) return {};
    return Ref::steal(PyUnicode_Concat(prefix, text.get()));
}

Ref split_method(PyObject* o, PyObject* sep) noexcept {
    PyObject* argv[] = {o, sep};
    return Ref::steal(
        PyObject_VectorcallMethod(names::split, argv, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

}  // namespace frame
