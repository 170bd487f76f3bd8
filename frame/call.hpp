// One running call of a function: where its body runs and the arguments bound to its
// parameters. Bodies read their arguments from it; binding (binding.hpp) fills it in.
#pragma once

#include "frame/check.hpp"
#include "frame/defs.hpp"
#include "frame/scope.hpp"

namespace frame {

struct Function;

// One running call: the scope plus the bound arguments (borrowed from the caller).
struct Call : Scope {
    const FuncDef* def;
    Function* fn;
    PyObject* args[kMaxParams];
    double numbers[kMaxParams];  // arguments converted to double, by parameter

    PyObject* arg(int i) const noexcept {
        if constexpr (check::enabled)
            if (i < 0 || i >= def->made.nparams) misread("reads past its parameters");
        return args[i];
    }
    // Only a parameter declared float has its argument converted.
    double number(int i) const noexcept {
        if constexpr (check::enabled)
            if (i < 0 || i >= def->made.nparams || def->made.types[i] != Type::Float)
                misread("reads a number its parameters do not convert");
        return numbers[i];
    }

private:
    [[noreturn, gnu::cold]] void misread(const char* rule) const noexcept {
        check::violated(rule, PyUnicode_AsUTF8(place->name));
    }
};

}  // namespace frame
