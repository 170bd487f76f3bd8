// Code objects of the functions: the fields that introspection reads, and the body the
// interpreter gives its own empty code objects (PyCode_NewEmpty), which raises
// AssertionError: a copied function or an exec of the code object fails cleanly.
#include "frame/defs.hpp"
#include "frame/scope.hpp"

namespace frame {

namespace {

// The byte code, line table and stack size of an empty code object, which are the same for
// every function; made once.
struct EmptyBody {
    PyObject* code = nullptr;
    PyObject* linetable = nullptr;
    int stacksize = 0;
};

bool empty_body(EmptyBody& body) noexcept {
    if (body.code) return true;
    Ref empty = Ref::steal(reinterpret_cast<PyObject*>(PyCode_NewEmpty("", "", 1)));
    if (!empty) return false;
    Ref code = Ref::steal(PyCode_GetCode(reinterpret_cast<PyCodeObject*>(empty.get())));
    if (!code) return false;
    Ref linetable = Ref::steal(PyObject_GetAttrString(empty.get(), "co_linetable"));
    if (!linetable) return false;
    Ref stacksize = Ref::steal(PyObject_GetAttrString(empty.get(), "co_stacksize"));
    if (!stacksize) return false;
    const long depth = PyLong_AsLong(stacksize.get());
    if (depth == -1 && PyErr_Occurred()) return false;
    body.code = code.release();
    body.linetable = linetable.release();
    body.stacksize = static_cast<int>(depth);
    return true;
}

EmptyBody empty;

}  // namespace

bool make_code(FuncDef& def, const ModuleRecord& mod) noexcept {
    Prepared& d = def.made;
    if (d.code || (def.lambda && d.place.varnames)) return true;
    const int nlocals = d.nlocals;
    Ref varnames = Ref::steal(PyTuple_New(d.nparams + nlocals));
    if (!varnames) return false;
    for (int i = 0; i < d.nparams; ++i) PyTuple_SET_ITEM(varnames.get(), i, Py_NewRef(d.params[i]));
    for (int i = 0; i < nlocals; ++i)
        PyTuple_SET_ITEM(varnames.get(), d.nparams + i, Py_NewRef(d.locals[i]));
    // The traceback entries name them too, a lambda's included.
    if (!d.place.varnames) {
        d.place.varnames = Py_NewRef(varnames.get());
        d.place.argcount = d.nparams;
    }
    if (def.lambda) return true;
    if (!empty_body(empty)) return false;
    Ref empty_bytes = Ref::steal(PyBytes_FromStringAndSize(nullptr, 0));
    if (!empty_bytes) return false;
    Ref empty_tuple = Ref::steal(PyTuple_New(0));
    if (!empty_tuple) return false;
    PyObject* b = empty_bytes.get();
    PyObject* t = empty_tuple.get();
    d.code = reinterpret_cast<PyObject*>(PyUnstable_Code_NewWithPosOnlyArgs(
        d.nparams, 0, 0, d.nparams + nlocals, empty.stacksize, CO_OPTIMIZED | CO_NEWLOCALS,
        empty.code, t, t, varnames.get(), t, t, mod.py_source_path, d.name, d.name, def.source.line,
        empty.linetable, b));
    return d.code != nullptr;
}

}  // namespace frame
