// Argument binding: the arguments of a call to the parameters of its def, with the fixed
// messages of every failure, then the declared types of the parameters.
#pragma once

#include "frame/function.hpp"

namespace frame {

// Binds P0..Pn-1 to borrowed references: the positional arguments, then keywords for the
// rest, then the defaults. False with the binding's TypeError set.
bool bind(const Prepared& d, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
          PyObject** out) noexcept;

// The declared types once everything is bound: floats converted first (a failure is reported
// at the parameter's line, and adds its entry), then the str parameters tested in order (a
// failure adds no entry). False with the exception set; `entry` tells whether to add one.
bool convert(Call& c, bool& entry) noexcept;

// The TypeError of a call with arguments to a function that takes none.
void no_arguments_error(const Prepared& d, Py_ssize_t nargs, bool keywords) noexcept;

}  // namespace frame
