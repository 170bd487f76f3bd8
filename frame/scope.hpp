// Where module code runs: its module's records, its globals, and the place and line that a
// traceback entry names when a statement fails.
#pragma once

#include <cstdint>

#include "frame/constants.hpp"
#include "frame/ref.hpp"

namespace frame {

// A traceback name ("wendle.hooks.wayline.useRouter.Route.push") and its entries' code
// objects by line, so that a repeated failure makes no new code object.
struct Place {
    PyObject* name = nullptr;
    PyObject* codes = nullptr;  // dict: line -> code object
};

// What each module keeps for the life of the process.
struct ModuleRecord {
    const char* dotted;       // "wendle.hooks.wayline"
    const char* source_path;  // co_filename of its functions and traceback entries
    std::int64_t interpreter = -1;
    PyObject* module = nullptr;
    PyObject* globals = nullptr;
    PyObject* builtins = nullptr;
    PyObject* super_ = nullptr;  // kept once, for zero-argument super()
    PyObject* py_dotted = nullptr;
    PyObject* py_source_path = nullptr;
};

struct Scope {
    const ModuleRecord* mod;
    PyObject* globals;
    const Place* place;
    int line = 0;

    void at(int source_line) noexcept { line = source_line; }

    // The global lookup: module namespace, then the builtins; NameError otherwise.
    Ref global(const Name& name) const noexcept;
    // The global store: straight into the module namespace.
    bool store(PyObject* name, const Ref& value) const noexcept;
    // Adds this scope's traceback entry, at the current line, to the raised exception.
    void traceback() const noexcept { traceback_at(line); }
    void traceback_at(int source_line) const noexcept;
};

// Takes the traceback name (a new reference; empty after a failed call).
// Watches the module namespace and the builtins, so that global lookups may be cached.
bool watch_namespaces(const ModuleRecord& mod) noexcept;

bool prepare_place(Place& place, Ref name) noexcept;
void add_traceback(const Place& place, int line, PyObject* globals,
                   PyObject* filename) noexcept;

}  // namespace frame
