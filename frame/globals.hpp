// Global lookup and store. Names are looked up at each use, never captured when a function
// is made, so a rebinding of a module attribute or a builtin is seen by the next use.
#pragma once

#include "frame/operations.hpp"

namespace frame {

// The global lookup: the module namespace, then the builtins module; NameError otherwise.
Ref lookup_global(const Scope& s, const Name& name) noexcept;

// Watches the module namespace and the builtins, so that global lookups may be cached.
bool watch_namespaces(const ModuleRecord& mod) noexcept;

// name, read as a global
struct Global : Op {
    const Name* name;
    Ref eval(Scope& s) const noexcept {
        check::entry("global lookup");
        Ref value = lookup_global(s, *name);
        check::outcome(static_cast<bool>(value), "global lookup");
        return value;
    }
};
inline Global global(const Name& name) noexcept { return {{}, &name}; }

// name = value, in the module namespace
template <class V>
struct Store : Op {
    PyObject* name;
    V value;
    bool eval(Scope& s) const noexcept {
        check::entry("global store");
        auto v = value.eval(s);
        if (!present(v)) return false;
        const bool ok = PyDict_SetItem(s.globals, name, raw(v)) == 0;
        check::outcome(ok, "global store");
        return ok;
    }
};
template <class V>
auto store(PyObject* name, const V& value) noexcept {
    return Store<operand_t<V>>{{}, name, operand(value)};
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
