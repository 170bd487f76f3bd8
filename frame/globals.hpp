// Global lookup and store. Names are looked up at each use, never captured when a function
// is made, so a rebinding of a module attribute or a builtin is seen by the next use.
#pragma once

#include <cstdint>

#include "frame/operations.hpp"

namespace frame {

// Bumped before any change to a watched namespace; a cached answer is as old as its epoch
// (globals.cpp).
extern std::uint64_t globals_epoch;

// The lookup when the name's cache has no answer of this epoch in this namespace.
Ref lookup_global_uncached(const Scope& s, const Name& name) noexcept;

// The global lookup: the module namespace, then the builtins module; NameError otherwise.
// An answer the name keeps from this epoch is the namespace's binding still.
inline Ref lookup_global(const Scope& s, const Name& name) noexcept {
    if (PyObject* cached = name.recall(s.globals, globals_epoch)) return Ref::borrow(cached);
    return lookup_global_uncached(s, name);
}

// Watches the module namespace and the builtins, so that global lookups may be cached.
bool watch_namespaces(const ModuleRecord& mod) noexcept;

// name, read as a global
struct GlobalLookup {
    static constexpr const char* name = "global lookup";
    const Name* global;
    Ref operator()(Scope& s, PyObject* const*) const noexcept { return lookup_global(s, *global); }
};
inline auto global(const Name& name) noexcept { return apply(GlobalLookup{&name}); }

// name = value, in the module namespace
struct Store {
    static constexpr const char* name = "global store";
    PyObject* global;
    bool operator()(Scope& s, PyObject* const* v) const noexcept {
        return PyDict_SetItem(s.globals, global, v[0]) == 0;
    }
};
template <class V>
auto store(PyObject* name, V&& value) noexcept {
    return apply(Store{name}, std::forward<V>(value));
}

// What a body that only looks globals up can do (function bodies of that kind, defs.hpp).
class Lookup {
public:
    explicit Lookup(Scope& s) noexcept : s_(s) {}
    Ref global(int line, const Name& name) const noexcept {
        s_.at(line);
        return lookup_global(s_, name);
    }

private:
    Scope& s_;
};

}  // namespace frame
