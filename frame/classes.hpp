// The class statement: bases, metaclass, namespace, the metaclass call and class cells.
#pragma once

#include <initializer_list>
#include <utility>

#include "frame/function.hpp"

namespace frame {

class ClassBuilder {
public:
    // Resolves the bases as written, finds the metaclass and prepares the namespace with
    // __module__, __qualname__ and, when bases were replaced, __orig_bases__.
    bool begin(const Scope& s, PyObject* name, PyObject* qualname, const Ref& bases) noexcept;

    // __annotations__, built whole from (name, annotation text) pairs before it is stored.
    bool annotations(std::initializer_list<std::pair<PyObject*, PyObject*>> items) noexcept;
    bool set(PyObject* name, const Ref& value) noexcept;
    // Makes a method in the scope, stores it, and remembers it for the class cell when
    // it uses zero-argument super().
    Ref method(FuncDef& def, bool uses_super = false) noexcept;

    // Calls the metaclass and fills the class cells.
    Ref finish() noexcept;

private:
    const Scope* scope_ = nullptr;
    Ref name_, bases_, meta_, ns_;
    Ref cells_[kMaxParams];
    int ncells_ = 0;
};

}  // namespace frame
