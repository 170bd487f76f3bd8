#include "frame/traceback.hpp"

#include <frameobject.h>

#include <initializer_list>

#include "frame/check.hpp"

namespace frame {

bool prepare_place(Place& place, Ref name) noexcept {
    if (place.name) return true;
    if (!name) return false;
    place.name = name.release();
    return true;
}

namespace {

// The empty code object of an entry, carrying the function's parameters and local names
// where a frame of code that is not optimized still shows the dict it was given as f_locals.
// On 3.12 reading f_locals would drop every name of co_varnames from that dict, since the
// frame's own slots are empty, so there the code object names none. Without memory for the
// names the entry keeps the plain code object.
PyObject* new_entry_code(const Place& place, int line, const char* file, const char* name) noexcept {
    PyObject* code = reinterpret_cast<PyObject*>(PyCode_NewEmpty(file, name, line));
#if PY_VERSION_HEX >= 0x030D0000
    if (code && place.varnames) {
        Ref fields = Ref::steal(Py_BuildValue("{s:i,s:n,s:O}", "co_argcount", place.argcount,
                                              "co_nlocals", PyTuple_GET_SIZE(place.varnames),
                                              "co_varnames", place.varnames));
        Ref replace = fields ? Ref::steal(PyObject_GetAttrString(code, "replace")) : Ref{};
        Ref no_args = replace ? Ref::steal(PyTuple_New(0)) : Ref{};
        PyObject* named = no_args ? PyObject_Call(replace.get(), no_args.get(), fields.get())
                                  : nullptr;
        if (named)
            Py_SETREF(code, named);
        else
            PyErr_Clear();
    }
#else
    (void)place;
#endif
    return code;
}

// The entry's code object for this place and line, made once. A new reference: what the
// frame's making runs (a function watcher) may fail here again and push it out of the table.
PyObject* entry_code(const Place& place, int line, PyObject* filename) noexcept {
    for (const Place::Entry& e : place.codes)
        if (e.code && e.line == line) return Py_NewRef(e.code);
    const char* file = PyUnicode_AsUTF8(filename);
    const char* name = PyUnicode_AsUTF8(place.name);
    if (!file || !name) return nullptr;
    PyObject* code = new_entry_code(place, line, file, name);
    if (!code) return nullptr;
    Place::Entry& slot = place.codes[place.next];
    place.next = (place.next + 1) % Place::kLines;
    PyObject* old = slot.code;  // let go of once the slot is whole: its code's end may run code
    slot.code = Py_NewRef(code);
    slot.line = line;
    Py_XDECREF(old);
    return code;
}

// The entry frame's f_locals: a new dict, or nullptr (with the error cleared) when it cannot
// be made, for the entry matters more than its locals.
PyObject* locals_dict(const EntryLocals& locals) noexcept {
    PyObject* dict = PyDict_New();
    if (!dict) {
        PyErr_Clear();
        return nullptr;
    }
    for (const EntryLocals::Names& part : {locals.params, locals.others}) {
        for (int i = 0; i < part.n; ++i) {
            if (part.values[i] && PyDict_SetItem(dict, part.names[i], part.values[i]) < 0) {
                PyErr_Clear();
                Py_DECREF(dict);
                return nullptr;
            }
        }
    }
    return dict;
}

}  // namespace

[[gnu::cold]] void add_traceback(const Place& place, int line, PyObject* globals,
                                 PyObject* filename, const EntryLocals* locals) noexcept {
    // Taken out first: a frame can only be made with no exception set.
    PyObject* exc = PyErr_GetRaisedException();
    if (!exc) [[unlikely]] {
        if constexpr (check::enabled)
            check::violated("failed without an exception",
                            place.name ? PyUnicode_AsUTF8(place.name) : "a module body");
        PyErr_SetString(PyExc_SystemError, "error return without exception set");
        exc = PyErr_GetRaisedException();
    }
    PyFrameObject* frame = nullptr;
    if (place.name) {
        PyObject* code = entry_code(place, line, filename);
        if (code) {
            // The entry's code object is not optimized, so the frame shows this dict as its
            // f_locals, as a module or class body's frame shows its namespace.
            PyObject* shown = locals ? locals_dict(*locals) : nullptr;
            frame = PyFrame_New(PyThreadState_Get(), reinterpret_cast<PyCodeObject*>(code), globals,
                                shown);
            Py_XDECREF(shown);
            Py_DECREF(code);
        }
        if (!frame) PyErr_Clear();  // failing to report where is not worth losing what
    }
    PyErr_SetRaisedException(exc);
    if (frame) {
        PyTraceBack_Here(frame);
        Py_DECREF(frame);
    }
}

}  // namespace frame
