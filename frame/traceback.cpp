#include "frame/traceback.hpp"

#include <frameobject.h>

#include <initializer_list>

#include "frame/check.hpp"
#include "frame/constants.hpp"

namespace frame {

bool prepare_place(Place& place, Ref name) noexcept {
    if (place.name) return true;
    if (!name) return false;
    place.name = name.release();
    return true;
}

namespace {

// An entry's frame is given a dict of the locals, which it shows as its f_locals (as a
// module body's frame shows its namespace), since its code object is not optimized. From
// 3.13 on that code object also carries the def's co_argcount and co_varnames, where pdb's
// `args` finds the parameters. 3.12 fills f_locals from the
// frame's own slots whenever it is read and drops every name of co_varnames whose slot is
// empty, which an entry's all are, so there the code object names none.
constexpr bool kNamesInCode = PY_VERSION_HEX >= 0x030D0000;

// The empty code object of an entry; `named`, it names the function's locals. Without
// memory for the names it is used as it is.
PyObject* new_entry_code(const Place& place, int line, bool named, const char* file,
                         const char* name) noexcept {
    PyObject* code = reinterpret_cast<PyObject*>(PyCode_NewEmpty(file, name, line));
    if (!code || !named) return code;
    Ref fields =
        Ref::steal(Py_BuildValue("{s:i,s:n,s:O}", "co_argcount", place.argcount, "co_nlocals",
                                 PyTuple_GET_SIZE(place.varnames), "co_varnames", place.varnames));
    Ref replace = fields ? Ref::steal(PyObject_GetAttrString(code, "replace")) : Ref{};
    Ref no_args = replace ? Ref::steal(PyTuple_New(0)) : Ref{};
    PyObject* with_names =
        no_args ? PyObject_Call(replace.get(), no_args.get(), fields.get()) : nullptr;
    if (with_names)
        Py_SETREF(code, with_names);
    else
        PyErr_Clear();
    return code;
}

// The entry's code object for this place and line, made once. A new reference: what the
// frame's making runs (a function watcher) may fail here again and push it out of the table.
PyObject* entry_code(const Place& place, int line, bool named, PyObject* filename) noexcept {
    for (const Place::Entry& e : place.codes)
        if (e.code && e.line == line && e.named == named) return Py_NewRef(e.code);
    const char* file = PyUnicode_AsUTF8(filename);
    if (!file) return nullptr;
    const char* name = PyUnicode_AsUTF8(place.name);
    if (!name) return nullptr;
    PyObject* code = new_entry_code(place, line, named, file, name);
    if (!code) return nullptr;
    Place::Entry& slot = place.codes[place.next];
    place.next = (place.next + 1) % Place::kLines;
    PyObject* old = slot.code;  // let go of once the slot is whole: its code's end may run code
    slot.code = Py_NewRef(code);
    slot.line = line;
    slot.named = named;
    Py_XDECREF(old);
    return code;
}

// The entry frame's f_locals: a new dict, or nullptr (the error cleared) when it cannot be
// made, for the entry matters more than its locals.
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

// An entry that shows no locals holds nothing of its call, so its frame may serve the next
// such entry of the place, sparing a repeated failure (a binding error, mostly) the frame's
// making and teardown, which are most of what its entry costs. That is sound only while the
// frame is as a new one would be: nobody else holds it (so nobody sees it serve twice);
// nothing a tool can set on a frame it reads from a traceback was set (f_trace and its two
// switches, f_locals; clear() leaves a frame as new, and f_lineno cannot move, for every
// instruction of an entry's code is at its one line); and the module's `__builtins__`,
// which a frame takes when it is made, is what it was. A check that cannot be made counts
// as failed: a new frame is made instead.

// The frame type's descriptors of what a tool may set, with the value of a new frame: read
// through them directly, as the attribute read would, without looking them up each time.
struct Settable {
    const Name& name;
    PyObject* fresh;
    PyObject* descr = nullptr;  // taken at the first check, kept for the life of the process
};
Settable settable[] = {
    {names::f_trace, Py_None}, {names::f_trace_lines, Py_True}, {names::f_trace_opcodes, Py_False}};

bool unset(PyObject* frame, Settable& s) noexcept {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(frame));
    if (!s.descr) {
        PyObject* descr = PyObject_GetAttr(type, s.name);
        if (!descr) return false;
        if (!Py_TYPE(descr)->tp_descr_get) {
            Py_DECREF(descr);
            return false;
        }
        s.descr = descr;
    }
    PyObject* value = Py_TYPE(s.descr)->tp_descr_get(s.descr, frame, type);
    if (!value) return false;
    const bool same = value == s.fresh;
    Py_DECREF(value);
    return same;
}

// The checks that may run code come first (a dict lookup may compare keys; making f_locals
// may start a collection), so that what they run cannot change what the later ones saw.
bool checked_as_new(PyObject* kept, PyObject* globals) noexcept {
    PyFrameObject* frame = reinterpret_cast<PyFrameObject*>(kept);
    PyObject* builtins = PyDict_GetItemWithError(globals, names::builtins);  // borrowed
    if (!builtins) return false;
    if (PyModule_Check(builtins)) builtins = PyModule_GetDict(builtins);
    Ref frame_builtins = Ref::steal(PyFrame_GetBuiltins(frame));
    if (frame_builtins.get() != builtins) return false;
    // The frame holds an f_locals once it has been read: an empty one that only it holds.
    Ref locals = Ref::steal(PyFrame_GetLocals(frame));
    if (!locals || !PyDict_CheckExact(locals.get()) || PyDict_GET_SIZE(locals.get()) != 0 ||
        Py_REFCNT(locals.get()) != 2)
        return false;
    Ref frame_globals = Ref::steal(PyFrame_GetGlobals(frame));
    if (frame_globals.get() != globals) return false;
    for (Settable& s : settable)
        if (!unset(kept, s)) return false;
    return true;
}

// A new reference to the place's kept frame for an entry at this line, or nullptr. It is
// held while it is checked, since what the checks run may fail this place again: then the
// inner entry finds it held and makes a frame of its own.
PyFrameObject* kept_frame(const Place& place, int line, PyObject* globals) noexcept {
    if (!place.bare || place.bare_line != line || Py_REFCNT(place.bare) != 1) return nullptr;
    Ref held = Ref::borrow(place.bare);
    if (!checked_as_new(held.get(), globals)) {
        PyErr_Clear();
        return nullptr;
    }
    // Still the kept one, and held by the place and here only.
    if (held.get() != place.bare || Py_REFCNT(held.get()) != 2) return nullptr;
    return reinterpret_cast<PyFrameObject*>(held.release());
}

void keep_frame(const Place& place, PyFrameObject* frame, int line) noexcept {
    PyObject* old = place.bare;  // let go of once the place is whole: its end may run code
    place.bare = Py_NewRef(reinterpret_cast<PyObject*>(frame));
    place.bare_line = line;
    Py_XDECREF(old);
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
        // Only a function's entries are kept (a module body's place has no varnames): a
        // module body fails once, and its frame would keep the failed namespace alive.
        const bool keep = !locals && place.varnames;
        if (keep) frame = kept_frame(place, line, globals);
        if (!frame) {
            // An entry showing no locals (a binding failure) has a code object naming none.
            const bool named = kNamesInCode && locals && place.varnames;
            PyObject* code = entry_code(place, line, named, filename);
            if (code) {
                PyObject* shown = locals ? locals_dict(*locals) : nullptr;
                frame = PyFrame_New(PyThreadState_Get(), reinterpret_cast<PyCodeObject*>(code),
                                    globals, shown);
                Py_XDECREF(shown);
                Py_DECREF(code);
            }
            if (!frame)
                PyErr_Clear();  // failing to report where is not worth losing what
            else if (keep)
                keep_frame(place, frame, line);
        }
    }
    PyErr_SetRaisedException(exc);
    if (frame) {
        PyTraceBack_Here(frame);
        Py_DECREF(frame);
    }
}

}  // namespace frame
