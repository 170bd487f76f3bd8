// Import statements of module bodies, through the interpreter's own import function.
#pragma once

#include <initializer_list>

#include "frame/scope.hpp"

namespace frame {

// import name
bool import_module(const Scope& s, PyObject* name) noexcept;
// from [.. * level]module import names...
bool import_from(const Scope& s, PyObject* module, std::initializer_list<PyObject*> names,
                 int level) noexcept;

}  // namespace frame
