// The module definition and its two initialisation steps, shared by both modules.
#pragma once

#include "frame/constants.hpp"
#include "frame/function.hpp"
#include "frame/scope.hpp"

namespace frame {

using Body = bool (*)(Scope&) noexcept;

struct ModuleInfo {
    const char* name;         // the definition's name, last part of the dotted name
    const char* dotted;       // "wendle.hooks.wayline"
    const char* source_path;  // co_filename of everything the module reports
    int first_line;           // line of the body's first statement
    bool keeps_super;         // whether methods use zero-argument super()
    Constants* constants;
    FuncDef* const* functions;  // every def of the module, nullptr-terminated
    Body body;
};

// Standard layout with the definition first: the interpreter hands the slots a pointer to
// `def`, which is also a pointer to the whole Module.
struct Module {
    PyModuleDef def;
    ModuleRecord rec;
    ModuleInfo info;
    Place init{};

    explicit Module(const ModuleInfo& info) noexcept;
    PyObject* init_def() noexcept { return PyModuleDef_Init(&def); }
};

}  // namespace frame
