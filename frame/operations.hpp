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
// interpreter function is called while an exception is pending. An operation gives a value
// (a Ref), a truth (1, 0, or -1 for a condition) or a success flag (a store), and fails only
// with an exception set. The checked build verifies all of this at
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
// An operation kept past the full expression of a temporary Ref would point to a dead one:
// a Ref operand is a named Ref.
Made operand(const Ref&&) = delete;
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

// What a failed operation gives: an empty value, the truth -1, or false.
template <class R>
constexpr R failure() noexcept {
    if constexpr (std::same_as<R, int>)
        return -1;
    else
        return R{};
}

// The one shape of an operation: its operands evaluated in order, each only once the ones
// before it succeeded, then its work done on their values. The work is a small object with
// a `name` (for the checked build's messages) and a call operator that takes the scope and
// the operands' values; slot -1 of the values is free, so that a work can hand them to
// vectorcall with PY_VECTORCALL_ARGUMENTS_OFFSET.
template <class Work, class... O>
struct Apply : Op {
    Work work;
    std::tuple<O...> ops;

    auto eval(Scope& s) const noexcept {
        using R = decltype(work(s, static_cast<PyObject* const*>(nullptr)));
        check::entry(work.name);
        std::tuple<result_t<O>...> values;
        const bool ready = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (
                (std::get<I>(values) = std::get<I>(ops).eval(s), present(std::get<I>(values))) &&
                ...);
        }(std::index_sequence_for<O...>{});
        if (!ready) return failure<R>();
        R result = std::apply(
            [&](const auto&... v) noexcept {
                PyObject* args[] = {nullptr, raw(v)...};
                return work(s, args + 1);
            },
            values);
        check::outcome(present(result), work.name);
        return result;
    }
};

// The builders of operations take their operands as they are given (A&&) and hand them on
// with std::forward, so that a temporary Ref reaches the deleted operand() and fails the build.
template <class Work, class... A>
Apply<Work, operand_t<A>...> apply(const Work& work, A&&... operands) noexcept {
    return {{}, work, {operand(std::forward<A>(operands))...}};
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
    return present(statement(source_line, op));
}

template <class O>
Ref Scope::eval(int source_line, const O& op) noexcept {
    static_assert(std::same_as<result_t<O>, Ref>, "eval gives a value");
    return statement(source_line, op);
}

template <class O>
int Scope::test(int source_line, const O& op) noexcept {
    static_assert(std::same_as<result_t<O>, int>, "test gives a truth");
    return statement(source_line, op);
}

template <class O>
auto Scope::statement(int source_line, const O& op) noexcept {
    line = source_line;
    check::entry("a statement");
    return op.eval(*this);
}

}  // namespace frame
