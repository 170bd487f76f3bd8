// Statements that iterate: the for loop and unpacking assignment.
#pragma once

#include "frame/operations.hpp"

namespace frame {

// for item in iterable: an exact list by index, as its own iterator gives its items,
// anything else through the iterator protocol. Getting the iterator and each next item are
// reported at the loop's line. A long loop checks for signals now and then, as the
// interpreter's own loops do, so that Ctrl-C interrupts it.
class ForLoop {
public:
    ForLoop(Scope& s, int line, const Ref& iterable) noexcept;
    // The next item; false at the end, or on a failure (then failed() is true), and the
    // target is left as it was: after the loop it holds the last item.
    bool next(Ref& item) noexcept;
    bool failed() const noexcept { return failed_; }

private:
    Scope& s_;
    int line_;
    Ref list_, iter_;
    Py_ssize_t index_ = 0;
    unsigned count_ = 0;
    bool failed_ = false;
};

// a, b = value: exactly N items, or the unpacking ValueErrors.
bool unpack_into(PyObject* value, Ref* out, Py_ssize_t n) noexcept;

template <std::size_t N, class O>
bool unpack(Scope& s, int line, const O& value, Ref (&out)[N]) noexcept {
    Ref v = s.eval(line, value);
    if (!v) return false;
    check::entry("unpacking");
    // Every item is taken before a target changes, as the interpreter does: a failure leaves
    // the targets as they were, and an old value released (its __del__ may change the list
    // being unpacked) only goes once every item is held.
    Ref items[N];
    const bool ok = unpack_into(v.get(), items, N);
    check::outcome(ok, "unpacking");
    if (ok)
        for (std::size_t i = 0; i < N; ++i) out[i] = std::move(items[i]);
    return ok;
}

}  // namespace frame
