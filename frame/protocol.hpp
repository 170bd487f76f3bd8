// Protocol operations: attribute, call, item, comparison and arithmetic, and the builders of
// new objects, each one expression of module code under the contract of operations.hpp.
// Each is a work for Apply, and a function that builds the operation from its operands.
#pragma once

#include <array>
#include <cstring>

#include "frame/fast_paths.hpp"
#include "frame/operations.hpp"

namespace frame {

// ---- attributes ---------------------------------------------------------------------------

// o.name, read afresh at each use. A plain module's attribute without underscores at both
// ends is its dict's item: the module type and object have only dunder attributes and take
// none added, so the generic read would find the same; a miss (or a module of another type)
// takes the generic read, with the module's __getattr__.
Ref module_attr(PyObject* module, PyObject* name) noexcept;
// What PyObject_GetAttr adds to a failed read of its type's own: an AttributeError that names
// neither an attribute nor an object is given both (its suggestions read them).
[[gnu::cold, gnu::noinline]] void attribute_error_context(PyObject* o, PyObject* name) noexcept;
// Any other object's read is its type's tp_getattro, called as PyObject_GetAttr calls it
// (whose test that the name is a str this code's names always pass).
inline Ref get_attr(PyObject* o, PyObject* name) noexcept {
    if (Py_IS_TYPE(o, &PyModule_Type)) return module_attr(o, name);
    const getattrofunc getattro = Py_TYPE(o)->tp_getattro;
    if (!getattro) [[unlikely]]
        return Ref::steal(PyObject_GetAttr(o, name));
    PyObject* value = getattro(o, name);
    if (!value) [[unlikely]]
        attribute_error_context(o, name);
    return Ref::steal(value);
}

// o.name1.name2...
template <std::size_t N>
struct GetAttrs {
    static constexpr const char* name = "attribute";
    std::array<PyObject*, N> names;
    Ref operator()(Scope&, PyObject* const* v) const noexcept {
        Ref value = get_attr(v[0], names[0]);
        for (std::size_t i = 1; i < N && value; ++i) value = get_attr(value.get(), names[i]);
        return value;
    }
};
template <class O, class... N>
auto attr(O&& o, const N&... names) noexcept {
    static_assert(sizeof...(N) > 0);
    return apply(GetAttrs<sizeof...(N)>{{static_cast<PyObject*>(names)...}}, std::forward<O>(o));
}

// o.name = value: the value is evaluated first, as the interpreter does. The name is an
// interned str (a Name, kept for the life of the process), which leaves PyObject_SetAttr
// nothing to do before it calls the type's slot: the slot is called directly.
struct SetAttr {
    static constexpr const char* name = "attribute store";
    PyObject* attribute;
    bool operator()(Scope&, PyObject* const* v) const noexcept {
        if constexpr (check::enabled)
            if (!PyUnicode_CheckExact(attribute) || !PyUnicode_CHECK_INTERNED(attribute))
                check::violated("stores an attribute by a name that is not interned", name);
        const setattrofunc slot = Py_TYPE(v[1])->tp_setattro;
        return (slot ? slot(v[1], attribute, v[0]) : PyObject_SetAttr(v[1], attribute, v[0])) == 0;
    }
};
template <class O, class V>
auto setattr(O&& o, PyObject* name, V&& value) noexcept {
    return apply(SetAttr{name}, std::forward<V>(value), std::forward<O>(o));
}

// ---- calls --------------------------------------------------------------------------------

// The callable's vectorcall function, or null: what PyVectorcall_Function answers, read as
// the vectorcall protocol lays it out (the type's flag, then the pointer at the type's
// offset), without a call into the interpreter on every call.
inline vectorcallfunc vectorcall_of(PyObject* f) noexcept {
    PyTypeObject* type = Py_TYPE(f);
    if (!PyType_HasFeature(type, Py_TPFLAGS_HAVE_VECTORCALL)) return nullptr;
    vectorcallfunc func;
    std::memcpy(&func, reinterpret_cast<const char*>(f) + type->tp_vectorcall_offset, sizeof func);
    return func;
}

// A class called whose metaclass keeps type's own call and that has no vectorcall of its
// own: the steps of type's call (tp_new, then tp_init on an instance of the class), made here
// as the interpreter's call of a callable without vectorcall makes them, with its argument
// tuple and keyword dict, its recursion guard and its checks of what the slots return.
// The steps are those of 3.12 and 3.13; a later interpreter's call is left to it.
inline constexpr bool kTypeCallSteps = PY_VERSION_HEX < 0x030E0000;
Ref call_class(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;

// Any other callable without vectorcall (a builtin method of the old calling convention, as
// Qt's are): called through its tp_call as the interpreter calls it, with its argument tuple
// and keyword dict, its recursion guard and its check of the result.
Ref call_slot(PyObject* f, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;

// f(args...) as the interpreter calls it.
inline Ref vectorcall(PyObject* f, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) noexcept {
    if (!vectorcall_of(f)) {
        const ternaryfunc slot = Py_TYPE(f)->tp_call;
        if (kTypeCallSteps && slot == PyType_Type.tp_call &&
            f != reinterpret_cast<PyObject*>(&PyType_Type))
            return call_class(f, args, nargs, kwnames);
        if (slot) return call_slot(f, args, nargs, kwnames);
    }
    return Ref::steal(
        PyObject_Vectorcall(f, args, nargs | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames));
}

// f(a...), the last PyTuple_GET_SIZE(kwnames) of them by the keyword names, if any: the
// callable and its N - 1 arguments.
template <std::size_t N>
struct Vectorcall {
    static constexpr const char* name = "call";
    PyObject* kwnames;
    Ref operator()(Scope&, PyObject* const* v) const noexcept {
        const std::size_t nkw = kwnames ? static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames)) : 0;
        return vectorcall(v[0], v + 1, static_cast<Py_ssize_t>(N - 1 - nkw), kwnames);
    }
};
template <class F, class... A>
auto call(F&& f, A&&... a) noexcept {
    return apply(Vectorcall<1 + sizeof...(A)>{nullptr}, std::forward<F>(f), std::forward<A>(a)...);
}
// f(positional..., name=value...) with the keyword names prepared as a tuple (KwNames).
template <class F, class... A>
auto call_kw(F&& f, PyObject* kwnames, A&&... a) noexcept {
    return apply(Vectorcall<1 + sizeof...(A)>{kwnames}, std::forward<F>(f), std::forward<A>(a)...);
}

// o.name(a...) on the object and its N - 1 arguments, without a bound method on the way.
template <std::size_t N>
struct MethodCall {
    static constexpr const char* name = "method call";
    PyObject* method;
    Ref operator()(Scope&, PyObject* const* v) const noexcept {
        // Only the generic read finds a method unbound; with any other, PyObject_VectorcallMethod
        // reads the attribute and calls what it gets, as this does.
        if (Py_TYPE(v[0])->tp_getattro != PyObject_GenericGetAttr) {
            const Ref bound = get_attr(v[0], method);
            if (!bound) return {};
            return vectorcall(bound.get(), v + 1, N - 1, nullptr);
        }
        return Ref::steal(
            PyObject_VectorcallMethod(method, v, N | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
    }
};
// o.name(a...). With values at hand as arguments the method is looked up after them, which
// nothing can tell apart from before; arguments that are operations run after the lookup,
// as the source has them.
template <class O, class... A>
auto call_method(O&& o, PyObject* name, A&&... a) noexcept {
    if constexpr ((Operation<A> || ...))
        return call(attr(std::forward<O>(o), name), std::forward<A>(a)...);
    else
        return apply(MethodCall<1 + sizeof...(A)>{name}, std::forward<O>(o), std::forward<A>(a)...);
}

// ---- items --------------------------------------------------------------------------------

// seq[i] for a constant index: an exact list's item directly, anything else's __getitem__.
Ref item_of(PyObject* seq, Py_ssize_t i) noexcept;

struct Item {
    static constexpr const char* name = "item";
    Py_ssize_t index;
    Ref operator()(Scope&, PyObject* const* v) const noexcept { return item_of(v[0], index); }
};
template <class O>
auto item(O&& o, Py_ssize_t i) noexcept {
    return apply(Item{i}, std::forward<O>(o));
}

// d.update({key: value}) on a dict the function made itself: the key, then the value.
struct UpdateOne {
    static constexpr const char* name = "dict update";
    bool operator()(Scope&, PyObject* const* v) const noexcept {
        if constexpr (check::enabled)
            if (!PyDict_CheckExact(v[0])) check::violated("needs a dict", name);
        return PyDict_SetItem(v[0], v[1], v[2]) == 0;
    }
};
template <class D, class K, class V>
auto update_one(D&& d, K&& key, V&& value) noexcept {
    return apply(UpdateOne{}, std::forward<D>(d), std::forward<K>(key), std::forward<V>(value));
}

// Any other object's own split method.
Ref split_method(PyObject* o, PyObject* sep) noexcept;

// o.split(sep)
struct Split {
    static constexpr const char* name = "split";
    PyObject* sep;
    Ref operator()(Scope&, PyObject* const* v) const noexcept {
        return PyUnicode_CheckExact(v[0]) ? fast::split(v[0], sep) : split_method(v[0], sep);
    }
};
template <class O>
auto split(O&& o, PyObject* sep) noexcept {
    return apply(Split{sep}, std::forward<O>(o));
}

// o.split(sep)[i]
struct SplitItem {
    static constexpr const char* name = "split item";
    PyObject* sep;
    Py_ssize_t index;
    Ref operator()(Scope&, PyObject* const* v) const noexcept {
        if (PyUnicode_CheckExact(v[0])) return fast::split_item(v[0], sep, index);
        Ref parts = split_method(v[0], sep);
        return parts ? item_of(parts.get(), index) : Ref{};
    }
};
template <class O>
auto split_item(O&& o, PyObject* sep, Py_ssize_t i) noexcept {
    return apply(SplitItem{sep, i}, std::forward<O>(o));
}

// ---- conditions and arithmetic ------------------------------------------------------------

// The work of the operations below: the object protocols, the ones with fast paths
// (fast_paths.hpp) out of line.
inline int is_instance(PyObject* o, PyObject* cls) noexcept {
    // A class of type's own kind: its __instancecheck__ is type's, which the fast path
    // follows, as the protocol's own shortcut for an exact type does.
    if (Py_IS_TYPE(o, reinterpret_cast<PyTypeObject*>(cls))) return 1;
    int result;
    if (PyType_CheckExact(cls) &&
        fast::instance_of(o, reinterpret_cast<PyTypeObject*>(cls), result))
        return result;
    return PyObject_IsInstance(o, cls);
}
inline int is_in(PyObject* value, PyObject* container) noexcept {
    return PySequence_Contains(container, value);
}
int is_equal(PyObject* a, PyObject* b) noexcept;
int is_greater(PyObject* a, PyObject* b) noexcept;
Ref number_add(PyObject* a, PyObject* b) noexcept;
Ref number_inplace_add(PyObject* a, PyObject* b) noexcept;
Ref number_multiply(PyObject* a, PyObject* b) noexcept;
Ref number_true_divide(PyObject* a, PyObject* b) noexcept;

// a <op> b
template <auto fn>
struct Binary {
    const char* name;
    auto operator()(Scope&, PyObject* const* v) const noexcept { return fn(v[0], v[1]); }
};

// The operations below: each a function object that builds `a <op> b` from its operands.
template <auto fn>
struct BinaryOperation {
    const char* name;
    template <class A, class B>
    auto operator()(A&& a, B&& b) const noexcept {
        return apply(Binary<fn>{name}, std::forward<A>(a), std::forward<B>(b));
    }
};

inline constexpr BinaryOperation<is_instance> isinstance{"isinstance"};  // full protocol: 1, 0, -1
inline constexpr BinaryOperation<is_in> contains{"membership test"};     // value in container
inline constexpr BinaryOperation<is_equal> equals{"comparison"};         // a == b, as a truth
inline constexpr BinaryOperation<is_greater> greater{"comparison"};      // a > b, as a truth
inline constexpr BinaryOperation<number_add> add{"addition"};
inline constexpr BinaryOperation<number_inplace_add> inplace_add{"in-place addition"};
inline constexpr BinaryOperation<number_multiply> multiply{"multiplication"};
inline constexpr BinaryOperation<number_true_divide> true_divide{"division"};

// ---- new objects --------------------------------------------------------------------------

// (a, ...) or [a, ...] of N values.
template <std::size_t N, bool is_list>
struct NewSequence {
    static constexpr const char* name = is_list ? "list" : "tuple";
    Ref operator()(Scope&, PyObject* const* v) const noexcept {
        Ref seq = Ref::steal(is_list ? PyList_New(N) : PyTuple_New(N));
        for (std::size_t i = 0; seq && i < N; ++i) {
            if constexpr (is_list)
                PyList_SET_ITEM(seq.get(), i, Py_NewRef(v[i]));
            else
                PyTuple_SET_ITEM(seq.get(), i, Py_NewRef(v[i]));
        }
        return seq;
    }
};
template <class... A>
auto tuple(A&&... a) noexcept {
    return apply(NewSequence<sizeof...(A), false>{}, std::forward<A>(a)...);
}
template <class... A>
auto list(A&&... a) noexcept {
    return apply(NewSequence<sizeof...(A), true>{}, std::forward<A>(a)...);
}

// {}
struct NewDict {
    static constexpr const char* name = "dict";
    Ref operator()(Scope&, PyObject* const*) const noexcept { return Ref::steal(PyDict_New()); }
};
inline auto new_dict() noexcept { return apply(NewDict{}); }

// A float object holding a double that the function already has (a converted argument).
struct NewFloat {
    static constexpr const char* name = "float";
    double value;
    Ref operator()(Scope&, PyObject* const*) const noexcept {
        return Ref::steal(PyFloat_FromDouble(value));
    }
};
inline auto new_float(double value) noexcept { return apply(NewFloat{value}); }

// f"{prefix}{value}": a format field with an empty format spec, as an f-string has it.
Ref format_after(PyObject* prefix, PyObject* value) noexcept;
struct FString {
    static constexpr const char* name = "f-string";
    PyObject* prefix;
    Ref operator()(Scope&, PyObject* const* v) const noexcept { return format_after(prefix, v[0]); }
};
template <class V>
auto fstring(PyObject* prefix, V&& value) noexcept {
    return apply(FString{prefix}, std::forward<V>(value));
}

// What a function that only acts returns.
inline Ref none() noexcept { return Ref::borrow(Py_None); }

}  // namespace frame
