// Global lookup and store. Names are looked up at each use, never captured.
#include "frame/scope.hpp"

namespace frame {

namespace {

[[gnu::cold, gnu::noinline]] Ref builtin(const ModuleRecord& mod, PyObject* name) noexcept {
    PyObject* value = nullptr;
    if (PyObject_GetOptionalAttr(mod.builtins, name, &value) == 0)
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    return Ref::steal(value);
}

}  // namespace

Ref Scope::global(PyObject* name) const noexcept {
    PyObject* value;
    switch (PyDict_GetItemRef(globals, name, &value)) {
        case 1: return Ref::steal(value);
        case 0: return builtin(*mod, name);
        default: return {};
    }
}

bool Scope::store(PyObject* name, const Ref& value) const noexcept {
    if (!value) return false;
    return PyDict_SetItem(globals, name, value.get()) == 0;
}

}  // namespace frame
