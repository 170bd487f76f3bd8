// The function type: vectorcall with the one exit of every call, and the attributes of an
// ordinary function.
#include "frame/function.hpp"

#include <cstddef>

#include "frame/binding.hpp"
#include "frame/globals.hpp"

namespace frame {

void Call::check_read(const Call& c, int i, bool number) noexcept {
    const Prepared& d = c.fn->def->made;
    if (i < 0 || i >= d.nparams)
        check::violated("reads past its parameters", PyUnicode_AsUTF8(c.place->name));
    if (number && !(d.floats >> i & 1))
        check::violated("reads a number its parameters do not convert",
                        PyUnicode_AsUTF8(c.place->name));
}

namespace {

// The line of a call whose body has added its entry (no statement is at line 0).
constexpr int kEntryAdded = 0;

}  // namespace

void Call::add_entry(PyObject* const* locals, int n) noexcept {
    if (line == kEntryAdded) return;
    const Prepared& d = fn->def->made;
    if constexpr (check::enabled)
        if (n > d.nlocals)
            check::violated("hands more locals than its def names", PyUnicode_AsUTF8(place->name));
    const EntryLocals shown{{d.params, args, d.nparams}, {d.locals, locals, n}};
    add_traceback(*place, line, globals, mod->py_source_path, d.nparams + n ? &shown : nullptr);
    line = kEntryAdded;
}

namespace {

Function* as_function(PyObject* o) noexcept { return reinterpret_cast<Function*>(o); }

// ---- calls ----------------------------------------------------------------------------------

Call start(Function* f) noexcept {
    Call c;
    c.mod = f->mod;
    c.globals = f->globals;
    c.place = &f->def->made.place;
    c.line = f->def->source.line;
    c.fn = f;
    return c;
}

// What a failure adds: the function's entry showing its arguments (a failure of the body,
// or of converting the bound arguments), an entry showing nothing (a binding failure: nothing
// is bound yet), or none (the binding failures that report none).
enum class Entry : unsigned char { Arguments, Bare, None };

// The one way out of every call.
[[gnu::always_inline]] inline PyObject* leave(Call& c, Ref result,
                                              Entry entry = Entry::Arguments) noexcept {
    if (!result) {
        if (entry == Entry::Arguments) {
            c.add_entry(nullptr, 0);
        } else if (entry == Entry::Bare || !PyErr_Occurred()) {
            // A failure without an exception is a bug; the traceback step reports it as one.
            c.traceback();
        }
        return nullptr;
    }
    if constexpr (check::enabled)
        if (PyErr_Occurred())
            check::violated("succeeded with an exception set", PyUnicode_AsUTF8(c.place->name));
    return result.release();
}

// The way out of a call whose start was reported: its end is reported too, after the
// traceback entry, as the interpreter reports a Python function's. A tool that fails on the
// return fails the call with its exception.
[[gnu::cold]] PyObject* leave_reported(Call& c, Ref result) noexcept {
    const Prepared& d = c.fn->def->made;
    if (result) {
        if constexpr (check::enabled)
            if (PyErr_Occurred())
                check::violated("succeeded with an exception set", PyUnicode_AsUTF8(c.place->name));
        if (d.monitor.returned(d.code, result.get())) return result.release();
        result = {};
    }
    leave(c, {});
    d.monitor.unwound(d.code);
    return nullptr;
}

// The checked build's test of a body that failed: one with other locals hands them over
// where it fails (Call::fail), which adds its entry.
inline void check_handed(const Call& c, const Ref& result) noexcept {
    if constexpr (check::enabled)
        if (!result && c.fn->def->made.nlocals && c.line != kEntryAdded)
            check::violated("failed without handing its locals", PyUnicode_AsUTF8(c.place->name));
}

// A call whose events some monitoring tool wants (`listening` above 0): it reports its start
// once it is bound, and a tool that fails there fails the call before the body runs.
// `listening` below 0: the test failed, and the call fails with its exception, reporting
// nothing. The recursion guard, for a body that has one, is already held.
template <bool lookup>
[[gnu::noinline, gnu::cold]] PyObject* run_watched(Call& c, int listening) noexcept {
    const Prepared& d = c.fn->def->made;
    const int started = listening < 0 ? -1 : d.monitor.enter(d.code);
    Ref result;
    if constexpr (lookup) {
        if (started >= 0) result = c.fn->def->source.body.lookup(Lookup(c));
    } else {
        if (started >= 0) {
            result = c.fn->def->source.body.call(c);
            check_handed(c, result);
        }
        Py_LeaveRecursiveCall();
    }
    // A failed test reported no start, so it reports no end either.
    return listening > 0 ? leave_reported(c, std::move(result)) : leave(c, std::move(result));
}

// Runs the body of a bound call under the recursion guard. `monitored`: the def has a code
// object, so tools may ask for its events.
template <bool monitored>
[[gnu::always_inline]] inline PyObject* run(Call& c) noexcept {
    // Too deep already: the function is not entered, so it adds no entry and reports nothing.
    if (Py_EnterRecursiveCall(" while calling a Python object")) return leave(c, {}, Entry::None);
    if constexpr (monitored)
        if (const int listening = c.fn->def->made.monitor.listening()) [[unlikely]]
            return run_watched<false>(c, listening);
    Ref result = c.fn->def->source.body.call(c);
    Py_LeaveRecursiveCall();
    check_handed(c, result);
    return leave(c, std::move(result));
}

// Functions with declared types convert and test their arguments once they are bound. A
// call that fails there has not started: it reports nothing to monitoring tools.
template <bool typed, bool monitored>
PyObject* vectorcall_args(PyObject* self, PyObject* const* args, size_t nargsf,
                          PyObject* kwnames) noexcept {
    Function* f = as_function(self);
    Call c = start(f);
    check::entry(f->def->source.qualname);
    if (!bind(f->def->made, args, PyVectorcall_NARGS(nargsf), kwnames, c.args))
        return leave(c, {}, Entry::Bare);
    if constexpr (typed) {
        const Converted converted = convert(*f->def, c);
        if (converted != Converted::Ok)
            return leave(c, {}, converted == Converted::Failed ? Entry::Arguments : Entry::None);
    }
    return run<monitored>(c);
}

// Functions without parameters; a body that only looks globals up runs without the guard.
template <bool lookup, bool monitored>
PyObject* vectorcall_noargs(PyObject* self, PyObject* const*, size_t nargsf,
                            PyObject* kwnames) noexcept {
    Function* f = as_function(self);
    Call c = start(f);
    check::entry(f->def->source.qualname);
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    const bool keywords = kwnames && PyTuple_GET_SIZE(kwnames) > 0;
    if (keywords || nargs) [[unlikely]] {
        no_arguments_error(f->def->made, nargs, keywords);
        return leave(c, {}, Entry::None);
    }
    if constexpr (lookup) {
        if constexpr (monitored)
            if (const int listening = f->def->made.monitor.listening()) [[unlikely]]
                return run_watched<true>(c, listening);
        return leave(c, f->def->source.body.lookup(Lookup(c)));
    } else {
        return run<monitored>(c);
    }
}

// ---- the type -------------------------------------------------------------------------------

// Every reference a function owns. Clearing leaves the globals, which the module dict's own
// clearing takes out of any cycle: a function reached during a collection can still run.
template <PyObject* Function::*... member>
struct References {
    // Only an object of a type that the collector tracks can be part of a cycle, and visiting
    // any other does nothing: the def's own names and doc (strs, None) are passed over, and
    // whatever is stored in their place is visited by its type. Unrolled: this runs twice for
    // each function in every collection that reaches it.
    static int traverse(const Function* f, visitproc visit, void* arg) noexcept {
        Py_VISIT(f->globals);
        int failed = 0;
        (void)((failed = visit_tracked(f->*member, visit, arg)) || ...);
        return failed;
    }
    static void clear(Function* f) noexcept { (clear_one(f->*member), ...); }

private:
    static void clear_one(PyObject*& o) noexcept { Py_CLEAR(o); }
    static int visit_tracked(PyObject* o, visitproc visit, void* arg) noexcept {
        return o && PyType_HasFeature(Py_TYPE(o), Py_TPFLAGS_HAVE_GC) ? visit(o, arg) : 0;
    }
};
using Owned = References<&Function::module, &Function::name, &Function::qualname, &Function::doc,
                         &Function::defaults, &Function::annotations, &Function::type_params,
                         &Function::dict, &Function::klass, &Function::annotate>;

int traverse(PyObject* self, visitproc visit, void* arg) noexcept {
    return Owned::traverse(as_function(self), visit, arg);
}

int clear(PyObject* self) noexcept {
    Owned::clear(as_function(self));
    return 0;
}

void dealloc(PyObject* self) noexcept {
    PyObject_GC_UnTrack(self);
    if (as_function(self)->weakrefs) PyObject_ClearWeakRefs(self);
    clear(self);
    Py_CLEAR(as_function(self)->globals);
    PyObject_GC_Del(self);
}

PyObject* repr(PyObject* self) noexcept {
    Function* f = as_function(self);
    if (!f->qualname)
        return PyUnicode_FromFormat("<function %s at %p>", f->def->source.qualname, self);
    return PyUnicode_FromFormat("<function %U at %p>", f->qualname, self);
}

PyObject* descr_get(PyObject* self, PyObject* obj, PyObject*) noexcept {
    if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

// Pickled and copied by qualified name, as Python functions are: the pickler looks the name
// up in the module and finds the function itself (or, for a def inside a function, says it
// cannot); copying gives the function back.
PyObject* reduce(PyObject* self, PyObject*) noexcept {
    Function* f = as_function(self);
    return Py_NewRef(f->qualname ? f->qualname : f->def->made.qualname);
}

PyMethodDef methods[] = {
    {"__reduce__", reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ---- attributes -----------------------------------------------------------------------------

[[gnu::cold]] int must_be(const char* attribute, const char* kind) noexcept {
    PyErr_Format(PyExc_TypeError, "%s must be set to a %s object", attribute, kind);
    return -1;
}

// What an attribute shows; None once a collection has cleared it.
PyObject* shown(PyObject* value) noexcept { return Py_NewRef(value ? value : Py_None); }

template <PyObject* Function::* field>
PyObject* get(PyObject* self, void*) noexcept {
    return shown(as_function(self)->*field);
}

// __name__ and __qualname__; the closure is the attribute's name, for the message.
template <PyObject* Function::* field>
int set_str(PyObject* self, PyObject* value, void* attribute) noexcept {
    if (!value || !PyUnicode_Check(value))
        return must_be(static_cast<const char*>(attribute), "string");
    Py_XSETREF(as_function(self)->*field, Py_NewRef(value));
    return 0;
}

// __doc__ and __module__ take anything; deleting them leaves None.
template <PyObject* Function::* field>
int set_any(PyObject* self, PyObject* value, void*) noexcept {
    Py_XSETREF(as_function(self)->*field, Py_NewRef(value ? value : Py_None));
    return 0;
}

// Binding keeps the defaults of the def; this changes only what the attribute shows.
int set_defaults(PyObject* self, PyObject* value, void*) noexcept {
    if (value == Py_None) value = nullptr;
    if (value && !PyTuple_Check(value)) return must_be("__defaults__", "tuple");
    Py_XSETREF(as_function(self)->defaults, Py_XNewRef(value));
    return 0;
}

// __annotations__ and __type_params__ are made empty on first access.
template <PyObject* Function::* field, PyObject* (*make)()>
PyObject* get_made(PyObject* self, void*) noexcept {
    PyObject*& value = as_function(self)->*field;
    if (!value && !(value = make())) return nullptr;
    return Py_NewRef(value);
}
#if PY_VERSION_HEX < 0x030E0000
PyObject* empty_dict() { return PyDict_New(); }
#endif
PyObject* empty_tuple() { return PyTuple_New(0); }

// The annotation dict of a def, built whole in parameter order, then the return; none for a
// def that annotates nothing. False on failure.
bool annotations_of(const FuncDef& def, Ref& dict) noexcept {
    const Prepared& d = def.made;
    if (!d.annotated) return true;
    dict = Ref::steal(PyDict_New());
    if (!dict) return false;
    for (int i = 0; i < d.nparams; ++i)
        if (d.annotations[i] && PyDict_SetItem(dict.get(), d.params[i], d.annotations[i]) < 0)
            return false;
    return !d.annotations[kMaxParams] ||
           PyDict_SetItem(dict.get(), names::return_, d.annotations[kMaxParams]) == 0;
}

// From 3.14 on, set annotations replace the function's __annotate__ (it becomes None), and
// a set __annotate__ the annotations, which the next read of __annotations__ asks it for.
constexpr bool kAnnotate = PY_VERSION_HEX >= 0x030E0000;

int set_annotations(PyObject* self, PyObject* value, void*) noexcept {
    if (value == Py_None) value = nullptr;
    if (value && !PyDict_Check(value)) return must_be("__annotations__", "dict");
    Function* f = as_function(self);
    Py_XSETREF(f->annotations, Py_XNewRef(value));
    if constexpr (kAnnotate) {
        Py_CLEAR(f->annotate);
        f->own_annotate = false;
    }
    return 0;
}

#if PY_VERSION_HEX >= 0x030E0000
// The def's own __annotate__, as a Python def's is: called with a format, it gives a new dict of
// the def's annotations, which are source text, so one dict answers VALUE, FORWARDREF and
// STRING alike (a Python def's answers the first two formats and leaves the others to
// annotationlib, which would need its code); a later format raises NotImplementedError.
PyObject* own_annotate(PyObject* self, PyObject* format) noexcept {
    Ref last = Ref::steal(PyLong_FromLong(4));  // annotationlib.Format.STRING
    if (!last) return nullptr;
    const int later = PyObject_RichCompareBool(format, last.get(), Py_GT);
    if (later < 0) return nullptr;
    if (later) {
        PyErr_SetNone(PyExc_NotImplementedError);
        return nullptr;
    }
    Ref dict;
    if (!annotations_of(*as_function(self)->def, dict)) return nullptr;
    return dict ? dict.release() : PyDict_New();
}

PyMethodDef own_annotate_method = {"__annotate__", own_annotate, METH_O, nullptr};

PyObject* get_annotate(PyObject* self, void*) noexcept {
    Function* f = as_function(self);
    if (f->own_annotate) {
        f->annotate = PyCFunction_New(&own_annotate_method, self);
        if (!f->annotate) return nullptr;
        f->own_annotate = false;
    }
    return shown(f->annotate);
}

int set_annotate(PyObject* self, PyObject* value, void*) noexcept {
    if (!value) {
        PyErr_SetString(PyExc_TypeError, "__annotate__ cannot be deleted");
        return -1;
    }
    if (value == Py_None) {
        value = nullptr;
    } else if (!PyCallable_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__annotate__ must be callable or None");
        return -1;
    }
    Function* f = as_function(self);
    Py_XSETREF(f->annotate, Py_XNewRef(value));
    f->own_annotate = false;
    if (value) Py_CLEAR(f->annotations);
    return 0;
}

// Annotations cleared by a set __annotate__ are what it gives for VALUE, once.
PyObject* get_annotations(PyObject* self, void*) noexcept {
    Function* f = as_function(self);
    if (!f->annotations) {
        Ref made;
        if (f->annotate) {
            Ref format = Ref::steal(PyLong_FromLong(1));  // annotationlib.Format.VALUE
            if (!format) return nullptr;
            made = Ref::steal(PyObject_CallOneArg(f->annotate, format.get()));
            if (!made) return nullptr;
            if (!PyDict_Check(made.get())) {
#if PY_VERSION_HEX >= 0x030F0000
                PyErr_Format(PyExc_TypeError, "__annotate__() must return a dict, not %.200s",
                             Py_TYPE(made.get())->tp_name);
#else
                PyErr_Format(PyExc_TypeError, "__annotate__ returned non-dict of type '%.200s'",
                             Py_TYPE(made.get())->tp_name);
#endif
                return nullptr;
            }
        } else {
            made = Ref::steal(PyDict_New());
            if (!made) return nullptr;
        }
        // What the call ran may have set them meanwhile: the last one made stays.
        Py_XSETREF(f->annotations, made.release());
    }
    return Py_NewRef(f->annotations);
}
#endif

int set_type_params(PyObject* self, PyObject* value, void*) noexcept {
    // As for Python functions: a tuple, and not deletable.
    if (!value || !PyTuple_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__type_params__ must be set to a tuple");
        return -1;
    }
    Py_XSETREF(as_function(self)->type_params, Py_NewRef(value));
    return 0;
}

PyObject* get_code(PyObject* self, void*) noexcept {
    return shown(as_function(self)->def->made.code);
}

PyObject* get_none(PyObject*, void*) noexcept { Py_RETURN_NONE; }

PyObject* get_builtins(PyObject* self, void*) noexcept {
    return Py_NewRef(PyModule_GetDict(as_function(self)->mod->builtins));
}

PyGetSetDef getset[] = {
    {"__name__", get<&Function::name>, set_str<&Function::name>, nullptr,
     const_cast<char*>("__name__")},
    {"__qualname__", get<&Function::qualname>, set_str<&Function::qualname>, nullptr,
     const_cast<char*>("__qualname__")},
    {"__doc__", get<&Function::doc>, set_any<&Function::doc>, nullptr, nullptr},
    {"__module__", get<&Function::module>, set_any<&Function::module>, nullptr, nullptr},
    {"__defaults__", get<&Function::defaults>, set_defaults, nullptr, nullptr},
#if PY_VERSION_HEX >= 0x030E0000
    {"__annotations__", get_annotations, set_annotations, nullptr, nullptr},
    {"__annotate__", get_annotate, set_annotate, nullptr, nullptr},
#else
    {"__annotations__", get_made<&Function::annotations, empty_dict>, set_annotations, nullptr,
     nullptr},
#endif
    {"__type_params__", get_made<&Function::type_params, empty_tuple>, set_type_params, nullptr,
     nullptr},
    {"__code__", get_code, nullptr, nullptr, nullptr},
    {"__globals__", get<&Function::globals>, nullptr, nullptr, nullptr},
    {"__builtins__", get_builtins, nullptr, nullptr, nullptr},
    {"__closure__", get_none, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_none, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The slots a function does not use stay empty.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// clang-format off: the head macro ends in its own comma, which the formatter cannot see.
PyTypeObject FunctionType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    // Named as a Python function's type is: messages that name the type read as they do for
    // Python code, and a tool that looks for the file of a function's type's module (IPython's
    // inspector, for an object that is not a Python function) finds none rather than a wrong one.
    .tp_name = "function",
    .tp_basicsize = sizeof(Function),
    .tp_dealloc = dealloc,
    .tp_vectorcall_offset = offsetof(Function, vectorcall),
    .tp_repr = repr,
    .tp_call = PyVectorcall_Call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
                Py_TPFLAGS_METHOD_DESCRIPTOR,
    .tp_traverse = traverse,
    .tp_clear = clear,
    .tp_weaklistoffset = offsetof(Function, weakrefs),
    .tp_methods = methods,
    .tp_getset = getset,
    .tp_descr_get = descr_get,
    .tp_dictoffset = offsetof(Function, dict),
};
// clang-format on
#pragma GCC diagnostic pop

// 3.13.0's PyType_Ready can succeed out of memory with the MemoryError still set: that is a
// failure too, so that nothing after it runs with the exception pending.
bool ready_function_type() noexcept {
    return PyType_Ready(&FunctionType) == 0 && !PyErr_Occurred();
}

namespace {

// The vectorcall of a def: by the shape of its body and parameters, and whether monitoring
// tools can see it (it has a code object to report, on an interpreter that reports).
template <bool monitored>
vectorcallfunc entry(const FuncDef& def) noexcept {
    return def.source.body.lookup  ? vectorcall_noargs<true, monitored>
           : def.made.nparams == 0 ? vectorcall_noargs<false, monitored>
           : def.made.typed()      ? vectorcall_args<true, monitored>
                                   : vectorcall_args<false, monitored>;
}

}  // namespace

Ref make_function(const Scope& s, const FuncDef& def) noexcept {
    const Prepared& d = def.made;
    Ref annotations;
    if (!annotations_of(def, annotations)) return {};
    Function* f = PyObject_GC_New(Function, &FunctionType);
    if (!f) return {};
    f->vectorcall = kMonitoring && d.code ? entry<true>(def) : entry<false>(def);
    f->def = &def;
    f->mod = s.mod;
    f->globals = Py_NewRef(s.globals);
    f->module = Py_NewRef(s.mod->py_dotted);
    f->name = Py_NewRef(d.name);
    f->qualname = Py_NewRef(d.qualname);
    f->doc = Py_NewRef(d.doc);
    f->defaults = Py_XNewRef(d.defaults);
    f->annotations = annotations.release();
    f->type_params = nullptr;
    f->dict = nullptr;
    f->weakrefs = nullptr;
    f->klass = nullptr;
    f->annotate = nullptr;
    f->own_annotate = kAnnotate && d.annotated;
    PyObject_GC_Track(f);
    return Ref::steal(reinterpret_cast<PyObject*>(f));
}

bool define(Scope& s, const FuncDef& def, PyObject* name) noexcept {
    return s.run(def.source.line, store(name, function(def)));
}

}  // namespace frame
