// The function type of both modules: every def, method and lambda is one of these. A
// Function object is one `def` evaluated: it points to its FuncDef (defs.hpp) and carries the
// attributes that Python code sees and may change.
#pragma once

#include <cstddef>
#include <type_traits>

#include "frame/call.hpp"
#include "frame/defs.hpp"
#include "frame/operations.hpp"

namespace frame {

struct Function {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    const FuncDef* def;
    const ModuleRecord* mod;
    PyObject* globals;
    PyObject* module;
    PyObject* name;
    PyObject* qualname;
    PyObject* doc;
    PyObject* defaults;
    PyObject* annotations;  // made on first access when the def has none
    PyObject* type_params;  // made on first access
    PyObject* dict;
    PyObject* weakrefs;
    PyObject* klass;     // the class cell, for zero-argument super()
    PyObject* annotate;  // __annotate__ from 3.14 on: the def's own, made on first access, or set
    bool own_annotate;   // the def's own __annotate__ is still to be made
};

// The type's slots and the calls reach a Function from its PyObject*.
static_assert(std::is_standard_layout_v<Function> && offsetof(Function, ob_base) == 0);

extern PyTypeObject FunctionType;

bool ready_function_type() noexcept;

// Evaluates a def: a new function object of the scope's module.
Ref make_function(const Scope& s, const FuncDef& def) noexcept;

// def ...: as an operation, for a function that is handed on (to a decorator, a class
// namespace) rather than bound. Reported at the def's line, or at the line given where the
// module reports the def as part of an enclosing statement.
struct MakeFunction {
    static constexpr const char* name = "def";
    const FuncDef* def;
    Ref operator()(Scope& s, PyObject* const*) const noexcept { return make_function(s, *def); }
};
inline auto function(const FuncDef& def, int line) noexcept {
    return at(line, apply(MakeFunction{&def}));
}
inline auto function(const FuncDef& def) noexcept { return function(def, def.source.line); }

// def name(...): made and bound in the module namespace.
bool define(Scope& s, const FuncDef& def, PyObject* name) noexcept;

}  // namespace frame
