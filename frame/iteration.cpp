/*
 * Steps through for loops and unpacks values into a fixed number of targets. A ForLoop chooses its
 * path once, in the constructor, and next() then hands out an item per call; since false means
 * both the end and an error, the caller must ask failed() afterwards. Unpacking reads exact tuples
 * and lists directly and other values through an iterator, and checks the count on both paths.
 */
#include "frame/iteration.hpp"

namespace frame {

namespace {

// Items between two looks for signals: often enough to answer Ctrl-C at once, rarely enough
// to cost nothing.
constexpr unsigned kSignalInterval = 1024;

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

ForLoop::ForLoop(Scope& s, int line, const Ref& iterable) noexcept : s_(s), line_(line) {
    s_.at(line_);
    check::entry("for loop");
    // An empty iterable means its expression failed with the exception set; the loop then starts
    // out failed and next() gives nothing.
    if (!iterable) {
        failed_ = true;
    } else if (PyList_CheckExact(iterable.get())) {
        list_ = iterable;
    } else {
        iter_ = Ref::steal(PyObject_GetIter(iterable.get()));
        failed_ = !iter_;
    }
    check::outcome(!failed_, "for loop");
}

bool ForLoop::next(Ref& item) noexcept {
    if (failed_) return false;
    s_.at(line_);
    check::entry("for loop");
    // Counted before the test, so the first look comes at call 1024, not at call 0.
    if (++count_ % kSignalInterval == 0 && PyErr_CheckSignals() < 0) {
        failed_ = true;
        return false;
    }
    if (list_) {
        // The size is read again at each step because the loop body may grow or shrink the list.
        if (index_ >= PyList_GET_SIZE(list_.get())) return false;
        item = Ref::borrow(PyList_GET_ITEM(list_.get(), index_++));
        return true;
    }
    // At the end the target keeps its last item, as Python's does after the loop.
    PyObject* next = PyIter_Next(iter_.get());
    if (!next) {
        failed_ = PyErr_Occurred() != nullptr;
        return false;
    }
    item = Ref::steal(next);
    return true;
}

bool unpack_into(PyObject* v, Ref* out, Py_ssize_t n) noexcept {
    if (PyTuple_CheckExact(v) || PyList_CheckExact(v)) {
        const Py_ssize_t size = PySequence_Fast_GET_SIZE(v);
        // The size is settled before any slot of out is written: three items for n = 2 fail with
        // out untouched.
        if (size > n) return too_many(n);
        if (size < n) return too_few(size);
        for (Py_ssize_t i = 0; i < n; ++i) out[i] = Ref::borrow(PySequence_Fast_GET_ITEM(v, i));
        return true;
    }
    Ref it = Ref::steal(PyObject_GetIter(v));
    if (!it) return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        out[i] = Ref::steal(PyIter_Next(it.get()));
        // Here i is the number of items received: an iterator that ends on its third call reports
        // "need more than 2 values". The slots before it are already filled.
        if (!out[i]) return PyErr_Occurred() ? false : too_few(i);
    }
    // One item past n is enough to prove a surplus, so an endless iterator still fails promptly.
    Ref extra = Ref::steal(PyIter_Next(it.get()));
    if (extra) return too_many(n);
    return !PyErr_Occurred();
}

}  // namespace frame
