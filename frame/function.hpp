// The function type of both modules: every def, method and lambda is one of these.
// A static FuncDef describes what the source says (name, parameters, lines, locals);
// a Function object is one `def` evaluated, with the attributes Python code sees.
#pragma once

#include <cstdint>

#include "frame/ref.hpp"
#include "frame/scope.hpp"

namespace frame {

inline constexpr int kMaxParams = 6;

// What a parameter's declared type asks of its argument once the call is bound.
enum class Type : std::uint8_t {
    Any,
    Str,    // exactly str; None too when the default is None
    Float,  // converted to a double
};

struct Default {
    enum Kind : std::uint8_t { Required, None, Str, Float } kind = Required;
    const char* text = nullptr;
    double number = 0.0;
};
inline constexpr Default none_default() { return {Default::None}; }
inline constexpr Default str_default(const char* t) { return {Default::Str, t}; }
inline constexpr Default float_default(double v) { return {Default::Float, nullptr, v}; }

struct Param {
    const char* name = nullptr;
    Type type = Type::Any;
    int line = 0;  // where a failed conversion of this argument is reported
    Default dflt{};
};

struct Call;
using Impl = Ref (*)(Call&) noexcept;

struct FuncDef {
    const char* name;      // the def's own name: __name__, co_name and every binding message
    const char* qualname;  // __qualname__
    const char* place;     // traceback name after the module's dotted name
    int line;              // line of the def
    Impl impl;
    Param params[kMaxParams] = {};
    const char* locals[kMaxParams] = {};  // local names after the parameters, for co_varnames
    const char* doc = nullptr;
    bool has_code = true;  // lambdas have no code object
    // Runs no other code (it only looks globals up), so it cannot take part in a recursion
    // through C and needs no recursion guard.
    bool leaf = false;

    // Filled when the module is initialised.
    int nparams = 0;
    int nrequired = 0;
    PyObject* py_name = nullptr;
    PyObject* py_qualname = nullptr;
    PyObject* py_doc = nullptr;
    PyObject* py_params[kMaxParams] = {};
    PyObject* defaults = nullptr;  // tuple, or nullptr without defaults
    PyObject* code = nullptr;
    Place where{};
};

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
    PyObject* dict;
    PyObject* weakrefs;
    PyObject* klass;  // the class cell, for zero-argument super()
};

// One running call: the scope plus the bound arguments.
struct Call : Scope {
    Function* fn;
    PyObject* args[kMaxParams];
    double numbers[kMaxParams];

    PyObject* arg(int i) const noexcept { return args[i]; }
    double number(int i) const noexcept { return numbers[i]; }
};

extern PyTypeObject FunctionType;

bool ready_function_type() noexcept;
// Names, defaults and the traceback place of a def; before the body runs.
bool prepare_def(FuncDef& def, const ModuleRecord& mod) noexcept;
// The code object; once per process.
bool make_code(FuncDef& def, const ModuleRecord& mod) noexcept;
// Evaluates a def in the given scope.
Ref make_function(FuncDef& def, const Scope& scope) noexcept;
// Sets __annotations__ from pairs of parameter name and annotation text.
bool set_annotations(const Ref& fn, std::initializer_list<std::pair<PyObject*, PyObject*>> items) noexcept;
// super() without arguments inside a method whose class cell this function carries.
Ref zero_arg_super(const Call& c) noexcept;

}  // namespace frame
