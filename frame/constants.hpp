// Names and constants a module's code uses, made once when the module is initialised and kept
// for the life of the process. Each one registers itself with its module's table when the
// library is loaded, so a module lists a name exactly once: where it declares it.
#pragma once

#include <cstdint>

#include "frame/ref.hpp"

namespace frame {

class Constant;

class Constants {
public:
    constexpr Constants() noexcept = default;
    Constants(const Constants&) = delete;
    Constants& operator=(const Constants&) = delete;

    // Makes every constant that is not made yet; a retried initialisation keeps the old ones.
    bool prepare() noexcept;

private:
    friend class Constant;
    Constant* head_ = nullptr;
    Constant** tail_ = &head_;
};

class Constant {
public:
    PyObject* get() const noexcept { return obj_; }
    operator PyObject*() const noexcept { return obj_; }

protected:
    explicit Constant(Constants& table) noexcept {
        *table.tail_ = this;
        table.tail_ = &next_;
    }
    virtual PyObject* make() const noexcept = 0;
    // Constants live in static storage and are never destroyed while the library is loaded.
    ~Constant() = default;

private:
    friend class Constants;
    PyObject* obj_ = nullptr;
    Constant* next_ = nullptr;
};

// An interned string: attribute, global and keyword names, and texts the code compares with.
// Used as a global it also keeps the last answer of its lookup, with the namespace and
// the epoch of the namespaces it was found at (see globals.cpp). An answer found in the
// builtins is kept under its epoch with kViaBuiltins set, so that the fast recall never
// gives it: it holds only while the builtins module keeps its type, which the lookup checks.
class Name final : public Constant {
public:
    static constexpr std::uint64_t kViaBuiltins = std::uint64_t{1} << 63;

    Name(Constants& table, const char* text) noexcept : Constant(table), text_(text) {}

    // A borrowed reference that the namespace still holds, or nullptr when stale.
    PyObject* recall(PyObject* globals, std::uint64_t epoch) const noexcept {
        return globals == globals_ && epoch == epoch_ ? value_ : nullptr;
    }
    void remember(PyObject* value, std::uint64_t epoch, PyObject* globals) const noexcept {
        value_ = value;
        epoch_ = epoch;
        globals_ = globals;
    }

private:
    PyObject* make() const noexcept override { return PyUnicode_InternFromString(text_); }
    const char* text_;
    mutable PyObject* value_ = nullptr;
    mutable PyObject* globals_ = nullptr;
    mutable std::uint64_t epoch_ = 0;
};

// A number the code uses, made by the interpreter's own constructor for its type.
template <class T, PyObject* (*from)(T)>
class Number final : public Constant {
public:
    Number(Constants& table, T value) noexcept : Constant(table), value_(value) {}

private:
    PyObject* make() const noexcept override { return from(value_); }
    T value_;
};
using Int = Number<long, PyLong_FromLong>;
using Float = Number<double, PyFloat_FromDouble>;

// A fixed exception message as the arguments of the exception: (message,), made once so that
// raising it (PyErr_SetObject) neither decodes the text nor packs it.
class Message final : public Constant {
public:
    Message(Constants& table, const char* text) noexcept : Constant(table), text_(text) {}

private:
    PyObject* make() const noexcept override;
    const char* text_;
};

// Raises type(*args) for one of the interpreter's own exception types, whose tp_new keeps
// the arguments and whose tp_init would only set them again: the instance is made without
// the call machinery, then raised as PyErr_SetObject raises it (the context chained, when
// an exception is being handled).
void raise_builtin(PyObject* type, PyObject* args) noexcept;

// The keyword names of a call with keyword arguments, as the tuple vectorcall takes.
class KwNames final : public Constant {
public:
    KwNames(Constants& table, const char* name) noexcept : Constant(table), name_(name) {}

private:
    PyObject* make() const noexcept override;
    const char* name_;
};

// The frame's own names, prepared with each module's.
extern constinit Constants frame_constants;

namespace names {
// What the import system and the class statement use.
extern Name annotations, builtins, file, initializing, loader_attr, module, mro_entries, name,
    orig_bases, package, path, prepare, qualname, spec;
// Attributes of a module spec.
extern Name loader, origin, parent, spec_name, submodule_search_locations;
// Attributes of an AttributeError.
extern Name error_name, error_obj;
// Names that module code reads or writes.
extern Name class_, return_, split, super_;
// What a tool may set on a frame.
extern Name f_trace, f_trace_lines, f_trace_opcodes;
}  // namespace names

namespace messages {
extern Message list_index;  // "list index out of range"
}  // namespace messages

}  // namespace frame
