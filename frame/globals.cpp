// A lookup may answer from its cache only while neither the module namespace nor the
// builtins have changed since, which a dict watcher on both tells.
//
// The watcher is called before its dict changes, and watchers added after it run in that
// gap: their code may look a name up and find the binding that is about to go. So each
// change stays announced until the namespace shows it done, and no answer is remembered
// while one is open. A remembered answer is then the dict's binding at an epoch when no
// change was under way, and the dict holds it until the next change moves the epoch on.
#include "frame/globals.hpp"

#include "frame/fast_paths.hpp"

namespace frame {

std::uint64_t globals_epoch = 1;

namespace {

int watcher = -1;
// Answers are cached only while every key of the watched namespaces is an exact str: a
// lookup that meets a key of another type compares with it, which may run code, so the
// lookup must then be made every time. More changes open at once than are kept end
// caching too.
bool cacheable = true;

// A change the watcher was told of, and what the dict shows once it is done: the key
// bound to the value (compared, never used), the key gone, the dict empty after a clear,
// or not empty after a copy into it. CPython's watchers may read a dict but not change it,
// so nothing else changes the dict between the call and the change.
struct Announced {
    enum Kind : unsigned char { Bound, Deleted, Cleared, Cloned } kind;
    PyObject* dict;
    PyObject* key;  // owned; an exact str, which frees without running code
    PyObject* value;
};
constexpr int kMaxOpen = 8;
Announced open_changes[kMaxOpen];
int nopen = 0;

bool done(const Announced& a) noexcept {
    switch (a.kind) {
        case Announced::Cleared: return PyDict_GET_SIZE(a.dict) == 0;
        case Announced::Cloned: return PyDict_GET_SIZE(a.dict) != 0;
        default: break;
    }
    // A str key among str keys: the lookup runs no code and cannot fail.
    PyObject* now = nullptr;
    const int found = PyDict_GetItemRef(a.dict, a.key, &now);
    Py_XDECREF(now);
    return a.kind == Announced::Deleted ? found == 0 : found == 1 && now == a.value;
}

void forget(Announced& a) noexcept {
    Py_XDECREF(a.key);
    a = open_changes[--nopen];
}

// Drops the changes that are done (and, for a dict being freed, all of that dict's);
// true when none is left open.
[[gnu::noinline]] bool settle(PyObject* freed = nullptr) noexcept {
    for (int i = 0; i < nopen;) {
        if (open_changes[i].dict == freed || done(open_changes[i]))
            forget(open_changes[i]);
        else
            ++i;
    }
    return nopen == 0;
}

void stop_caching() noexcept {
    cacheable = false;
    while (nopen) forget(open_changes[0]);
}

// The changes before this one are done by now, unless this one comes in the gap of one of
// them: those stay open.
void announce(Announced::Kind kind, PyObject* dict, PyObject* key, PyObject* value) noexcept {
    if (!cacheable) return;
    if (nopen) settle();
    if (nopen == kMaxOpen) return stop_caching();
    open_changes[nopen++] = {kind, dict, Py_XNewRef(key), value};
}

int namespace_changed(PyDict_WatchEvent event, PyObject* dict, PyObject* key,
                      PyObject* value) noexcept {
    ++globals_epoch;
    switch (event) {
        case PyDict_EVENT_ADDED:
        case PyDict_EVENT_MODIFIED:
        case PyDict_EVENT_DELETED:
            if (!PyUnicode_CheckExact(key)) {
                stop_caching();
                break;
            }
            announce(value ? Announced::Bound : Announced::Deleted, dict, key, value);
            break;
        case PyDict_EVENT_CLEARED: announce(Announced::Cleared, dict, nullptr, nullptr); break;
        // The dict becomes a copy of another, all at once; `key` is that other dict.
        case PyDict_EVENT_CLONED:
            if (!fast::all_str_keys(key))
                stop_caching();
            else
                announce(Announced::Cloned, dict, nullptr, nullptr);
            break;
        case PyDict_EVENT_DEALLOCATED: settle(dict); break;
    }
    return 0;
}

// Whether an answer found now may be remembered.
bool caching() noexcept { return watcher >= 0 && cacheable && (nopen == 0 || settle()); }

// The builtins module's answer is its dict's only while it is a plain module: a module
// __getattr__ or a subclass (its class may be changed at any time) is asked every time.
bool plain(PyObject* builtins) noexcept { return Py_IS_TYPE(builtins, &PyModule_Type); }

[[gnu::cold, gnu::noinline]] Ref builtin(const ModuleRecord& mod, PyObject* globals,
                                         const Name& name) noexcept {
    PyObject* builtins = mod.builtins;
    PyObject* value = nullptr;
    if (plain(builtins) && caching()) {
        const int found = PyDict_GetItemRef(PyModule_GetDict(builtins), name, &value);
        if (found < 0) return {};
        if (found) {
            name.remember(value, globals_epoch | Name::kViaBuiltins, globals);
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
    ++globals_epoch;
    if (watcher < 0) return true;
    PyObject* builtins = PyModule_GetDict(mod.builtins);
    if (!fast::all_str_keys(mod.globals) || !fast::all_str_keys(builtins)) stop_caching();
    return PyDict_Watch(watcher, mod.globals) == 0 && PyDict_Watch(watcher, builtins) == 0;
}

Ref lookup_global_uncached(const Scope& s, const Name& name) noexcept {
    // Found in the builtins at this epoch, so still not in the module namespace.
    if (PyObject* cached = name.recall(s.globals, globals_epoch | Name::kViaBuiltins))
        if (plain(s.mod->builtins)) return Ref::borrow(cached);
    PyObject* value;
    switch (PyDict_GetItemRef(s.globals, name, &value)) {
        case 1:
            if (caching()) name.remember(value, globals_epoch, s.globals);
            return Ref::steal(value);
        case 0: return builtin(*s.mod, s.globals, name);
        default: return {};
    }
}

}  // namespace frame
