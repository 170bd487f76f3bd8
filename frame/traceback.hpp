// Traceback entries: a function of these modules has no interpreter frame of its own, so
// when an exception leaves it, it adds one entry with its traceback name and failing line.
#pragma once

#include "frame/ref.hpp"

namespace frame {

// A traceback name ("wendle.hooks.wayline.useRouter.Route.push") and its entries' code
// objects by line, so that a repeated failure makes no new code object and looks its code
// object up without allocating. A function fails at few lines: when more than the table
// holds have failed, the oldest line's code object gives way and is made again if needed.
struct Place {
    static constexpr int kLines = 8;
    struct Entry {
        int line = 0;
        bool named = false;  // the code object names the locals (see entry_code)
        PyObject* code = nullptr;
    };
    PyObject* name = nullptr;
    // The function's co_varnames and its number of parameters, which the code objects of
    // entries that show locals carry from 3.13 on. Unset for a module body.
    PyObject* varnames = nullptr;
    int argcount = 0;
    mutable Entry codes[kLines] = {};
    mutable int next = 0;  // the slot the next new line takes
    // The frame of the place's last entry that showed no locals, and its line: handed to the
    // next such entry while nobody else holds it and it shows what a new one would
    // (traceback.cpp). Kept, like the code objects, for the life of the process.
    mutable PyObject* bare = nullptr;
    mutable int bare_line = 0;
};

// Takes the traceback name (a new reference; empty after a failed call). Once made, a place
// is kept: a retried initialisation keeps it.
bool prepare_place(Place& place, Ref name) noexcept;

// What an entry's frame shows as its locals (f_locals): the parameters with their arguments,
// then the other locals, by name as in the function's co_varnames; a null value is an
// unbound local and is left out.
struct EntryLocals {
    struct Names {
        PyObject* const* names;
        PyObject* const* values;
        int n;
    } params, others;
};

// Adds the entry to the exception being raised, its frame showing the locals given (none:
// an empty f_locals). A failure that arrives without an exception is a bug: the checked
// build aborts on it, the release build reports it as the interpreter does, with
// SystemError "error return without exception set". The exception is never lost to the
// entry: without memory for the locals the entry shows none, without memory for the frame
// there is no entry.
void add_traceback(const Place& place, int line, PyObject* globals, PyObject* filename,
                   const EntryLocals* locals = nullptr) noexcept;

}  // namespace frame
