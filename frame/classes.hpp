// The class statement, in the interpreter's own steps, and zero-argument super() in its
// methods.
#pragma once

#include <initializer_list>
#include <utility>

#include "frame/function.hpp"
#include "frame/protocol.hpp"

namespace frame {

// Methods of one class that use zero-argument super(), and so get its class cell.
inline constexpr int kMaxClassCells = 2;

// class name(bases...): built step by step, each step reported at its line.
class ClassStatement {
public:
    // Where a failing def of the class body is reported: at the def's own line, or at the
    // class line, where the module reports the whole class statement as one.
    enum class Defs : bool { AtOwnLines, AtClassLine };

    ClassStatement(Scope& s, int line, PyObject* name, PyObject* qualname,
                   Defs defs = Defs::AtOwnLines) noexcept
        : s_(s), line_(line), name_(name), qualname_(qualname), defs_(defs) {}

    // The bases as written, then resolved (__mro_entries__); the metaclass; the namespace
    // with __module__, __qualname__ and, when bases were replaced, __orig_bases__.
    template <class... B>
    bool begin(const B&... bases) noexcept {
        Ref written = s_.eval(line_, tuple(bases...));
        return written && prepare(written);
    }
    // __annotations__, built whole from (name, annotation text) pairs before it is stored.
    bool annotations(std::initializer_list<std::pair<PyObject*, PyObject*>> items) noexcept;
    // name = value in the class body
    template <class V>
    bool set(int line, PyObject* name, const V& value) noexcept {
        s_.at(line);
        check::entry("class body");
        auto v = operand(value).eval(s_);
        return present(v) && set_in_namespace(name, raw(v));
    }
    // def name(...) in the class body.
    bool method(const FuncDef& def) noexcept;
    // The metaclass call, then the class cells of the methods that use super(): the class,
    // for a local name.
    Ref finish() noexcept;
    // The same, bound to the class's name in the module namespace.
    bool bind_global() noexcept;

private:
    bool prepare(const Ref& written) noexcept;
    bool set_in_namespace(PyObject* name, PyObject* value) noexcept;

    Scope& s_;
    int line_;
    PyObject* name_;
    PyObject* qualname_;
    Defs defs_;
    Ref bases_, meta_, ns_;
    Ref cells_[kMaxClassCells];
    int ncells_ = 0;
};

// super() in a method whose first argument is the instance: the builtin super kept at
// initialisation, called with the class cell and that argument.
struct ZeroArgSuper {
    static constexpr const char* name = "super()";
    const Call* c;
    Ref operator()(Scope&, PyObject* const*) const noexcept;
};
inline auto zero_arg_super(const Call& c) noexcept { return apply(ZeroArgSuper{&c}); }

}  // namespace frame
