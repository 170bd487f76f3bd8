// The function type of both modules: every def, method and lambda is one of these. A
// Function object is one `def` evaluated: it points to its FuncDef (defs.hpp) and carries the
// attributes that Python code sees and may change.
#pragma once

#include <cstddef>
#include <type_traits>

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

// The type's slots and the calls reach a Function from its PyObject*.
static_assert(std::is_standard_layout_v<Function> && offsetof(Function, ob_base) == 0);

// One running call: the scope plus the bound arguments (borrowed from the caller).
struct Call : Scope {
    Function* fn;
    PyObject* args[kMaxParams];
    double numbers[kMaxParams];  // arguments converted to double, by parameter

    PyObject* arg(int i) const noexcept {
        if constexpr (check::enabled)
            if (i < 0 || i >= fn->def->made.nparams) misread("reads past its parameters");
        return args[i];
    }
    // Only a parameter declared float has its argument converted.
    double number(int i) const noexcept {
        if constexpr (check::enabled)
            if (i < 0 || i >= fn->def->made.nparams || fn->def->made.types[i] != Type::Float)
                misread("reads a number its parameters do not convert");
        return numbers[i];
    }

private:
    [[noreturn, gnu::cold]] void misread(const char* rule) const noexcept {
        check::violated(rule, PyUnicode_AsUTF8(place->name));
    }
};

// A parameter declared float, as a float object: an exact float argument is the object the
// caller passed, anything else the float its conversion gave.
struct FloatParam {
    static constexpr const char* name = "float";
    PyObject* arg;
    double value;
    Ref operator()(Scope&, PyObject* const*) const noexcept {
        return PyFloat_CheckExact(arg) ? Ref::borrow(arg) : Ref::steal(PyFloat_FromDouble(value));
    }
};
inline auto float_param(const Call& c, int i) noexcept {
    return apply(FloatParam{c.arg(i), c.number(i)});
}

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
