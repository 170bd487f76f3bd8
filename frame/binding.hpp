// Argument binding: the arguments of a call to the parameters of its def, with the fixed
// messages of every failure, then the declared types of the parameters.
#pragma once

#include <bit>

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
Converted convert_general(const FuncDef& def, Call& c) noexcept;

// The same, with the common case inline: no str parameter, and every float parameter given
// an exact float, which converts without running anything or failing. Otherwise the general
// conversion starts over, which only reads again what this has read.
inline Converted convert(const FuncDef& def, Call& c) noexcept {
    const Prepared& d = def.made;
    if (d.strs) return convert_general(def, c);
    for (unsigned int m = d.floats; m; m &= m - 1) {
        const int i = std::countr_zero(m);
        PyObject* a = c.args[i];
        if (!PyFloat_CheckExact(a)) return convert_general(def, c);
        c.numbers[i] = PyFloat_AS_DOUBLE(a);
    }
    return Converted::Ok;
}

// The TypeError of a call with arguments to a function that takes none.
void no_arguments_error(const Prepared& d, Py_ssize_t nargs, bool keywords) noexcept;

}  // namespace frame
