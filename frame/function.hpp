// The function type of both modules: every def, method and lambda is one of these. A
// Function object is one `def` evaluated: it points to its FuncDef (defs.hpp) and carries the
// attributes that Python code sees and may change.
#pragma once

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
    PyObject* klass;  // the class cell, for zero-argument super()
};

// One running call: the scope plus the bound arguments (borrowed from the caller).
struct Call : Scope {
    Function* fn;
    PyObject* args[kMaxParams];
    double numbers[kMaxParams];  // arguments converted to double, by parameter

    PyObject* arg(int i) const noexcept { return args[i]; }
    double number(int i) const noexcept { return numbers[i]; }
};

extern PyTypeObject FunctionType;

bool ready_function_type() noexcept;

// Evaluates a def: a new function object of the scope's module.
Ref make_function(const Scope& s, const FuncDef& def) noexcept;

// def ...: as an operation, for a function that is handed on (to a decorator, a class
// namespace) rather than bound. Reported at the def's line.
struct MakeFunction : Op {
    const FuncDef* def;
    Ref eval(Scope& s) const noexcept {
        check::entry("def");
        const int outer = s.line;
        s.line = def->source.line;
        Ref fn = make_function(s, *def);
        check::outcome(static_cast<bool>(fn), "def");
        if (fn) s.line = outer;
        return fn;
    }
};
inline MakeFunction function(const FuncDef& def) noexcept { return {{}, &def}; }

// def name(...): made and bound in the module namespace.
bool define(Scope& s, const FuncDef& def, PyObject* name) noexcept;

}  // namespace frame
