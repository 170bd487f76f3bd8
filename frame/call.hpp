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
    Function* fn;
    PyObject* args[kMaxParams];
    double numbers[kMaxParams];  // arguments converted to double, by parameter

    PyObject* arg(int i) const noexcept {
        if constexpr (check::enabled) check_read(*this, i, false);
        return args[i];
    }
    // Only a parameter declared float has its argument converted.
    double number(int i) const noexcept {
        if constexpr (check::enabled) check_read(*this, i, true);
        return numbers[i];
    }

    // The checked build's test of a read: a parameter of the def (declared float, for a
    // number); it aborts, naming the function, on any other (function.cpp).
    static void check_read(const Call& c, int i, bool number) noexcept;
};

}  // namespace frame
