// Argument binding: the arguments of a call to the parameters of its def, with the fixed
// messages of every failure, then the declared types of the parameters.
#pragma once

#include "frame/call.hpp"

namespace frame {

// The general binding below, for every call that is not one positional argument a parameter.
bool bind_general(const Prepared& d, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                  PyObject** out) noexcept;

// Binds P0..Pn-1 to borrowed references: the positional arguments, then keywords for the
// rest, then the defaults. False with the binding's TypeError set.
inline bool bind(const Prepared& d, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                 PyObject** out) noexcept {
    // One positional argument for each parameter and no keywords: nothing to look up.
    if (!kwnames && nargs == d.nparams) {
        // Bounded by the most a def has, so that the compiler copies inline rather than
        // calling memcpy for a few pointers.
        for (Py_ssize_t i = 0; i < kMaxParams && i < nargs; ++i) out[i] = args[i];
        return true;
    }
    return bind_general(d, args, nargs, kwnames, out);
}

// What the declared types make of the bound arguments; a failure has its exception set.
enum class Converted : unsigned char {
    Ok,
    Failed,   // a float conversion failed: reported at the parameter's line, with an entry
    Refused,  // a str parameter refused its argument: no entry
};

// The declared types once everything is bound: floats converted first, then the str
// parameters tested in order.
Converted convert(const FuncDef& def, Call& c) noexcept;

// The TypeError of a call with arguments to a function that takes none.
void no_arguments_error(const Prepared& d, Py_ssize_t nargs, bool keywords) noexcept;

}  // namespace frame
