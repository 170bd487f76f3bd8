// One `def` of a module: what its source says, written once as a constant description, and
// what the frame makes of it when the module is initialised. The description is all a
// module states about a function; names, places, types and flags that follow from it are
// derived, never written a second time.
#pragma once

#include <array>
#include <cstdint>

#include "frame/monitoring.hpp"
#include "frame/ref.hpp"
#include "frame/traceback.hpp"

namespace frame {

// Bounds of the defs of these modules. Each sizes only what it names.
inline constexpr int kMaxParams = 4;  // parameters of one def (at most 8: Prepared's masks)
inline constexpr int kMaxLocals = 4;  // other local names of one def

struct Call;
class Lookup;

// The value of a parameter's default, as the source writes it.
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
    // The annotation's source text. It is also the parameter's declared type: "float" converts
    // the argument to a double, "str" lets only an exact str through (or None where the
    // default is None); any other annotation binds the argument as it is.
    const char* annotation = nullptr;
    Default dflt{};
    int line = 0;  // the parameter's own line, where a failed conversion is reported (0: the def's)
};

// What a function runs. Most bodies get the whole call; a body that only looks globals up
// gets a Lookup, which can do nothing else, so it cannot take part in a recursion and runs
// without the recursion guard.
struct Body {
    Ref (*call)(Call&) noexcept = nullptr;
    Ref (*lookup)(const Lookup&) noexcept = nullptr;

    constexpr Body(Ref (*f)(Call&) noexcept) : call(f) {}
    constexpr Body(Ref (*f)(const Lookup&) noexcept) : lookup(f) {}
};

struct Def {
    // __qualname__ as the interpreter forms it: the def's place in the source. The short name
    // is its last part; a lambda's last part is "<lambda>", and its short name is numbered in
    // the module's source order ("lambda", "lambda1", ...). Lambdas have no code object.
    const char* qualname = nullptr;
    int line = 0;  // the line of the def
    Body body;
    std::array<Param, kMaxParams> params{};
    std::array<const char*, kMaxLocals> locals{};  // after the parameters, for co_varnames
    const char* returns = nullptr;                 // the return annotation's source text
    const char* doc = nullptr;
    bool uses_super = false;  // zero-argument super(): the method gets its class cell
};

static_assert(kMaxParams <= 8, "a parameter's bit in Prepared's masks");

// Made from a Def when the module is initialised, then kept for the life of the process.
struct Prepared {
    int nparams = 0;
    int nrequired = 0;
    // Bit i set: parameter i is declared float (its argument is converted), or str (its
    // argument is tested).
    std::uint8_t floats = 0, strs = 0;
    bool typed() const noexcept { return (floats | strs) != 0; }
    PyObject* name = nullptr;     // the def's own name: __name__ and co_name
    const char* cname = nullptr;  // the same, for the binding messages
    PyObject* qualname = nullptr;
    PyObject* doc = nullptr;
    PyObject* params[kMaxParams] = {};
    int nlocals = 0;
    PyObject* locals[kMaxLocals] = {};           // the other local names, after the parameters
    PyObject* annotations[kMaxParams + 1] = {};  // texts by parameter, then the return
    bool annotated = false;                      // some annotation above is set
    PyObject* defaults = nullptr;                // tuple, or nullptr without defaults
    PyObject* code = nullptr;                    // nullptr for a lambda
    Monitor monitor{};  // what monitoring tools asked of the code object, when it has one
    Place place{};
    // The messages of the binding failures that depend only on the def and the count of
    // arguments given, by that count, as the TypeError's arguments (message,): each made at
    // its first failure, then kept.
    static constexpr int kKeptCounts = kMaxParams + 2;
    mutable PyObject* count_messages[kKeptCounts] = {};
};

[[noreturn]] void invalid_def(const char* why);  // not constexpr: a call fails the build

// A def's description is checked when the library is compiled.
consteval Def checked(const Def& d) {
    if (!d.qualname || !*d.qualname || d.line <= 0) invalid_def("qualname and line are required");
    if (!d.body.call == !d.body.lookup) invalid_def("exactly one body");
    int n = 0;
    bool defaults = false;
    for (const Param& p : d.params) {
        if (!p.name) break;
        ++n;
        if (p.dflt.kind != Default::Required)
            defaults = true;
        else if (defaults)
            invalid_def("a required parameter after a default");
    }
    for (int i = n; i < kMaxParams; ++i)
        if (d.params[i].name) invalid_def("parameters must be contiguous");
    if (d.body.lookup && n) invalid_def("a lookup body takes no arguments");
    if (d.uses_super && !n) invalid_def("super() needs a first argument");
    return d;
}

consteval bool is_lambda(const char* qualname) {
    const char* last = qualname;
    for (const char* p = qualname; *p; ++p)
        if (*p == '.') last = p + 1;
    const char* lambda = "<lambda>";
    for (; *last && *lambda; ++last, ++lambda)
        if (*last != *lambda) return false;
    return !*last && !*lambda;
}

// A module's record of one def: its description, checked when the library is compiled, and
// what initialisation makes of it.
struct FuncDef {
    const Def source;
    const bool lambda;
    Prepared made{};

    consteval FuncDef(const Def& d) : source(checked(d)), lambda(is_lambda(d.qualname)) {}
    FuncDef(const FuncDef&) = delete;
    FuncDef& operator=(const FuncDef&) = delete;
};

struct ModuleRecord;

// Names, types, defaults, annotation texts and the traceback place; before the body runs.
// The lambda number is the def's place among the module's lambdas, in source order.
bool prepare_def(FuncDef& def, const ModuleRecord& mod, int lambda_number) noexcept;
// The code object; once per process.
bool make_code(FuncDef& def, const ModuleRecord& mod) noexcept;

}  // namespace frame
