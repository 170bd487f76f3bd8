// Python operations on references, each one expression of module code. An empty input means
// an earlier step failed with an exception set: the operation does nothing and gives empty,
// so a chain of them reads like the source and is checked once at the end of its statement.
#pragma once

#include <initializer_list>

#include "frame/ref.hpp"

namespace frame {

namespace detail {
template <class... A>
inline bool all(const A&... a) noexcept {
    return ((raw(a) != nullptr) && ...);
}
}  // namespace detail

template <class O>
inline Ref getattr(const O& o, PyObject* name) noexcept {
    if (!raw(o)) return {};
    return Ref::steal(PyObject_GetAttr(raw(o), name));
}

template <class O, class V>
inline bool setattr(const O& o, PyObject* name, const V& value) noexcept {
    if (!detail::all(o, value)) return false;
    return PyObject_SetAttr(raw(o), name, raw(value)) == 0;
}

// f(a...)
template <class F, class... A>
inline Ref call(const F& f, const A&... a) noexcept {
    if (!detail::all(f, a...)) return {};
    PyObject* argv[] = {nullptr, raw(a)...};
    return Ref::steal(PyObject_Vectorcall(raw(f), argv + 1,
                                          sizeof...(A) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// f(positional..., name=value) with the keyword names prepared as a tuple: the last
// PyTuple_GET_SIZE(kwnames) arguments are the keyword values.
template <class F, class... A>
inline Ref call_kw(const F& f, PyObject* kwnames, const A&... a) noexcept {
    if (!detail::all(f, a...)) return {};
    PyObject* argv[] = {nullptr, raw(a)...};
    const size_t npos = sizeof...(A) - static_cast<size_t>(PyTuple_GET_SIZE(kwnames));
    return Ref::steal(
        PyObject_Vectorcall(raw(f), argv + 1, npos | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames));
}

// o.name(a...), without making a bound method on the way.
template <class O, class... A>
inline Ref call_method(const O& o, PyObject* name, const A&... a) noexcept {
    if (!detail::all(o, a...)) return {};
    PyObject* argv[] = {raw(o), raw(a)...};
    return Ref::steal(PyObject_VectorcallMethod(
        name, argv, (1 + sizeof...(A)) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// The items of a for loop: an exact list by index, as its own iterator would give them,
// anything else through the iterator protocol.
class Iteration {
public:
    explicit Iteration(const Ref& iterable) noexcept;
    // False when the iterator could not be had (an exception is set).
    explicit operator bool() const noexcept { return list_ || iter_; }
    // The next item; false at the end, or on an error with the exception set.
    bool next(Ref& item) noexcept;

private:
    Ref list_, iter_;
    Py_ssize_t index_ = 0;
};

// o[i] for a small constant index.
Ref item(const Ref& o, Py_ssize_t i) noexcept;

// o.split(sep): str's own split for an exact str, the object's method otherwise.
Ref split(const Ref& o, PyObject* sep) noexcept;

// o.split(sep)[i]. For an exact str the list is never made: the i-th field is cut out
// directly, with the same result and the same IndexError past the last field.
Ref split_item(const Ref& o, PyObject* sep, Py_ssize_t i) noexcept;

// Unpacks an iterable into exactly n references (the unpacking of `a, b = value`).
bool unpack(const Ref& value, Ref* out, Py_ssize_t n) noexcept;

// Arithmetic and comparison. When one operand is an exact float and the other an exact
// float or an exact int that a double holds exactly, the double computation gives what the
// float type's own operation gives, so it is done directly, as the interpreter's own
// specialised instructions do; anything else goes through the number protocol.
Ref add(PyObject* a, PyObject* b) noexcept;
Ref inplace_add(PyObject* a, PyObject* b) noexcept;
Ref multiply(PyObject* a, PyObject* b) noexcept;
Ref true_divide(PyObject* a, PyObject* b) noexcept;
// The truth of a > b: 1, 0, or -1 with an exception set.
int greater(PyObject* a, PyObject* b) noexcept;

template <class A, class B>
inline Ref add(const A& a, const B& b) noexcept {
    if (!detail::all(a, b)) return {};
    return add(raw(a), raw(b));
}
template <class A, class B>
inline Ref inplace_add(const A& a, const B& b) noexcept {
    if (!detail::all(a, b)) return {};
    return inplace_add(raw(a), raw(b));
}
template <class A, class B>
inline Ref multiply(const A& a, const B& b) noexcept {
    if (!detail::all(a, b)) return {};
    return multiply(raw(a), raw(b));
}
template <class A, class B>
inline Ref true_divide(const A& a, const B& b) noexcept {
    if (!detail::all(a, b)) return {};
    return true_divide(raw(a), raw(b));
}
template <class A, class B>
inline int greater(const A& a, const B& b) noexcept {
    if (!detail::all(a, b)) return -1;
    return greater(raw(a), raw(b));
}

// `value in container`: 1, 0 or -1.
template <class V, class C>
inline int contains(const C& container, const V& value) noexcept {
    if (!detail::all(container, value)) return -1;
    return PySequence_Contains(raw(container), raw(value));
}

// isinstance(o, cls): 1, 0 or -1.
template <class O, class C>
inline int isinstance(const O& o, const C& cls) noexcept {
    if (!detail::all(o, cls)) return -1;
    return PyObject_IsInstance(raw(o), raw(cls));
}

template <class... A>
inline Ref tuple(const A&... a) noexcept {
    if (!detail::all(a...)) return {};
    return Ref::steal(PyTuple_Pack(sizeof...(A), raw(a)...));
}

Ref new_list(std::initializer_list<PyObject*> items) noexcept;

inline Ref new_dict() noexcept { return Ref::steal(PyDict_New()); }
inline Ref new_float(double v) noexcept { return Ref::steal(PyFloat_FromDouble(v)); }
inline Ref none() noexcept { return Ref::borrow(Py_None); }

// f"{prefix}{value}": a format field with an empty format spec, as an f-string has it.
Ref format_after(PyObject* prefix, PyObject* value) noexcept;

}  // namespace frame
