// The function type: argument binding with its fixed messages, vectorcall, and the attributes
// of an ordinary function.
#include "frame/function.hpp"

#include <cstddef>

#include "frame/constants.hpp"
#include "frame/ops.hpp"

namespace frame {

namespace {

Function* as_function(PyObject* o) noexcept { return reinterpret_cast<Function*>(o); }

// ---- binding errors: all cold, out of line --------------------------------------------------

[[gnu::cold, gnu::noinline]] bool count_error(const FuncDef& d, Py_ssize_t given) noexcept {
    const char* bound;
    Py_ssize_t stated;
    if (d.nrequired == d.nparams) {
        bound = "exactly";
        stated = d.nparams;
    } else if (given < d.nrequired) {
        bound = "at least";
        stated = d.nrequired;
    } else {
        bound = "at most";
        stated = d.nparams;
    }
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 d.name, bound, stated, stated == 1 ? "" : "s", given);
    return false;
}

bool same_name(PyObject* keyword, PyObject* param) noexcept {
    return keyword == param ||
           (PyUnicode_Check(keyword) && PyUnicode_Compare(keyword, param) == 0);
}

// Why the keywords that bound nothing were refused, in the order of the call.
[[gnu::cold, gnu::noinline]] bool keyword_error(const FuncDef& d, PyObject* kwnames,
                                                Py_ssize_t npositional) noexcept {
    for (Py_ssize_t j = 0; j < PyTuple_GET_SIZE(kwnames); ++j) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, j);
        if (!PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", d.name);
            return false;
        }
        int match = -1;
        for (int i = 0; i < d.nparams && match < 0; ++i)
            if (same_name(key, d.py_params[i])) match = i;
        if (match >= 0 && match < npositional) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'",
                         d.name, key);
            return false;
        }
        if (match < 0) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", d.name,
                         key);
            return false;
        }
    }
    return true;  // only repeated names of parameters that are bound already
}

[[gnu::cold, gnu::noinline]] bool type_error(const Param& p, PyObject* arg) noexcept {
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
                 p.name, "str", Py_TYPE(arg)->tp_name);
    return false;
}

[[gnu::cold, gnu::noinline]] PyObject* no_arguments_error(const FuncDef& d, Py_ssize_t nargs,
                                                          bool keywords) noexcept {
    if (keywords)
        PyErr_Format(PyExc_TypeError, "%.200s() takes no keyword arguments", d.name);
    else
        PyErr_Format(PyExc_TypeError, "%.200s() takes no arguments (%zd given)", d.name, nargs);
    return nullptr;
}

// ---- binding --------------------------------------------------------------------------------

Py_ssize_t find_keyword(PyObject* kwnames, PyObject* param) noexcept {
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t j = 0; j < nkw; ++j)
        if (PyTuple_GET_ITEM(kwnames, j) == param) return j;
    for (Py_ssize_t j = 0; j < nkw; ++j)
        if (same_name(PyTuple_GET_ITEM(kwnames, j), param)) return j;
    return -1;
}

PyObject* default_of(const FuncDef& d, int i) noexcept {
    return PyTuple_GET_ITEM(d.defaults, i - d.nrequired);
}

// Binds P0..Pn-1 to borrowed references: the positional arguments, then keywords for the
// rest, then defaults.
bool bind(const FuncDef& d, PyObject* const* args, Py_ssize_t k, PyObject* kwnames,
          PyObject** out) noexcept {
    const int n = d.nparams, m = d.nrequired;
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    if (k > n || (nkw == 0 && k < m)) return count_error(d, k);
    for (Py_ssize_t i = 0; i < k; ++i) out[i] = args[i];
    if (nkw == 0) {
        for (int i = static_cast<int>(k); i < n; ++i) out[i] = default_of(d, i);
        return true;
    }
    PyObject* const* kwvalues = args + k;
    Py_ssize_t matched = 0;
    for (int i = static_cast<int>(k); i < n; ++i) {
        if (i < m || matched < nkw) {
            Py_ssize_t j = find_keyword(kwnames, d.py_params[i]);
            if (j >= 0) {
                out[i] = kwvalues[j];
                ++matched;
                continue;
            }
            if (i < m) return count_error(d, i);
        }
        out[i] = default_of(d, i);
    }
    return matched == nkw || keyword_error(d, kwnames, k);
}

// Declared types, once everything is bound: floats converted first, then str tested.
bool convert(Call& c) noexcept {
    const FuncDef& d = *c.fn->def;
    for (int i = 0; i < d.nparams; ++i) {
        if (d.params[i].type != Type::Float) continue;
        PyObject* a = c.args[i];
        c.numbers[i] = PyFloat_CheckExact(a) ? PyFloat_AS_DOUBLE(a) : PyFloat_AsDouble(a);
        if (c.numbers[i] == -1.0 && PyErr_Occurred()) {
            c.traceback_at(d.params[i].line);
            return false;
        }
    }
    for (int i = 0; i < d.nparams; ++i) {
        const Param& p = d.params[i];
        if (p.type != Type::Str) continue;
        PyObject* a = c.args[i];
        if (Py_IS_TYPE(a, &PyUnicode_Type)) continue;
        if (a == Py_None && p.dflt.kind == Default::None) continue;
        return type_error(p, a);
    }
    return true;
}

bool has_typed_params(const FuncDef& d) noexcept {
    for (int i = 0; i < d.nparams; ++i)
        if (d.params[i].type != Type::Any) return true;
    return false;
}

// Runs the body of a bound call; a failure leaves the function's entry at the failing line.
PyObject* run(Call& c) noexcept {
    const FuncDef& d = *c.fn->def;
    if (!d.leaf && Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
    Ref result = d.impl(c);
    if (!d.leaf) Py_LeaveRecursiveCall();
    if (!result) c.traceback();
    return result.release();
}

Call start(Function* f) noexcept {
    Call c;
    c.mod = f->mod;
    c.globals = f->globals;
    c.place = &f->def->where;
    c.line = f->def->line;
    c.fn = f;
    return c;
}

// Functions with declared types convert and test their arguments once they are bound.
template <bool typed>
PyObject* vectorcall_args(PyObject* self, PyObject* const* args, size_t nargsf,
                          PyObject* kwnames) noexcept {
    Function* f = as_function(self);
    Call c = start(f);
    if (!bind(*f->def, args, PyVectorcall_NARGS(nargsf), kwnames, c.args)) {
        c.traceback();
        return nullptr;
    }
    if (typed && !convert(c)) return nullptr;
    return run(c);
}

PyObject* vectorcall_noargs(PyObject* self, PyObject* const*, size_t nargsf,
                            PyObject* kwnames) noexcept {
    Function* f = as_function(self);
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    const bool keywords = kwnames && PyTuple_GET_SIZE(kwnames) > 0;
    if (keywords || nargs) return no_arguments_error(*f->def, nargs, keywords);
    Call c = start(f);
    return run(c);
}

// ---- the type -------------------------------------------------------------------------------

// Every reference a function owns. Clearing leaves the globals, which the module dict's own
// clearing takes out of any cycle: a function reached during a collection can still run.
constexpr PyObject* Function::*owned[] = {
    &Function::module, &Function::name,        &Function::qualname, &Function::doc,
    &Function::defaults, &Function::annotations, &Function::dict,   &Function::klass,
};

int traverse(PyObject* self, visitproc visit, void* arg) noexcept {
    Py_VISIT(as_function(self)->globals);
    for (auto member : owned) Py_VISIT(as_function(self)->*member);
    return 0;
}

int clear(PyObject* self) noexcept {
    for (auto member : owned) Py_CLEAR(as_function(self)->*member);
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
    if (!f->qualname) return PyUnicode_FromFormat("<function %s at %p>", f->def->qualname, self);
    return PyUnicode_FromFormat("<function %U at %p>", f->qualname, self);
}

PyObject* descr_get(PyObject* self, PyObject* obj, PyObject*) noexcept {
    if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

// ---- attributes -----------------------------------------------------------------------------

[[gnu::cold]] int must_be(const char* attribute, const char* kind) noexcept {
    PyErr_Format(PyExc_TypeError, "%s must be set to a %s object", attribute, kind);
    return -1;
}

// What an attribute shows; None once a collection has cleared it.
PyObject* shown(PyObject* value) noexcept { return Py_NewRef(value ? value : Py_None); }

template <PyObject* Function::*field>
PyObject* get(PyObject* self, void*) noexcept {
    return shown(as_function(self)->*field);
}

// __name__ and __qualname__; the closure is the attribute's name, for the message.
template <PyObject* Function::*field>
int set_str(PyObject* self, PyObject* value, void* attribute) noexcept {
    if (!value || !PyUnicode_Check(value))
        return must_be(static_cast<const char*>(attribute), "string");
    Py_XSETREF(as_function(self)->*field, Py_NewRef(value));
    return 0;
}

// __doc__ and __module__ take anything; deleting them leaves None.
template <PyObject* Function::*field>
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

PyObject* get_annotations(PyObject* self, void*) noexcept {
    Function* f = as_function(self);
    if (!f->annotations && !(f->annotations = PyDict_New())) return nullptr;
    return Py_NewRef(f->annotations);
}
int set_annotations_attr(PyObject* self, PyObject* value, void*) noexcept {
    if (value == Py_None) value = nullptr;
    if (value && !PyDict_Check(value)) return must_be("__annotations__", "dict");
    Py_XSETREF(as_function(self)->annotations, Py_XNewRef(value));
    return 0;
}

PyObject* get_code(PyObject* self, void*) noexcept { return shown(as_function(self)->def->code); }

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
    {"__annotations__", get_annotations, set_annotations_attr, nullptr, nullptr},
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
PyTypeObject FunctionType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "wendle.function",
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
    .tp_getset = getset,
    .tp_descr_get = descr_get,
    .tp_dictoffset = offsetof(Function, dict),
};
#pragma GCC diagnostic pop

bool ready_function_type() noexcept { return PyType_Ready(&FunctionType) == 0; }

namespace {

Ref default_value(const Default& d) noexcept {
    switch (d.kind) {
        case Default::None: return none();
        case Default::Str: return Ref::steal(PyUnicode_InternFromString(d.text));
        case Default::Float: return new_float(d.number);
        case Default::Required: break;
    }
    return {};
}

}  // namespace

bool prepare_def(FuncDef& def, const ModuleRecord& mod) noexcept {
    if (def.py_name) return true;  // a retried initialisation keeps what it made
    int n = 0, required = 0;
    while (n < kMaxParams && def.params[n].name) {
        if (def.params[n].dflt.kind == Default::Required) required = n + 1;
        ++n;
    }
    Ref defaults;
    if (required < n) {
        defaults = Ref::steal(PyTuple_New(n - required));
        if (!defaults) return false;
        for (int i = required; i < n; ++i) {
            Ref v = default_value(def.params[i].dflt);
            if (!v) return false;
            PyTuple_SET_ITEM(defaults.get(), i - required, v.release());
        }
    }
    Ref params[kMaxParams];
    for (int i = 0; i < n; ++i)
        if (!(params[i] = Ref::steal(PyUnicode_InternFromString(def.params[i].name))))
            return false;
    Ref name = Ref::steal(PyUnicode_InternFromString(def.name));
    Ref qualname = Ref::steal(PyUnicode_InternFromString(def.qualname));
    Ref doc = def.doc ? Ref::steal(PyUnicode_FromString(def.doc)) : none();
    if (!name || !qualname || !doc) return false;
    if (!prepare_place(def.where, Ref::steal(PyUnicode_FromFormat("%s.%s", mod.dotted, def.place))))
        return false;
    def.nparams = n;
    def.nrequired = required;
    for (int i = 0; i < n; ++i) def.py_params[i] = params[i].release();
    def.defaults = defaults.release();
    def.py_qualname = qualname.release();
    def.py_doc = doc.release();
    def.py_name = name.release();
    return true;
}

Ref make_function(FuncDef& def, const Scope& scope) noexcept {
    Function* f = PyObject_GC_New(Function, &FunctionType);
    if (!f) return {};
    f->vectorcall = def.nparams == 0       ? vectorcall_noargs
                    : has_typed_params(def) ? vectorcall_args<true>
                                            : vectorcall_args<false>;
    f->def = &def;
    f->mod = scope.mod;
    f->globals = Py_NewRef(scope.globals);
    f->module = Py_NewRef(scope.mod->py_dotted);
    f->name = Py_NewRef(def.py_name);
    f->qualname = Py_NewRef(def.py_qualname);
    f->doc = Py_NewRef(def.py_doc);
    f->defaults = Py_XNewRef(def.defaults);
    f->annotations = nullptr;
    f->dict = nullptr;
    f->weakrefs = nullptr;
    f->klass = nullptr;
    PyObject_GC_Track(f);
    return Ref::steal(reinterpret_cast<PyObject*>(f));
}

bool set_annotations(const Ref& fn, std::initializer_list<std::pair<PyObject*, PyObject*>> items) noexcept {
    if (!fn) return false;
    Ref dict = new_dict();
    if (!dict) return false;
    for (auto [name, text] : items)
        if (PyDict_SetItem(dict.get(), name, text) < 0) return false;
    Py_XSETREF(as_function(fn.get())->annotations, dict.release());
    return true;
}

Ref zero_arg_super(const Call& c) noexcept {
    PyObject* klass = c.fn->klass;
    if (!klass) {
        PyErr_SetString(PyExc_SystemError, "super(): empty __class__ cell");
        return {};
    }
    return call(c.mod->super_, klass, c.arg(0));
}

}  // namespace frame
