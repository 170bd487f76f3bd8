/*
 * Defines the frame's shared names and messages and makes the Python objects behind them.
 * Constructing a Constant only links it into its table; prepare() later walks that list and calls
 * make() on those without an object, so get() gives null until then.
 */
#include "frame/constants.hpp"

namespace frame {

// constinit has the table ready before the constructors below, or those in another file, link into
// it.
constinit Constants frame_constants;

namespace names {
Name annotations{frame_constants, "__annotations__"}, builtins{frame_constants, "__builtins__"},
    file{frame_constants, "__file__"}, initializing{frame_constants, "_initializing"},
    loader_attr{frame_constants, "__loader__"}, module{frame_constants, "__module__"},
    mro_entries{frame_constants, "__mro_entries__"}, name{frame_constants, "__name__"},
    orig_bases{frame_constants, "__orig_bases__"}, package{frame_constants, "__package__"},
    path{frame_constants, "__path__"}, prepare{frame_constants, "__prepare__"},
    qualname{frame_constants, "__qualname__"}, spec{frame_constants, "__spec__"};
Name loader{frame_constants, "loader"}, origin{frame_constants, "origin"},
    parent{frame_constants, "parent"}, spec_name{frame_constants, "name"},
    submodule_search_locations{frame_constants, "submodule_search_locations"};
// The same text as spec_name, so both share one interned string, but each Name remembers its own
// lookup.
Name error_name{frame_constants, "name"}, error_obj{frame_constants, "obj"};
Name class_{frame_constants, "__class__"}, return_{frame_constants, "return"},
    split{frame_constants, "split"}, super_{frame_constants, "super"};
Name f_trace{frame_constants, "f_trace"}, f_trace_lines{frame_constants, "f_trace_lines"},
    f_trace_opcodes{frame_constants, "f_trace_opcodes"};
}  // namespace names

namespace messages {
Message list_index{frame_constants, "list index out of range"};
}  // namespace messages

bool Constants::prepare() noexcept {
    for (Constant* c = head_; c; c = c->next_) {
        if (c->obj_) continue;
        c->obj_ = c->make();
        // Constants made before the failure stay made, so a retry resumes with the missing ones.
        if (!c->obj_) return false;
    }
    return true;
}

PyObject* Message::make() const noexcept {
    PyObject* text = PyUnicode_FromString(text_);
    if (!text) return nullptr;
    PyObject* args = PyTuple_Pack(1, text);
    // The tuple holds its own reference, so this one is dropped whether or not packing succeeded.
    Py_DECREF(text);
    return args;
}

void raise_builtin(PyObject* type, PyObject* args) noexcept {
    PyTypeObject* t = reinterpret_cast<PyTypeObject*>(type);
    PyObject* exc = t->tp_new(t, args, nullptr);
    if (!exc) return;
    // With no exception being handled there is no context to chain, and what PyErr_SetObject
    // then does with a new instance (no traceback yet) is to set it as raised.
    if (PyObject* handled = PyErr_GetHandledException()) {
        // Only the presence of a handled exception matters here; PyErr_SetObject finds it again
        // for the context.
        Py_DECREF(handled);
        PyErr_SetObject(type, exc);
        Py_DECREF(exc);
        return;
    }
    // Takes over the reference to exc, unlike PyErr_SetObject above, so there is no decref.
    PyErr_SetRaisedException(exc);
}

PyObject* KwNames::make() const noexcept {
    // Interned, so that a callee comparing names by pointer can match at once.
    PyObject* name = PyUnicode_InternFromString(name_);
    if (!name) return nullptr;
    PyObject* names = PyTuple_Pack(1, name);
    Py_DECREF(name);
    return names;
}

}  // namespace frame
