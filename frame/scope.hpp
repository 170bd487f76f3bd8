// Where module code runs: its module's records, its globals, and the place and line that a
// traceback entry names when a statement fails.
#pragma once

#include <cstdint>

#include "frame/ref.hpp"
#include "frame/traceback.hpp"

namespace frame {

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

    // Statements (operations.hpp). Each is reported at its line, evaluates one operation and
    // gives what the source does with it:
    template <class Op>
    bool run(int line, const Op& op) noexcept;  // an expression or a store
    template <class Op>
    Ref eval(int line, const Op& op) noexcept;  // a value for a local or return
    template <class Op>
    int test(int line, const Op& op) noexcept;  // a condition: 1, 0, -1

    // Sets the line, then evaluates the operation.
    template <class Op>
    auto statement(int line, const Op& op) noexcept;

    // Adds this scope's entry, at the current line, to the exception being raised.
    void traceback() const noexcept { add_traceback(*place, line, globals, mod->py_source_path); }
};

}  // namespace frame
