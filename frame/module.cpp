// Multi-phase initialisation with its guards: one interpreter per process, one module object
// per process, the body run once.
#include "frame/module.hpp"

#include <cstdio>

#include "frame/check.hpp"
#include "frame/function.hpp"
#include "frame/globals.hpp"

namespace frame {

namespace {

[[gnu::cold]] bool interpreter_changed() noexcept {
    PyErr_SetString(PyExc_ImportError,
                    "Interpreter change detected - this module can only be loaded into one "
                    "interpreter per process.");
    return false;
}

// Records the first interpreter and refuses any other.
bool same_interpreter(ModuleRecord& rec) noexcept {
    // -1 is the call's error value and also the record's mark for no interpreter yet, so it must
    // be ruled out before the comparison.
    const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1) return false;
    if (rec.interpreter == -1) rec.interpreter = id;
    return rec.interpreter == id || interpreter_changed();
}

// Copies one attribute of the spec into the new module; a missing one is skipped.
bool copy_from_spec(PyObject* spec, PyObject* attr, PyObject* dict, PyObject* as,
                    bool skip_none) noexcept {
    PyObject* value = nullptr;
    const int found = PyObject_GetOptionalAttr(spec, attr, &value);
    // A missing attribute (0) is a success with nothing copied; an error (-1) is a failure.
    if (found <= 0) return found == 0;
    Ref v = Ref::steal(value);
    // A module that has __path__ counts as a package, so a plain module's None search locations
    // must not be stored.
    if (skip_none && value == Py_None) return true;
    return PyDict_SetItem(dict, as, value) == 0;
}

// A RuntimeWarning when the running interpreter is not the one the module was built for.
bool check_version(const ModuleRecord& rec) noexcept {
    // Py_Version has the layout of PY_VERSION_HEX: 0x030D01F0 gives major 3 and minor 0x0D, which
    // is 13. The micro version is not compared.
    const int major = static_cast<int>((Py_Version >> 24) & 0xff);
    const int minor = static_cast<int>((Py_Version >> 16) & 0xff);
    if (major == WENDLE_BUILT_MAJOR && minor == WENDLE_BUILT_MINOR) return true;
    char message[200];
    std::snprintf(message, sizeof message,
                  "compile time Python version %d.%d of module '%.100s' %s runtime version %d.%d",
                  WENDLE_BUILT_MAJOR, WENDLE_BUILT_MINOR, rec.dotted, "does not match", major,
                  minor);
    // A warning filter may turn the warning into an exception, which then fails the
    // initialisation.
    return PyErr_WarnEx(PyExc_RuntimeWarning, message, 1) == 0;
}

// Lets exec_module look up super only for a module that needs it, so a missing builtin fails no
// other module.
bool uses_super(const ModuleInfo& info) noexcept {
    for (const FuncDef* d : info.functions)
        if (d->source.uses_super) return true;
    return false;
}

// The names, constants and defs of the module; a retried initialisation keeps what it made.
bool prepare(ModuleState& m) noexcept {
    // Each object is made only if the record has none yet, so a retry neither leaks nor replaces
    // it.
    ModuleRecord& rec = m.rec;
    if (!frame_constants.prepare() || !m.info.constants->prepare()) return false;
    if (!rec.py_dotted && !(rec.py_dotted = PyUnicode_InternFromString(rec.dotted))) return false;
    if (!rec.py_source_path && !(rec.py_source_path = PyUnicode_FromString(rec.source_path)))
        return false;
    if (!prepare_place(m.init, Ref::steal(PyUnicode_FromFormat("init %s", rec.dotted))))
        return false;
    // Lambdas are numbered from 0 in source order and other defs pass 0: for f, lambda, g, lambda
    // the numbers are 0, 0, 0, 1.
    int lambdas = 0;
    for (FuncDef* d : m.info.functions)
        if (!prepare_def(*d, rec, d->lambda ? lambdas++ : 0)) return false;
    return true;
}

// An entry already in sys.modules is left alone, even if it is another object; the module is added
// only when the name is absent.
bool register_module(const ModuleRecord& rec) noexcept {
    PyObject* modules = PyImport_GetModuleDict();
    PyObject* existing = nullptr;
    const int found = PyMapping_GetOptionalItem(modules, rec.py_dotted, &existing);
    Py_XDECREF(existing);
    if (found != 0) return found > 0;
    return PyObject_SetItem(modules, rec.py_dotted, rec.module) == 0;
}

// An absent super sets no exception by itself, hence the NameError; a lookup that raised keeps its
// own. Both leave super_ null, which the last line turns into false.
bool keep_super(ModuleRecord& rec) noexcept {
    if (rec.super_) return true;
    if (PyObject_GetOptionalAttr(rec.builtins, names::super_, &rec.super_) == 0)
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", names::super_.get());
    return rec.super_ != nullptr;
}

bool make_codes(const ModuleState& m) noexcept {
    for (FuncDef* d : m.info.functions)
        if (!make_code(*d, m.rec)) return false;
    return true;
}

// The failed state: only the interpreter ID stays recorded.
int fail(ModuleRecord& rec) noexcept {
    // With module cleared, a later exec step starts the initialisation again instead of refusing
    // it. The builtins and super_ references are kept and used again.
    Py_CLEAR(rec.module);
    Py_CLEAR(rec.globals);
    return -1;
}

[[gnu::cold]] int reinitialised(const ModuleInfo& info) noexcept {
    PyErr_Format(PyExc_RuntimeError,
                 "Module '%s' has already been imported. Re-initialisation is not supported.",
                 info.name);
    return -1;
}

}  // namespace

// Makes the module object and fills in its import attributes but does not record it: exec_module
// does that.
PyObject* create_module(ModuleState& m, PyObject* spec) noexcept {
    ModuleRecord& rec = m.rec;
    check::entry("the create step");
    if (!same_interpreter(rec)) return nullptr;
    // A repeated import gets the same object back, with a new reference for the caller; the exec
    // step then recognises it and does not run the body again.
    if (rec.module) return Py_NewRef(rec.module);

    if (!frame_constants.prepare()) return nullptr;
    Ref name = Ref::steal(PyObject_GetAttr(spec, names::spec_name));
    if (!name) return nullptr;
    Ref module = Ref::steal(PyModule_NewObject(name.get()));
    if (!module) return nullptr;
    PyObject* dict = PyModule_GetDict(module.get());
    if (!copy_from_spec(spec, names::loader, dict, names::loader_attr, false) ||
        !copy_from_spec(spec, names::origin, dict, names::file, false) ||
        !copy_from_spec(spec, names::parent, dict, names::package, false) ||
        !copy_from_spec(spec, names::submodule_search_locations, dict, names::path, true))
        return nullptr;
    // Hands the only reference to the caller; on the failures above, the Ref drops the half-filled
    // module.
    return module.release();
}

int exec_module(ModuleState& m, PyObject* module) noexcept {
    ModuleRecord& rec = m.rec;
    check::entry("the exec step");
    // The exec step is reachable without the create step (PyModule_ExecDef), so it keeps
    // the interpreter guard too.
    if (!same_interpreter(rec)) return -1;
    if (rec.module) return rec.module == module ? 0 : reinitialised(m.info);
    PyObject* dict = PyModule_GetDict(module);
    if (!dict) return -1;
    rec.module = Py_NewRef(module);
    rec.globals = Py_NewRef(dict);
    // The interpreter's own import function: a rebound builtins.__import__ is not asked.
    if (!rec.builtins &&
        !(rec.builtins = PyImport_ImportModuleLevel("builtins", nullptr, nullptr, nullptr, 0)))
        return fail(rec);
    if (PyObject_SetAttr(module, names::builtins, rec.builtins) < 0) return fail(rec);
    if (!check_version(rec) || !prepare(m) || !ready_function_type() || !watch_namespaces(rec))
        return fail(rec);

    Scope body{&rec, rec.globals, &m.init, m.info.first_line};
    if (!register_module(rec) || (uses_super(m.info) && !keep_super(rec)) || !make_codes(m) ||
        !m.info.body(body)) {
        body.traceback();
        return fail(rec);
    }
    if constexpr (check::enabled)
        if (PyErr_Occurred()) check::violated("succeeded with an exception set", "a module body");
    return 0;
}

}  // namespace frame
