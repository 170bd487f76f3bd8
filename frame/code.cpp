// Code objects of the functions: the fields that introspection reads, and no byte code.
#include "frame/function.hpp"

namespace frame {

bool make_code(FuncDef& def, const ModuleRecord& mod) noexcept {
    if (def.code || !def.has_code) return true;
    int nlocals = 0;
    while (nlocals < kMaxParams && def.locals[nlocals]) ++nlocals;
    Ref varnames = Ref::steal(PyTuple_New(def.nparams + nlocals));
    if (!varnames) return false;
    for (int i = 0; i < def.nparams; ++i)
        PyTuple_SET_ITEM(varnames.get(), i, Py_NewRef(def.py_params[i]));
    for (int i = 0; i < nlocals; ++i) {
        PyObject* name = PyUnicode_InternFromString(def.locals[i]);
        if (!name) return false;
        PyTuple_SET_ITEM(varnames.get(), def.nparams + i, name);
    }
    Ref empty_bytes = Ref::steal(PyBytes_FromStringAndSize(nullptr, 0));
    Ref empty_tuple = Ref::steal(PyTuple_New(0));
    if (!empty_bytes || !empty_tuple) return false;
    PyObject* b = empty_bytes.get();
    PyObject* t = empty_tuple.get();
    def.code = reinterpret_cast<PyObject*>(PyUnstable_Code_NewWithPosOnlyArgs(
        def.nparams, 0, 0, def.nparams + nlocals, 0, CO_OPTIMIZED | CO_NEWLOCALS, b, t, t,
        varnames.get(), t, t, mod.py_source_path, def.py_name, def.py_name, def.line, b, b));
    return def.code != nullptr;
}

}  // namespace frame
