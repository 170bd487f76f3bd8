// One running call of a function: where its body runs and the arguments bound to its
// parameters. Bodies read their arguments from it; binding (binding.hpp) fills it in.
#pragma once

#include <concepts>

#include "frame/check.hpp"
#include "frame/defs.hpp"
#include "frame/scope.hpp"

namespace frame {

struct Function;

// One running call: the scope plus the bound arguments (borrowed from the caller).
//
// A failure adds the call's traceback entry, whose frame shows the arguments and the locals
// bound at the failing statement (f_locals, by the names of the def's co_varnames). A body
// whose def has other locals keeps them in its own variables, so it fails with
//     if (!params_list) return c.fail(params, params_list);
// handing the locals declared so far, in the def's order (an empty one is unbound): the
// entry is made there, while they are alive, and the call's exit adds none. Nothing of this
// runs on a call that succeeds.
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

    template <class... L>
        requires(std::same_as<L, Ref> && ...)
    Ref fail(const L&... locals) noexcept {
        static_assert(sizeof...(L) <= kMaxLocals, "more locals than a def has");
        PyObject* const values[] = {locals.get()..., nullptr};
        add_entry(values, static_cast<int>(sizeof...(L)));
        return {};
    }

    // Adds the entry showing the arguments and the first n locals of the def, unless the
    // body already did (function.cpp).
    [[gnu::cold]] void add_entry(PyObject* const* locals, int n) noexcept;

    // The checked build's test of a read: a parameter of the def (declared float, for a
    // number); it aborts, naming the function, on any other (function.cpp).
    static void check_read(const Call& c, int i, bool number) noexcept;
};

}  // namespace frame
