#include "frame/protocol.hpp"

#include "frame/constants.hpp"

namespace frame {

namespace {

// Tests only the first and last character, so "_a_" passes as well as "__class__". In module_attr
// a match merely selects the general lookup, so an extra match changes the route and not the
// result.
bool is_dunder(PyObject* name) noexcept {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(name);
    return n >= 2 && PyUnicode_READ_CHAR(name, 0) == '_' && PyUnicode_READ_CHAR(name, n - 1) == '_';
}

// What the interpreter's check of a callable's result raises: a result with an exception
// set, or no result without one, is a SystemError (the first chained to that exception).
[[gnu::cold, gnu::noinline]] PyObject* bad_result(PyObject* callable, PyObject* result) noexcept {
    if (!result) {
        PyErr_Format(PyExc_SystemError, "%R returned NULL without setting an exception", callable);
        return nullptr;
    }
    Py_DECREF(result);
    // Taking the exception also clears it, so the SystemError is formatted with none pending.
    PyObject* cause = PyErr_GetRaisedException();
    PyErr_Format(PyExc_SystemError, "%R returned a result with an exception set", callable);
    PyObject* raised = PyErr_GetRaisedException();
    // Both setters take over a reference: the new one goes to the cause, the original to the
    // context.
    PyException_SetCause(raised, Py_NewRef(cause));
    PyException_SetContext(raised, cause);
    PyErr_SetRaisedException(raised);
    return nullptr;
}

inline PyObject* checked_result(PyObject* callable, PyObject* result) noexcept {
    // Consistent means exactly one of the two: a result without an exception, or null with one.
    if ((result != nullptr) == (PyErr_Occurred() == nullptr)) [[likely]]
        return result;
    return bad_result(callable, result);
}

[[gnu::cold, gnu::noinline]] PyObject* no_new(PyTypeObject* type) noexcept {
    PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", type->tp_name);
    return nullptr;
}

// type's call on a class other than type itself.
PyObject* type_call_steps(PyTypeObject* type, PyObject* args, PyObject* kwds) noexcept {
    const newfunc make = type->tp_new;
    if (!make) return no_new(type);
    PyObject* obj = make(type, args, kwds);
    // object's own tp_new, that of most classes written in Python, gives an object only
    // without an exception: its result needs no check.
    if (make != PyBaseObject_Type.tp_new)
        obj = checked_result(reinterpret_cast<PyObject*>(type), obj);
    if (!obj) return nullptr;
    // Not an instance of the class: not initialised.
    if (!PyObject_TypeCheck(obj, type)) return obj;
    type = Py_TYPE(obj);
    if (type->tp_init && type->tp_init(obj, args, kwds) < 0) Py_CLEAR(obj);
    return obj;
}

// The argument tuple of a call through tp_call, reused from one call to the next while
// nothing else holds it, as zip reuses its result tuple: a spare of each small size, its
// items cleared between calls. A spare is untracked by the collector, so that no collection
// hands it out; one that the callee kept is tracked when let go. The empty tuple, which the
// interpreter shares, is kept from its first use.
constexpr Py_ssize_t kSpares = 8;
PyObject* spare_args[kSpares] = {};
PyObject* empty_args = nullptr;

constexpr bool has_spare(Py_ssize_t nargs) noexcept { return nargs > 0 && nargs < kSpares; }

[[gnu::always_inline]] inline Ref args_tuple(PyObject* const* args, Py_ssize_t nargs) noexcept {
    if (nargs == 0) {
        if (!empty_args && !(empty_args = PyTuple_New(0))) return {};
        return Ref::borrow(empty_args);
    }
    PyObject* tuple = has_spare(nargs) ? std::exchange(spare_args[nargs], nullptr) : nullptr;
    if (!tuple) {
        tuple = PyTuple_New(nargs);
        if (!tuple) return {};
        if (has_spare(nargs)) PyObject_GC_UnTrack(tuple);
    }
    for (Py_ssize_t i = 0; i < nargs; ++i) PyTuple_SET_ITEM(tuple, i, Py_NewRef(args[i]));
    return Ref::steal(tuple);
}

// The call is done with its argument tuple, of a size that has a spare: it becomes the spare
// if nothing else holds it and no other call's tuple has taken the place meanwhile.
[[gnu::always_inline]] inline void release_args(Ref tuple, Py_ssize_t n) noexcept {
    if (Py_REFCNT(tuple.get()) != 1) {
        if (!PyObject_GC_IsTracked(tuple.get())) PyObject_GC_Track(tuple.get());
        return;
    }
    if (spare_args[n]) return;
    PyObject* t = tuple.release();
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Each item is an operand of the caller, which still holds it: nothing is freed here.
        Py_DECREF(PyTuple_GET_ITEM(t, i));
        PyTuple_SET_ITEM(t, i, nullptr);
    }
    spare_args[n] = t;
}

// The interpreter's call of a callable without vectorcall: the argument tuple and keyword
// dict, the recursion guard, the slot, the check of what it returns.
template <class Slot>
Ref call_by_tuple(PyObject* f, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                  Slot slot) noexcept {
    Ref tuple = args_tuple(args, nargs);
    if (!tuple) return {};
    Ref kwds;
    if (kwnames && PyTuple_GET_SIZE(kwnames)) {
        kwds = Ref::steal(PyDict_New());
        if (!kwds) return {};
        for (Py_ssize_t j = 0; j < PyTuple_GET_SIZE(kwnames); ++j)
            if (PyDict_SetItem(kwds.get(), PyTuple_GET_ITEM(kwnames, j), args[nargs + j]) < 0)
                return {};
    }
    PyObject* result = nullptr;
    if (!Py_EnterRecursiveCall(" while calling a Python object")) {
        result = slot(f, tuple.get(), kwds.get());
        Py_LeaveRecursiveCall();
    }
    if (has_spare(nargs)) release_args(std::move(tuple), nargs);
    return Ref::steal(checked_result(f, result));
}

}  // namespace

Ref call_class(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return call_by_tuple(cls, args, nargs, kwnames, [](PyObject* f, PyObject* a, PyObject* k) {
        return type_call_steps(reinterpret_cast<PyTypeObject*>(f), a, k);
    });
}

Ref call_slot(PyObject* f, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return call_by_tuple(f, args, nargs, kwnames, Py_TYPE(f)->tp_call);
}

// Needs a pending exception. It is taken out first, so the attribute stores run with none set, and
// put back afterwards. An error that already carries a name or an object is left as it was.
void attribute_error_context(PyObject* o, PyObject* name) noexcept {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return;
    PyObject* exc = PyErr_GetRaisedException();
    const auto* error = reinterpret_cast<PyAttributeErrorObject*>(exc);
    if (!error->name && !error->obj &&
        (PyObject_SetAttr(exc, names::error_name, name) < 0 ||
         PyObject_SetAttr(exc, names::error_obj, o) < 0)) {
        // The failure of the store is what the interpreter leaves raised.
        Py_DECREF(exc);
        return;
    }
    PyErr_SetRaisedException(exc);
}

Ref module_attr(PyObject* module, PyObject* name) noexcept {
    // Names such as __class__ are resolved by the module's type before its dict, so the direct
    // dict lookup would not be faithful for them.
    if (!is_dunder(name)) {
        PyObject* value = nullptr;
        // 1 is found and -1 is an error, which leaves value null and so gives an empty Ref. Only
        // 0, a missing name, goes on to the general lookup, which can also run the module's
        // __getattr__.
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
    // The comparison may return any object; its truth is taken here, and that can fail too.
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
    // May change a itself and return it, as += does on a list, so the caller must use the result.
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
    // The receiver is argv[0] and counts as an argument, hence the 2.
    PyObject* argv[] = {o, sep};
    return Ref::steal(
        PyObject_VectorcallMethod(names::split, argv, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

}  // namespace frame
