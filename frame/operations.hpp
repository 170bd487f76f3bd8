// The contract of every operation of module code.
//
// An operation is a small value that module code builds where the source has the
// expression, and that a statement of the scope evaluates:
//
//     c.run(45, call(attr(self, id::progress_timer, id::timeout, id::connect),
//                    attr(self, id::update_progress)));
//
// Evaluating an operation first evaluates its operands, in source order, each only once the
// ones before it have succeeded; then it does its own work. So no operation runs after an
// earlier one of the same statement failed, however the statement is written, and no
// interpreter function is called while an exception is pending. An operation gives a new or
// borrowed reference (a value), a truth (1, 0, or -1 for a condition) or a success flag (a
// store), and fails only with an exception set. The checked build verifies all of this at
// every operation (check.hpp).
//
// Operands are values at hand (a borrowed PyObject*, never null; a constant; a Ref that an
// earlier statement made, empty when that failed) or operations. Operations hold their
// operands by value and Refs by reference, so they live within the statement that builds
// them.
#pragma once

#include <concepts>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "frame/check.hpp"
#include "frame/constants.hpp"
#include "frame/ref.hpp"
#include "frame/scope.hpp"

namespace frame {

// Every operation derives from Op.
struct Op {};

template <class T>
concept Operation = std::is_base_of_v<Op, std::remove_cvref_t<T>>;

// A borrowed value at hand.
struct Value {
    PyObject* p;
    PyObject* eval(Scope&) const noexcept {
        if constexpr (check::enabled)
            if (!p) check::violated("is empty", "a value operand");
        return p;
    }
};

// A reference an earlier statement made; empty when it failed.
struct Made {
    const Ref* r;
    PyObject* eval(Scope&) const noexcept {
        check::outcome(static_cast<bool>(*r), "an operand made earlier");
        return r->get();
    }
};

inline Value operand(PyObject* p) noexcept { return {p}; }
inline Value operand(const Constant& c) noexcept { return {c.get()}; }
inline Made operand(const Ref& r) noexcept { return {&r}; }
template <Operation O>
O operand(const O& o) noexcept {
    return o;
}

template <class T>
using operand_t = decltype(operand(std::declval<const T&>()));
template <class O>
using result_t = decltype(std::declval<const O&>().eval(std::declval<Scope&>()));

// Whether an evaluated result is there: a value (a borrowed pointer or a Ref), a truth or a
// success flag.
inline bool present(PyObject* p) noexcept { return p != nullptr; }
inline bool present(const Ref& r) noexcept { return static_cast<bool>(r); }
inline bool present(int truth) noexcept { return truth >= 0; }
inline bool present(bool ok) noexcept { return ok; }

// The evaluated operands of one operation, in source order.
template <class... O>
struct Values {
    std::tuple<result_t<O>...> v;
    template <std::size_t I>
    PyObject* at() const noexcept {
        return raw(std::get<I>(v));
    }
};

// Evaluates the operands in order and stops at the first that fails.
template <class... O>
bool evaluate(Scope& s, const std::tuple<O...>& ops, Values<O...>& out) noexcept {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ((std::get<I>(out.v) = std::get<I>(ops).eval(s), present(std::get<I>(out.v))) &&
                ...);
    }(std::index_sequence_for<O...>{});
}

// A part of a statement that the source writes on a line of its own: failing, it is reported
// at that line; succeeding, the statement goes on at its own.
template <class O>
struct AtLine : Op {
    int line;
    O op;
    auto eval(Scope& s) const noexcept {
        const int outer = s.line;
        s.line = line;
        auto result = op.eval(s);
        if (present(result)) s.line = outer;
        return result;
    }
};
template <Operation O>
AtLine<O> at(int line, const O& op) noexcept {
    return {{}, line, op};
}

// ---- statements ---------------------------------------------------------------------------

template <class O>
bool Scope::run(int source_line, const O& op) noexcept {
    static_assert(std::same_as<result_t<O>, Ref> || std::same_as<result_t<O>, bool>,
                  "a statement runs a value or a store");
    line = source_line;
    check::entry("a statement");
    return present(op.eval(*this));
}

template <class O>
Ref Scope::eval(int source_line, const O& op) noexcept {
    static_assert(std::same_as<result_t<O>, Ref>, "eval gives a value");
    line = source_line;
    check::entry("a statement");
    return op.eval(*this);
}

template <class O>
int Scope::test(int source_line, const O& op) noexcept {
    static_assert(std::same_as<result_t<O>, int>, "test gives a truth");
    line = source_line;
    check::entry("a condition");
    return op.eval(*this);
}

}  // namespace frame
