// The module definition and its two initialisation steps, shared by both modules.
#pragma once

#include <span>

#include "frame/constants.hpp"
#include "frame/defs.hpp"
#include "frame/scope.hpp"

namespace frame {

// What a module states about itself.
struct ModuleInfo {
    const char* name;         // the definition's name, last part of the dotted name
    const char* dotted;       // "wendle.hooks.wayline"
    const char* source_path;  // co_filename of everything the module reports
    int first_line;           // line of the body's first statement
    Constants* constants;
    std::span<FuncDef* const> functions;  // every def of the module, in source order
    bool (*body)(Scope&) noexcept;
};

// What a module keeps for the life of the process.
struct ModuleState {
    const ModuleInfo& info;
    ModuleRecord rec{info.dotted, info.source_path};
    Place init{};  // the module body's traceback name
};

PyObject* create_module(ModuleState& m, PyObject* spec) noexcept;
int exec_module(ModuleState& m, PyObject* module) noexcept;

// One module definition per module: its slots know their module without asking the module
// object, which may come from anywhere (a C caller can hand the exec step any module).
template <const ModuleInfo& info>
class ModuleDefinition {
public:
    static PyObject* init() noexcept { return PyModuleDef_Init(&def_); }

private:
    static PyObject* create(PyObject* spec, PyModuleDef*) noexcept {
        return create_module(state_, spec);
    }
    static int exec(PyObject* module) noexcept { return exec_module(state_, module); }

    static inline ModuleState state_{info};
    static inline PyMethodDef methods_[] = {{nullptr, nullptr, 0, nullptr}};
    // The create and the exec step, in this order, then what the module needs of its
    // interpreter: its state is per process (an interpreter with its own GIL refuses it at
    // import; a legacy subinterpreter reaches the create step's guard), and its caches rely
    // on the GIL (a free-threaded interpreter turns the GIL on for it).
    static inline PyModuleDef_Slot slots_[] = {
        {Py_mod_create, reinterpret_cast<void*>(create)},
        {Py_mod_exec, reinterpret_cast<void*>(exec)},
        {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#if PY_VERSION_HEX >= 0x030D0000
        {Py_mod_gil, Py_MOD_GIL_USED},
#endif
        {0, nullptr},
    };
    static inline PyModuleDef def_ = {
        PyModuleDef_HEAD_INIT, info.name, nullptr, 0, methods_, slots_, nullptr, nullptr, nullptr,
    };
};

}  // namespace frame
