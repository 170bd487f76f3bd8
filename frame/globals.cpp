// A lookup may answer from its cache only while neither the module namespace nor the
// builtins have changed since, which a dict watcher on both tells.
#include "frame/globals.hpp"

namespace frame {

namespace {

// Bumped before any change to a watched namespace; a cached answer is as old as its epoch.
std::uint64_t epoch = 1;
int watcher = -1;
// Answers are cached only while every key of the watched namespaces is an exact str: a
// lookup that meets a key of another type compares with it, which may run code, so the
// lookup must then be made every time.
bool str_keys_only = true;

bool all_str_keys(PyObject* dict) noexcept {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(dict, &pos, &key, &value))
        if (!PyUnicode_CheckExact(key)) return false;
    return true;
}

int namespace_changed(PyDict_WatchEvent event, PyObject*, PyObject* key, PyObject*) noexcept {
    ++epoch;
    if (event == PyDict_EVENT_ADDED && !PyUnicode_CheckExact(key)) str_keys_only = false;
    // The dict became a copy of another, all at once; `key` is that other dict.
    if (event == PyDict_EVENT_CLONED && !all_str_keys(key)) str_keys_only = false;
    return 0;
}

bool caching() noexcept { return watcher >= 0 && str_keys_only; }

[[gnu::cold, gnu::noinline]] Ref builtin(const ModuleRecord& mod, PyObject* globals,
                                          const Name& name) noexcept {
    PyObject* builtins = mod.builtins;
    PyObject* value = nullptr;
    // Straight from the builtins module's dict, the same answer its attribute gives: that
    // one may be cached. Anything else (a module __getattr__, a module subclass) is asked
    // every time.
    if (caching() && Py_IS_TYPE(builtins, &PyModule_Type)) {
        const int found = PyDict_GetItemRef(PyModule_GetDict(builtins), name, &value);
        if (found < 0) return {};
        if (found) {
            name.remember(value, epoch, globals);
            return Ref::steal(value);
        }
    }
    if (PyObject_GetOptionalAttr(builtins, name, &value) == 0)
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", name.get());
    return Ref::steal(value);
}

}  // namespace

bool watch_namespaces(const ModuleRecord& mod) noexcept {
    if (watcher < 0) {
        watcher = PyDict_AddWatcher(namespace_changed);
        // Without a free watcher every lookup goes to the dicts, which is only slower.
        if (watcher < 0) PyErr_Clear();
    }
    ++epoch;
    if (watcher < 0) return true;
    PyObject* builtins = PyModule_GetDict(mod.builtins);
    if (!all_str_keys(mod.globals) || !all_str_keys(builtins)) str_keys_only = false;
    return PyDict_Watch(watcher, mod.globals) == 0 && PyDict_Watch(watcher, builtins) == 0;
}

Ref lookup_global(const Scope& s, const Name& name) noexcept {
    if (PyObject* cached = name.recall(s.globals, epoch)) return Ref::borrow(cached);
    PyObject* value;
    switch (PyDict_GetItemRef(s.globals, name, &value)) {
        case 1:
            if (caching()) name.remember(value, epoch, s.globals);
            return Ref::steal(value);
        case 0: return builtin(*s.mod, s.globals, name);
        default: return {};
    }
}

}  // namespace frame
