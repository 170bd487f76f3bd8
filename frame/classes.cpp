// The class statement, step by step as the interpreter's own __build_class__ takes it.
#include "frame/classes.hpp"

#include "frame/constants.hpp"
#include "frame/ops.hpp"

namespace frame {

namespace {

Name mro_entries_name{frame_constants, "__mro_entries__"};
Name prepare_name{frame_constants, "__prepare__"};
Name module_name{frame_constants, "__module__"};
Name qualname_name{frame_constants, "__qualname__"};
Name orig_bases_name{frame_constants, "__orig_bases__"};
Name annotations_name{frame_constants, "__annotations__"};

// Bases that are not classes give their place to what their __mro_entries__ returns.
Ref resolve_bases(const Ref& bases, bool& replaced) noexcept {
    replaced = false;
    const Py_ssize_t n = PyTuple_GET_SIZE(bases.get());
    Ref resolved = Ref::steal(PyList_New(0));
    if (!resolved) return {};
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* base = PyTuple_GET_ITEM(bases.get(), i);
        PyObject* entries_fn = nullptr;
        if (!PyType_Check(base)) {
            if (PyObject_GetOptionalAttr(base, mro_entries_name, &entries_fn) < 0) return {};
        }
        if (!entries_fn) {
            if (PyList_Append(resolved.get(), base) < 0) return {};
            continue;
        }
        Ref entries = call(Ref::steal(entries_fn), bases);
        if (!entries) return {};
        if (!PyTuple_Check(entries.get())) {
            PyErr_SetString(PyExc_TypeError, "__mro_entries__ must return a tuple");
            return {};
        }
        Py_ssize_t end = PyList_GET_SIZE(resolved.get());
        if (PyList_SetSlice(resolved.get(), end, end, entries.get()) < 0) return {};
        replaced = true;
    }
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

bool ClassBuilder::begin(const Scope& s, PyObject* name, PyObject* qualname,
                         const Ref& bases) noexcept {
    if (!bases) return false;
    scope_ = &s;
    name_ = Ref::borrow(name);
    bool replaced = false;
    bases_ = resolve_bases(bases, replaced);
    if (!bases_) return false;
    meta_ = calculate_metaclass(bases_);
    if (!meta_) return false;
    if (PyTuple_GET_SIZE(bases.get()) == 0) {
        ns_ = new_dict();
    } else {
        PyObject* prepare = nullptr;
        if (PyObject_GetOptionalAttr(meta_.get(), prepare_name, &prepare) < 0) return false;
        ns_ = prepare ? call(Ref::steal(prepare), name, bases_) : new_dict();
    }
    if (!ns_) return false;
    return set(module_name, Ref::borrow(s.mod->py_dotted)) &&
           set(qualname_name, Ref::borrow(qualname)) &&
           (!replaced || set(orig_bases_name, bases));
}

bool ClassBuilder::annotations(
    std::initializer_list<std::pair<PyObject*, PyObject*>> items) noexcept {
    Ref dict = new_dict();
    if (!dict) return false;
    for (auto [name, text] : items)
        if (PyDict_SetItem(dict.get(), name, text) < 0) return false;
    return set(annotations_name, dict);
}

bool ClassBuilder::set(PyObject* name, const Ref& value) noexcept {
    if (!value) return false;
    return PyObject_SetItem(ns_.get(), name, value.get()) == 0;
}

Ref ClassBuilder::method(FuncDef& def, bool uses_super) noexcept {
    Ref fn = make_function(def, *scope_);
    if (!fn) return {};
    if (uses_super) cells_[ncells_++] = fn;
    if (!set(def.py_name, fn)) return {};
    return fn;
}

Ref ClassBuilder::finish() noexcept {
    Ref cls = call(meta_, name_, bases_, ns_);
    if (!cls) return {};
    for (int i = 0; i < ncells_; ++i) {
        Function* f = reinterpret_cast<Function*>(cells_[i].get());
        Py_XSETREF(f->klass, Py_NewRef(cls.get()));
    }
    return cls;
}

}  // namespace frame
