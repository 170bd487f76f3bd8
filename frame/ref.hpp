// An owning reference to a Python object, so that module code never counts by hand.
#pragma once

#include "frame/compat.hpp"

#include <utility>
#ifdef WENDLE_CHECKED
#include <source_location>
#endif

namespace frame {

#ifdef WENDLE_CHECKED
namespace check {
// The checked build's abort for a new reference made while an exception was pending
// (frame/check.cpp).
[[noreturn, gnu::cold]] void made_while_pending(const std::source_location& at) noexcept;
}  // namespace check
#endif

class Ref {
public:
    Ref() noexcept = default;
    Ref(const Ref& other) noexcept : p_(Py_XNewRef(other.p_)) {}
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ~Ref() { Py_XDECREF(p_); }

    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    // Takes over a new reference (or nullptr after a failed call).
#ifdef WENDLE_CHECKED
    // A call that gives an object with an exception set was made with the exception pending:
    // the call before it failed, and nothing stopped at that failure.
    static Ref steal(PyObject* p,
                     const std::source_location& at = std::source_location::current()) noexcept {
        if (p && PyErr_Occurred()) check::made_while_pending(at);
        return Ref(p);
    }
#else
    static Ref steal(PyObject* p) noexcept { return Ref(p); }
#endif
    // Shares a borrowed reference.
    static Ref borrow(PyObject* p) noexcept { return Ref(Py_XNewRef(p)); }

    PyObject* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    PyObject* release() noexcept { return std::exchange(p_, nullptr); }
    void reset() noexcept { Py_CLEAR(p_); }

private:
    explicit Ref(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

inline PyObject* raw(const Ref& r) noexcept { return r.get(); }
inline PyObject* raw(PyObject* p) noexcept { return p; }

}  // namespace frame
