// Import statements of module bodies, through the interpreter's own import function: a
// rebound builtins.__import__ is never asked.
#pragma once

#include <initializer_list>

#include "frame/scope.hpp"

namespace frame {

// import name
bool import_module(Scope& s, int line, PyObject* name) noexcept;
// from [.. * level]module import names...: each name bound as soon as it is fetched.
bool import_from(Scope& s, int line, PyObject* module, std::initializer_list<PyObject*> names,
                 int level = 0) noexcept;

}  // namespace frame
