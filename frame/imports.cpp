/*
 * Runs the import statements of a module body and binds the results in the module namespace. A
 * plain import looks in sys.modules first and calls the interpreter's import function only when
 * the entry is absent, None or still initializing. A from-import calls that function every time,
 * then fetches and binds its names one by one. Both report a failure as false, with the exception
 * left set for the caller.
 */
#include "frame/imports.hpp"

#include "frame/check.hpp"
#include "frame/constants.hpp"

namespace frame {

namespace {

// 1 when a module in sys.modules is still running its own body, 0 if not, -1 on error.
int initializing(PyObject* module) noexcept {
    // A module without a spec, or a spec without the flag, counts as finished: the attribute
    // lookup's 0 serves as the answer and its -1 as the error.
    PyObject* spec = nullptr;
    int found = PyObject_GetOptionalAttr(module, names::spec, &spec);
    if (found <= 0) return found;
    Ref owned = Ref::steal(spec);
    PyObject* flag = nullptr;
    found = PyObject_GetOptionalAttr(spec, names::initializing, &flag);
    if (found <= 0) return found;
    Ref flag_owned = Ref::steal(flag);
    return PyObject_IsTrue(flag);
}

// The globals tell a relative import (level above 0) which package it starts from.
Ref import(const Scope& s, PyObject* name, PyObject* fromlist, int level) noexcept {
    Ref locals = Ref::steal(PyDict_New());
    if (!locals) return {};
    return Ref::steal(
        PyImport_ImportModuleLevelObject(name, s.globals, locals.get(), fromlist, level));
}

// The submodule `module.name` when it is loaded but not an attribute of its package.
[[gnu::cold]] Ref submodule(PyObject* module, PyObject* name) noexcept {
    // The package's own name is used, since the statement's may be relative: package a.b and name
    // c look up a.b.c.
    Ref package = Ref::steal(PyObject_GetAttr(module, names::name));
    if (!package) return {};
    Ref full = Ref::steal(PyUnicode_FromFormat("%S.%S", package.get(), name));
    if (!full) return {};
    Ref found = Ref::steal(PyImport_GetModule(full.get()));
    // A lookup that failed keeps its own exception; a plain miss becomes the ImportError.
    if (!found && !PyErr_Occurred()) PyErr_Format(PyExc_ImportError, "cannot import name %S", name);
    return found;
}

// An empty value stands for a fetch that already failed, so callers pass results on unchecked.
bool store(const Scope& s, PyObject* name, const Ref& value) noexcept {
    return value && PyDict_SetItem(s.globals, name, value.get()) == 0;
}

// Both paths give the same module only for a name without a dot: for a.b, sys.modules holds the
// submodule, while an import without a fromlist returns a.
bool plain_import(Scope& s, PyObject* name) noexcept {
    Ref module = Ref::steal(PyImport_GetModule(name));
    // A None entry blocks the import: the import function says so.
    if (module.get() == Py_None) module.reset();
    if (module) {
        const int busy = initializing(module.get());
        if (busy < 0) return false;
        // The import function waits for a module that another thread is still initializing; taking
        // it from sys.modules would skip that wait.
        if (busy) module.reset();
    } else if (PyErr_Occurred()) {
        return false;
    }
    if (!module) module = import(s, name, nullptr, 0);
    return store(s, name, module);
}

bool from_import(Scope& s, PyObject* module_name, std::initializer_list<PyObject*> names,
                 int level) noexcept {
    Ref fromlist = Ref::steal(PyList_New(static_cast<Py_ssize_t>(names.size())));
    if (!fromlist) return false;
    Py_ssize_t i = 0;
    for (PyObject* name : names) PyList_SET_ITEM(fromlist.get(), i++, Py_NewRef(name));
    Ref module = import(s, module_name, fromlist.get(), level);
    if (!module) return false;
    for (PyObject* name : names) {
        PyObject* value = nullptr;
        const int found = PyObject_GetOptionalAttr(module.get(), name, &value);
        if (found < 0) return false;
        // In a circular import a submodule can be in sys.modules before its package has the
        // attribute.
        Ref v = found ? Ref::steal(value) : submodule(module.get(), name);
        // If the second of three names fails, the first stays bound and the third is never
        // fetched.
        if (!store(s, name, v)) return false;
    }
    return true;
}

}  // namespace

bool import_module(Scope& s, int line, PyObject* name) noexcept {
    s.at(line);
    check::entry("import");
    const bool ok = plain_import(s, name);
    check::outcome(ok, "import");
    return ok;
}

bool import_from(Scope& s, int line, PyObject* module, std::initializer_list<PyObject*> names,
                 int level) noexcept {
    s.at(line);
    check::entry("from-import");
    const bool ok = from_import(s, module, names, level);
    check::outcome(ok, "from-import");
    return ok;
}

}  // namespace frame
