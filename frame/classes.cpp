/*
 * Carries out a class statement as a series of calls on one ClassStatement. prepare must come
 * first: it sets the bases, the metaclass and the namespace that the body's statements then store
 * into. finish calls the metaclass with these and writes the new class into the functions that
 * method() set aside in cells_. ZeroArgSuper reads that class back when such a method runs.
 */
#include "frame/classes.hpp"

#include "frame/globals.hpp"

namespace frame {

namespace {

// Bases that are not classes give their place to what their __mro_entries__ returns. The list
// of resolved bases is made at the first replacement, as the interpreter makes it.
Ref resolve_bases(const Ref& bases, bool& replaced) noexcept {
    const Py_ssize_t n = PyTuple_GET_SIZE(bases.get());
    Ref resolved;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* base = PyTuple_GET_ITEM(bases.get(), i);
        PyObject* entries_fn = nullptr;
        if (!PyType_Check(base)) {
            // A missing attribute is no error: entries_fn stays null and the base is kept as
            // written.
            if (PyObject_GetOptionalAttr(base, names::mro_entries, &entries_fn) < 0) return {};
        }
        if (!entries_fn) {
            if (resolved && PyList_Append(resolved.get(), base) < 0) return {};
            continue;
        }
        Ref fn = Ref::steal(entries_fn);
        // Receives the whole original tuple, not the list resolved so far.
        Ref entries = Ref::steal(PyObject_CallOneArg(fn.get(), bases.get()));
        if (!entries) return {};
        if (!PyTuple_Check(entries.get())) {
            PyErr_SetString(PyExc_TypeError, "__mro_entries__ must return a tuple");
            return {};
        }
        if (!resolved) {
            // Starts with the i bases already passed, which were kept unchanged. For (A, g, B)
            // where g gives (C, D), the list is [A], then [A, C, D], and B is appended on the next
            // turn.
            resolved = Ref::steal(PyList_New(i));
            if (!resolved) return {};
            for (Py_ssize_t j = 0; j < i; ++j)
                PyList_SET_ITEM(resolved.get(), j, Py_NewRef(PyTuple_GET_ITEM(bases.get(), j)));
        }
        const Py_ssize_t end = PyList_GET_SIZE(resolved.get());
        // Assigning to the empty slice at the end extends the list; an empty tuple simply drops
        // the base.
        if (PyList_SetSlice(resolved.get(), end, end, entries.get()) < 0) return {};
    }
    replaced = static_cast<bool>(resolved);
    if (!replaced) return bases;
    return Ref::steal(PyList_AsTuple(resolved.get()));
}

// The most derived type among the bases' types.
Ref calculate_metaclass(const Ref& bases) noexcept {
    const Py_ssize_t n = PyTuple_GET_SIZE(bases.get());
    if (n == 0) return Ref::borrow(reinterpret_cast<PyObject*>(&PyType_Type));
    PyTypeObject* winner = Py_TYPE(PyTuple_GET_ITEM(bases.get(), 0));
    for (Py_ssize_t i = 1; i < n; ++i) {
        PyTypeObject* t = Py_TYPE(PyTuple_GET_ITEM(bases.get(), i));
        // The winner is already as derived as t, or the same type. If neither derives from the
        // other, no metaclass can serve both and the statement fails.
        if (PyType_IsSubtype(winner, t)) continue;
        if (PyType_IsSubtype(t, winner)) {
            winner = t;
            continue;
        }
        PyErr_SetString(PyExc_TypeError,
                        "metaclass conflict: the metaclass of a derived class must be a "
                        "(non-strict) subclass of the metaclasses of all its bases");
        return {};
    }
    return Ref::borrow(reinterpret_cast<PyObject*>(winner));
}

}  // namespace

bool ClassStatement::prepare(const Ref& written) noexcept {
    check::entry("class statement");
    bool replaced = false;
    bases_ = resolve_bases(written, replaced);
    if (!bases_) return false;
    // Works from the resolved bases, as a written one may not be a class at all.
    meta_ = calculate_metaclass(bases_);
    if (!meta_) return false;
    // With no bases the metaclass is type, whose __prepare__ would give an empty dict anyway. The
    // test is on the bases as written, so bases that resolve to nothing still take the lookup
    // below.
    if (PyTuple_GET_SIZE(written.get()) == 0) {
        ns_ = Ref::steal(PyDict_New());
    } else {
        PyObject* prepare = nullptr;
        if (PyObject_GetOptionalAttr(meta_.get(), names::prepare, &prepare) < 0) return false;
        Ref fn = Ref::steal(prepare);
        PyObject* argv[] = {name_, bases_.get()};
        ns_ = fn ? Ref::steal(PyObject_Vectorcall(fn.get(), argv, 2, nullptr))
                 : Ref::steal(PyDict_New());
    }
    if (!ns_) return false;
    return set_in_namespace(names::module, s_.mod->py_dotted) &&
           set_in_namespace(names::qualname, qualname_) &&
           (!replaced || set_in_namespace(names::orig_bases, written.get()));
}

bool ClassStatement::set_in_namespace(PyObject* name, PyObject* value) noexcept {
    // An exact dict (what a class without bases gets) is stored into as its mapping slot would.
    PyObject* ns = ns_.get();
    // __prepare__ may return a dict subclass or another mapping, whose own __setitem__ has to run.
    const int failed =
        PyDict_CheckExact(ns) ? PyDict_SetItem(ns, name, value) : PyObject_SetItem(ns, name, value);
    const bool ok = failed == 0;
    check::outcome(ok, "class namespace");
    return ok;
}

bool ClassStatement::annotations(
    std::initializer_list<std::pair<PyObject*, PyObject*>> items) noexcept {
    // The position is set before any step that can fail, so errors here are reported at the class
    // line.
    s_.at(line_);
    check::entry("class annotations");
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return false;
    for (auto [name, text] : items)
        if (PyDict_SetItem(dict.get(), name, text) < 0) return false;
    return set_in_namespace(names::annotations, dict.get());
}

bool ClassStatement::method(const FuncDef& def) noexcept {
    const int line = defs_ == Defs::AtClassLine ? line_ : def.source.line;
    Ref fn = s_.eval(line, function(def, line));
    if (!fn) return false;
    // The class does not exist yet, so the function is kept for finish() to fill in. cells_ holds
    // its own reference, so the function survives even if a later statement rebinds its name in
    // the namespace.
    if (def.source.uses_super) {
        // cells_ has kMaxClassCells places, 2 at present; a third method using super() stops the
        // class here rather than writing past the array.
        if (ncells_ == kMaxClassCells) {
            PyErr_SetString(PyExc_SystemError, "too many methods with a class cell");
            return false;
        }
        cells_[ncells_++] = fn;
    }
    return set_in_namespace(def.made.name, fn.get());
}

namespace {

// type(name, bases, namespace): with three positional arguments type's call has none of its
// special cases, so it takes the steps of a class call (call_class), on the
// interpreters whose steps those are.
struct TypeCall {
    static constexpr const char* name = "call";
    Ref operator()(Scope&, PyObject* const* v) const noexcept {
        // v[0] is the metaclass; the name, the bases and the namespace follow it as the 3
        // arguments.
        return call_class(v[0], v + 1, 3, nullptr);
    }
};

}  // namespace

Ref ClassStatement::finish() noexcept {
    // The shortcut is for type itself only: a derived metaclass may define its own __new__ or
    // __init__, or have a metaclass with its own __call__, so it takes the general call.
    Ref cls = kTypeCallSteps && meta_.get() == reinterpret_cast<PyObject*>(&PyType_Type)
                  ? s_.eval(line_, apply(TypeCall{}, meta_, name_, bases_, ns_))
                  : s_.eval(line_, call(meta_, name_, bases_, ns_));
    if (!cls) return {};
    for (int i = 0; i < ncells_; ++i) {
        Function* f = reinterpret_cast<Function*>(cells_[i].get());
        // The function gets its own reference to the class, and Py_XSETREF accepts a klass that is
        // still null.
        Py_XSETREF(f->klass, Py_NewRef(cls.get()));
    }
    return cls;
}

// The name is stored only after finish() succeeds, so a failed class leaves any earlier global of
// that name as it was.
bool ClassStatement::bind_global() noexcept {
    Ref cls = finish();
    return cls && s_.run(line_, store(name_, cls));
}

Ref ZeroArgSuper::operator()(Scope&, PyObject* const*) const noexcept {
    PyObject* klass = c->fn->klass;
    // klass is filled by finish(), so a method run before that has no class to pass.
    if (!klass) {
        PyErr_SetString(PyExc_SystemError, "super(): empty __class__ cell");
        return {};
    }
    // The explicit form, super(klass, self), which needs no look at the caller's frame.
    PyObject* argv[] = {klass, c->arg(0)};
    return Ref::steal(PyObject_Vectorcall(c->mod->super_, argv, 2, nullptr));
}

}  // namespace frame
