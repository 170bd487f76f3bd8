/*
 * Carries out Python operations on references: indexing, splitting, unpacking, arithmetic,
 * iteration and formatting. Operands of exact built-in types take direct paths; others go through
 * the interpreter's general protocol, so overridden methods still run. Failure is an empty Ref,
 * false or -1 with an exception set. An empty input Ref makes a function return at once, keeping
 * the earlier exception, while bare pointers must not be null.
 */
#include "frame/ops.hpp"

#include "frame/constants.hpp"

namespace frame {

namespace {

Name split_name{frame_constants, "split"};

[[gnu::cold]] Ref index_error() noexcept {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return {};
}

}  // namespace

// Needs i >= 0: the list branch compares i with the size only, so a negative index is not counted
// from the end there.
Ref item(const Ref& o, Py_ssize_t i) noexcept {
    if (!o) return {};
    if (PyList_CheckExact(o.get())) {
        if (i < PyList_GET_SIZE(o.get())) return Ref::borrow(PyList_GET_ITEM(o.get(), i));
        return index_error();
    }
    Ref index = Ref::steal(PyLong_FromSsize_t(i));
    if (!index) return {};
    return Ref::steal(PyObject_GetItem(o.get(), index.get()));
}

Ref split(const Ref& o, PyObject* sep) noexcept {
    if (!o) return {};
    // An exact str's split cannot be anything but str.split.
    if (PyUnicode_CheckExact(o.get())) return Ref::steal(PyUnicode_Split(o.get(), sep, -1));
    return call_method(o, split_name, sep);
}

// Walks the separators. With "a:b:c", ":" and i = 1, the loop finds 1 and sets start to 2; the
// next search gives end 3, so the slice [2, 3) is "b". For i = 2 no separator follows and the
// field runs to len. For i = 3 the third search finds none, hence the IndexError.
Ref split_item(const Ref& o, PyObject* sep, Py_ssize_t i) noexcept {
    if (!o) return {};
    if (!PyUnicode_CheckExact(o.get())) return item(split(o, sep), i);
    const Py_ssize_t len = PyUnicode_GET_LENGTH(o.get());
    const Py_ssize_t seplen = PyUnicode_GET_LENGTH(sep);
    Py_ssize_t start = 0;
    for (Py_ssize_t field = 0; field < i; ++field) {
        Py_ssize_t at = PyUnicode_Find(o.get(), sep, start, len, 1);
        // -2 is a failed search with its exception set, while -1 only means not found.
        if (at == -2) return {};
        if (at < 0) return index_error();
        start = at + seplen;
    }
    Py_ssize_t end = PyUnicode_Find(o.get(), sep, start, len, 1);
    if (end == -2) return {};
    return Ref::steal(PyUnicode_Substring(o.get(), start, end < 0 ? len : end));
}

namespace {

[[gnu::cold]] bool too_many(Py_ssize_t expected) noexcept {
    PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", expected);
    return false;
}

[[gnu::cold]] bool too_few(Py_ssize_t got) noexcept {
    PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", got,
                 got == 1 ? "" : "s");
    return false;
}

}  // namespace

// A tuple or list is measured before anything is stored, so a wrong size leaves out untouched. The
// iterator path fills out as it goes, and a failure leaves the earlier slots filled.
bool unpack(const Ref& value, Ref* out, Py_ssize_t n) noexcept {
    if (!value) return false;
    PyObject* v = value.get();
    if (PyTuple_CheckExact(v) || PyList_CheckExact(v)) {
        Py_ssize_t size = PySequence_Fast_GET_SIZE(v);
        if (size > n) return too_many(n);
        if (size < n) return too_few(size);
        for (Py_ssize_t i = 0; i < n; ++i) out[i] = Ref::borrow(PySequence_Fast_GET_ITEM(v, i));
        return true;
    }
    Ref it = Ref::steal(PyObject_GetIter(v));
    if (!it) return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        out[i] = Ref::steal(PyIter_Next(it.get()));
        // Null means the end or an error; only the pending exception tells them apart.
        if (!out[i]) return PyErr_Occurred() ? false : too_few(i);
    }
    // One item beyond n is fetched to learn whether the iterator is finished.
    Ref extra = Ref::steal(PyIter_Next(it.get()));
    if (extra) return too_many(n);
    return !PyErr_Occurred();
}

namespace {

// An exact float, or an exact int that a double holds exactly.
bool exact_double(PyObject* o, double& out, bool& is_float) noexcept {
    if (PyFloat_CheckExact(o)) {
        out = PyFloat_AS_DOUBLE(o);
        is_float = true;
        return true;
    }
    if (!PyLong_CheckExact(o)) return false;
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    constexpr long long exact = 1LL << 53;
    // On overflow v is -1, which would pass the range test, so the flag is needed too. Beyond the
    // bound doubles skip integers: 2^53 + 1 would round to 2^53.
    if (overflow || v > exact || v < -exact) return false;  // (-1 with an error cannot happen)
    out = static_cast<double>(v);
    is_float = false;
    return true;
}

// Both operands as doubles, for an operation whose result is a float: at least one of
// them must be a float (or, with ints_too, both may be ints).
bool doubles(PyObject* a, PyObject* b, double& x, double& y, bool ints_too = false) noexcept {
    // Read only after both conversions have set them. 1 + 2 gives false, as its result must stay
    // an int; 1 + 2.0 gives x = 1.0 and y = 2.0.
    bool fa, fb;
    return exact_double(a, x, fa) && exact_double(b, y, fb) && (fa || fb || ints_too);
}

}  // namespace

Ref add(PyObject* a, PyObject* b) noexcept {
    double x, y;
    if (doubles(a, b, x, y)) return new_float(x + y);
    return Ref::steal(PyNumber_Add(a, b));
}

Ref inplace_add(PyObject* a, PyObject* b) noexcept {
    double x, y;
    if (doubles(a, b, x, y)) return new_float(x + y);  // floats are immutable: += is +
    return Ref::steal(PyNumber_InPlaceAdd(a, b));
}

Ref multiply(PyObject* a, PyObject* b) noexcept {
    double x, y;
    if (doubles(a, b, x, y)) return new_float(x * y);
    return Ref::steal(PyNumber_Multiply(a, b));
}

Ref true_divide(PyObject* a, PyObject* b) noexcept {
    double x, y;
    // int / int is a float too; a zero divisor takes the slow path to its ZeroDivisionError.
    if (doubles(a, b, x, y, true) && y != 0.0) return new_float(x / y);
    return Ref::steal(PyNumber_TrueDivide(a, b));
}

int greater(PyObject* a, PyObject* b) noexcept {
    double x, y;
    if (doubles(a, b, x, y)) return x > y;
    Ref result = Ref::steal(PyObject_RichCompare(a, b, Py_GT));
    // The comparison may return any object, and taking its truth can fail as well.
    return result ? PyObject_IsTrue(result.get()) : -1;
}

Iteration::Iteration(const Ref& iterable) noexcept {
    if (!iterable) return;
    if (PyList_CheckExact(iterable.get()))
        list_ = iterable;
    else
        iter_ = Ref::steal(PyObject_GetIter(iterable.get()));
}

// Needs an Iteration that tested true, or the iterator branch would get a null pointer. False
// means the end or an error, so the caller has to look for a pending exception. At a list's end
// item keeps its last value; an iterator leaves it empty.
bool Iteration::next(Ref& item) noexcept {
    if (list_) {
        if (index_ >= PyList_GET_SIZE(list_.get())) return false;
        item = Ref::borrow(PyList_GET_ITEM(list_.get(), index_++));
        return true;
    }
    item = Ref::steal(PyIter_Next(iter_.get()));
    return static_cast<bool>(item);
}

Ref new_list(std::initializer_list<PyObject*> items) noexcept {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
    if (!list) return {};
    Py_ssize_t i = 0;
    // PyList_SET_ITEM takes over a reference, hence the new one for each item.
    for (PyObject* o : items) PyList_SET_ITEM(list.get(), i++, Py_NewRef(o));
    return list;
}

Ref format_after(PyObject* prefix, PyObject* value) noexcept {
    Ref text = PyUnicode_CheckExact(value) ? Ref::borrow(value)
                                           : Ref::steal(PyObject_Format(value, nullptr));
    if (!text) return {};
    return Ref::steal(PyUnicode_Concat(prefix, text.get()));
}

}  // namespace frame
