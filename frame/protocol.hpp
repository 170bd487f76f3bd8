// Protocol operations: attribute, call, item, comparison and arithmetic, and the builders of
// new objects, each one expression of module code under the contract of operations.hpp.
#pragma once

#include <array>

#include "frame/operations.hpp"

namespace frame {

// ---- attributes ---------------------------------------------------------------------------

// o.name1.name2...
template <class O, std::size_t N>
struct Attr : Op {
    O o;
    std::array<PyObject*, N> names;
    Ref eval(Scope& s) const noexcept {
        check::entry("attribute");
        auto base = o.eval(s);
        if (!present(base)) return {};
        Ref value = Ref::steal(PyObject_GetAttr(raw(base), names[0]));
        for (std::size_t i = 1; i < N && value; ++i)
            value = Ref::steal(PyObject_GetAttr(value.get(), names[i]));
        check::outcome(static_cast<bool>(value), "attribute");
        return value;
    }
};
template <class O, class... N>
auto attr(const O& o, const N&... names) noexcept {
    static_assert(sizeof...(N) > 0);
    return Attr<operand_t<O>, sizeof...(N)>{{}, operand(o), {static_cast<PyObject*>(names)...}};
}

// o.name = value: the value is evaluated first, as the interpreter does.
template <class O, class V>
struct SetAttr : Op {
    O o;
    PyObject* name;
    V value;
    bool eval(Scope& s) const noexcept {
        check::entry("attribute store");
        auto v = value.eval(s);
        if (!present(v)) return false;
        auto target = o.eval(s);
        if (!present(target)) return false;
        const bool ok = PyObject_SetAttr(raw(target), name, raw(v)) == 0;
        check::outcome(ok, "attribute store");
        return ok;
    }
};
template <class O, class V>
auto setattr(const O& o, PyObject* name, const V& value) noexcept {
    return SetAttr<operand_t<O>, operand_t<V>>{{}, operand(o), name, operand(value)};
}

// ---- calls --------------------------------------------------------------------------------

namespace detail {
// Calls the first value with the others, the last nkw of them by the keyword names.
template <class... O, std::size_t... I>
Ref vectorcall(const Values<O...>& v, PyObject* kwnames, std::index_sequence<I...>) noexcept {
    PyObject* argv[] = {nullptr, v.template at<I + 1>()...};
    const std::size_t nkw = kwnames ? static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames)) : 0;
    return Ref::steal(PyObject_Vectorcall(v.template at<0>(), argv + 1,
                                          (sizeof...(I) - nkw) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                          kwnames));
}
}  // namespace detail

// f(a...), or f(positional..., name=value...) with the keyword names as a prepared tuple:
// the last PyTuple_GET_SIZE(kwnames) operands are the keyword values.
template <class F, class... A>
struct CallOp : Op {
    PyObject* kwnames;
    std::tuple<F, A...> ops;
    Ref eval(Scope& s) const noexcept {
        check::entry("call");
        Values<F, A...> v;
        if (!evaluate(s, ops, v)) return {};
        Ref result = detail::vectorcall(v, kwnames, std::index_sequence_for<A...>{});
        check::outcome(static_cast<bool>(result), "call");
        return result;
    }
};
template <class F, class... A>
auto call(const F& f, const A&... a) noexcept {
    return CallOp<operand_t<F>, operand_t<A>...>{{}, nullptr, {operand(f), operand(a)...}};
}
template <class F, class... A>
auto call_kw(const F& f, PyObject* kwnames, const A&... a) noexcept {
    return CallOp<operand_t<F>, operand_t<A>...>{{}, kwnames, {operand(f), operand(a)...}};
}

// o.name(a...) with values at hand as arguments: the method is looked up after them, which
// nothing can tell apart from before, and called without a bound method on the way.
template <class O, class... A>
struct MethodCall : Op {
    PyObject* name;
    std::tuple<O, A...> ops;
    Ref eval(Scope& s) const noexcept {
        check::entry("method call");
        Values<O, A...> v;
        if (!evaluate(s, ops, v)) return {};
        Ref result = [&]<std::size_t... I>(std::index_sequence<I...>) {
            PyObject* argv[] = {v.template at<I>()...};
            return Ref::steal(PyObject_VectorcallMethod(
                name, argv, sizeof...(I) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
        }(std::index_sequence_for<O, A...>{});
        check::outcome(static_cast<bool>(result), "method call");
        return result;
    }
};
// o.name(a...). Arguments that are themselves operations run after the lookup, as the
// source has them.
template <class O, class... A>
auto call_method(const O& o, PyObject* name, const A&... a) noexcept {
    if constexpr ((Operation<A> || ...))
        return call(attr(o, name), a...);
    else
        return MethodCall<operand_t<O>, operand_t<A>...>{{}, name, {operand(o), operand(a)...}};
}

// ---- items --------------------------------------------------------------------------------

[[gnu::cold]] Ref index_error() noexcept;

// o[i] for a constant index.
template <class O>
struct Item : Op {
    O o;
    Py_ssize_t index;
    Ref eval(Scope& s) const noexcept {
        check::entry("item");
        auto seq = o.eval(s);
        if (!present(seq)) return {};
        Ref result = item_of(raw(seq), index);
        check::outcome(static_cast<bool>(result), "item");
        return result;
    }
    static Ref item_of(PyObject* seq, Py_ssize_t i) noexcept {
        if (PyList_CheckExact(seq))
            return i < PyList_GET_SIZE(seq) ? Ref::borrow(PyList_GET_ITEM(seq, i)) : index_error();
        Ref key = Ref::steal(PyLong_FromSsize_t(i));
        if (!key) return {};
        return Ref::steal(PyObject_GetItem(seq, key.get()));
    }
};
template <class O>
auto item(const O& o, Py_ssize_t i) noexcept {
    return Item<operand_t<O>>{{}, operand(o), i};
}

// d.update({key: value}) on a dict the function made itself: the key, then the value.
template <class D, class K, class V>
struct UpdateOne : Op {
    std::tuple<D, K, V> ops;
    bool eval(Scope& s) const noexcept {
        check::entry("dict update");
        Values<D, K, V> v;
        if (!evaluate(s, ops, v)) return false;
        if constexpr (check::enabled)
            if (!PyDict_CheckExact(v.template at<0>())) check::violated("needs a dict", "update");
        const bool ok = PyDict_SetItem(v.template at<0>(), v.template at<1>(), v.template at<2>()) == 0;
        check::outcome(ok, "dict update");
        return ok;
    }
};
template <class D, class K, class V>
auto update_one(const D& d, const K& key, const V& value) noexcept {
    return UpdateOne<operand_t<D>, operand_t<K>, operand_t<V>>{
        {}, {operand(d), operand(key), operand(value)}};
}

// ---- conditions and arithmetic ------------------------------------------------------------

// The work of the operations below, out of line: the fast paths of fast_paths.hpp first,
// then the object protocols.
int is_instance(PyObject* o, PyObject* cls) noexcept;
int is_in(PyObject* value, PyObject* container) noexcept;
int is_equal(PyObject* a, PyObject* b) noexcept;
int is_greater(PyObject* a, PyObject* b) noexcept;
Ref number_add(PyObject* a, PyObject* b) noexcept;
Ref number_inplace_add(PyObject* a, PyObject* b) noexcept;
Ref number_multiply(PyObject* a, PyObject* b) noexcept;
Ref number_true_divide(PyObject* a, PyObject* b) noexcept;

// a <op> b: both operands in order, then fn.
template <auto fn, class A, class B>
struct Binary : Op {
    const char* what;
    std::tuple<A, B> ops;
    auto eval(Scope& s) const noexcept {
        check::entry(what);
        using R = decltype(fn(nullptr, nullptr));
        Values<A, B> v;
        if (!evaluate(s, ops, v)) {
            if constexpr (std::same_as<R, int>)
                return -1;
            else
                return R{};
        }
        R result = fn(v.template at<0>(), v.template at<1>());
        check::outcome(present(result), what);
        return result;
    }
};
template <auto fn, class A, class B>
auto binary(const char* what, const A& a, const B& b) noexcept {
    return Binary<fn, operand_t<A>, operand_t<B>>{{}, what, {operand(a), operand(b)}};
}

// isinstance(o, cls), the full protocol: 1, 0 or -1.
template <class O, class C>
auto isinstance(const O& o, const C& cls) noexcept {
    return binary<is_instance>("isinstance", o, cls);
}
// value in container
template <class V, class C>
auto contains(const V& value, const C& container) noexcept {
    return binary<is_in>("membership test", value, container);
}
// a == b, as a truth
template <class A, class B>
auto equals(const A& a, const B& b) noexcept {
    return binary<is_equal>("comparison", a, b);
}
// a > b, as a truth
template <class A, class B>
auto greater(const A& a, const B& b) noexcept {
    return binary<is_greater>("comparison", a, b);
}
template <class A, class B>
auto add(const A& a, const B& b) noexcept {
    return binary<number_add>("addition", a, b);
}
template <class A, class B>
auto inplace_add(const A& a, const B& b) noexcept {
    return binary<number_inplace_add>("in-place addition", a, b);
}
template <class A, class B>
auto multiply(const A& a, const B& b) noexcept {
    return binary<number_multiply>("multiplication", a, b);
}
template <class A, class B>
auto true_divide(const A& a, const B& b) noexcept {
    return binary<number_true_divide>("division", a, b);
}

// ---- new objects --------------------------------------------------------------------------

// (a, ...)
template <class... A>
struct TupleOf : Op {
    std::tuple<A...> ops;
    Ref eval(Scope& s) const noexcept {
        check::entry("tuple");
        Values<A...> v;
        if (!evaluate(s, ops, v)) return {};
        Ref result = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return Ref::steal(PyTuple_Pack(sizeof...(I), v.template at<I>()...));
        }(std::index_sequence_for<A...>{});
        check::outcome(static_cast<bool>(result), "tuple");
        return result;
    }
};
template <class... A>
auto tuple(const A&... a) noexcept {
    return TupleOf<operand_t<A>...>{{}, {operand(a)...}};
}

// [a, ...]
template <class... A>
struct ListOf : Op {
    std::tuple<A...> ops;
    Ref eval(Scope& s) const noexcept {
        check::entry("list");
        Values<A...> v;
        if (!evaluate(s, ops, v)) return {};
        Ref list = Ref::steal(PyList_New(sizeof...(A)));
        if (list)
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (PyList_SET_ITEM(list.get(), I, Py_NewRef(v.template at<I>())), ...);
            }(std::index_sequence_for<A...>{});
        check::outcome(static_cast<bool>(list), "list");
        return list;
    }
};
template <class... A>
auto list(const A&... a) noexcept {
    return ListOf<operand_t<A>...>{{}, {operand(a)...}};
}

// {}
struct NewDict : Op {
    Ref eval(Scope&) const noexcept {
        check::entry("dict");
        return Ref::steal(PyDict_New());
    }
};
inline NewDict new_dict() noexcept { return {}; }

// A float object holding a double that the function already has (a converted argument).
struct NewFloat : Op {
    double value;
    Ref eval(Scope&) const noexcept {
        check::entry("float");
        return Ref::steal(PyFloat_FromDouble(value));
    }
};
inline NewFloat new_float(double value) noexcept { return {{}, value}; }

// f"{prefix}{value}": a format field with an empty format spec, as an f-string has it.
Ref format_after(PyObject* prefix, PyObject* value) noexcept;
template <class V>
struct FString : Op {
    PyObject* prefix;
    V value;
    Ref eval(Scope& s) const noexcept {
        check::entry("f-string");
        auto v = value.eval(s);
        if (!present(v)) return {};
        Ref result = format_after(prefix, raw(v));
        check::outcome(static_cast<bool>(result), "f-string");
        return result;
    }
};
template <class V>
auto fstring(PyObject* prefix, const V& value) noexcept {
    return FString<operand_t<V>>{{}, prefix, operand(value)};
}

// What a function that only acts returns.
inline Ref none() noexcept { return Ref::borrow(Py_None); }

}  // namespace frame
