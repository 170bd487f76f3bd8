// Code objects of the functions: the fields that introspection reads, and no byte code.
#include "frame/defs.hpp"
#include "frame/scope.hpp"

namespace frame {

bool make_code(FuncDef& def, const ModuleRecord& mod) noexcept {
    Prepared& d = def.made;
    if (d.code || def.lambda) return true;
    int nlocals = 0;
    while (nlocals < kMaxLocals && def.source.locals[nlocals]) ++nlocals;
    Ref varnames = Ref::steal(PyTuple_New(d.nparams + nlocals));
    if (!varnames) return false;
    for (int i = 0; i < d.nparams; ++i) PyTuple_SET_ITEM(varnames.get(), i, Py_NewRef(d.params[i]));
    for (int i = 0; i < nlocals; ++i) {
        PyObject* name = PyUnicode_InternFromString(def.source.locals[i]);
        if (!name) return false;
        PyTuple_SET_ITEM(varnames.get(), d.nparams + i, name);
    }
    Ref empty_bytes = Ref::steal(PyBytes_FromStringAndSize(nullptr, 0));
    Ref empty_tuple = Ref::steal(PyTuple_New(0));
    if (!empty_bytes || !empty_tuple) return false;
    PyObject* b = empty_bytes.get();
    PyObject* t = empty_tuple.get();
    d.code = reinterpret_cast<PyObject*>(PyUnstable_Code_NewWithPosOnlyArgs(
        d.nparams, 0, 0, d.nparams + nlocals, 0, CO_OPTIMIZED | CO_NEWLOCALS, b, t, t,
        varnames.get(), t, t, mod.py_source_path, d.name, d.name, def.source.line, b, b));
    return d.code != nullptr;
}

}  // namespace frame
