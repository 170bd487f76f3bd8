#include "frame/fast_paths.hpp"

#include <cstring>

#include "frame/constants.hpp"

namespace frame {

Ref index_error() noexcept {
    raise_builtin(PyExc_IndexError, messages::list_index);
    return {};
}

namespace fast {

Ref split(PyObject* o, PyObject* sep) noexcept { return Ref::steal(PyUnicode_Split(o, sep, -1)); }

namespace {

// Where sep first occurs in o[start:end], or -1 (-2 on failure), as PyUnicode_Find says. A
// one-character sep in a one-byte str, the common case of a separator, is a byte to look for.
Py_ssize_t find(PyObject* o, PyObject* sep, Py_ssize_t start, Py_ssize_t end) noexcept {
    if (PyUnicode_GET_LENGTH(sep) == 1 && PyUnicode_KIND(o) == PyUnicode_1BYTE_KIND) {
        const Py_UCS4 ch = PyUnicode_READ_CHAR(sep, 0);
        if (ch > 0xFF) return -1;  // not a character a one-byte str can hold
        const Py_UCS1* data = PyUnicode_1BYTE_DATA(o);
        const void* at =
            std::memchr(data + start, static_cast<int>(ch), static_cast<std::size_t>(end - start));
        return at ? static_cast<const Py_UCS1*>(at) - data : -1;
    }
    return PyUnicode_Find(o, sep, start, end, 1);
}

}  // namespace

Ref split_item(PyObject* o, PyObject* sep, Py_ssize_t i) noexcept {
    const Py_ssize_t len = PyUnicode_GET_LENGTH(o);
    const Py_ssize_t seplen = PyUnicode_GET_LENGTH(sep);
    Py_ssize_t start = 0;
    for (Py_ssize_t field = 0; field < i; ++field) {
        const Py_ssize_t at = find(o, sep, start, len);
        if (at == -2) return {};
        if (at < 0) return index_error();
        start = at + seplen;
    }
    const Py_ssize_t end = find(o, sep, start, len);
    if (end == -2) return {};
    return Ref::steal(PyUnicode_Substring(o, start, end < 0 ? len : end));
}

namespace {

// Whether o.__class__, for any o of type tp, is read by the generic read and found first on
// tp's MRO as object's own descriptor: a data descriptor, so no instance dict comes before
// it, and it gives type(o). Every dict on the way holds str keys only, so looking in it runs
// no code.
bool reads_own_class(PyTypeObject* tp) noexcept {
    if (tp->tp_getattro != PyObject_GenericGetAttr) return false;
    PyObject* mro = tp->tp_mro;
    if (!mro || !PyTuple_Check(mro)) return false;
    const Ref object_dict = Ref::steal(PyType_GetDict(&PyBaseObject_Type));
    PyObject* own =
        object_dict ? PyDict_GetItemWithError(object_dict.get(), names::class_) : nullptr;
    if (!own) return false;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        PyObject* base = PyTuple_GET_ITEM(mro, i);
        if (!PyType_Check(base)) return false;
        const Ref dict = Ref::steal(PyType_GetDict(reinterpret_cast<PyTypeObject*>(base)));
        if (!dict || !PyDict_CheckExact(dict.get()) || !all_str_keys(dict.get())) return false;
        PyObject* found = PyDict_GetItemWithError(dict.get(), names::class_);
        if (found) return found == own;
    }
    return false;
}

// What reads_own_class said of a type, while its version tag stays: any change to the type
// or to a class on its MRO (an attribute, its bases, its __getattribute__) takes the tag
// away, and a tag is never given twice.
struct Known {
    PyTypeObject* type;
    unsigned int tag;
    bool own_class;
};
constexpr int kKnown = 8;
Known known[kKnown];
int next_known = 0;

[[gnu::noinline]] bool learn(PyTypeObject* tp) noexcept {
    if (!PyUnstable_Type_AssignVersionTag(tp)) return reads_own_class(tp);
    const Known k{tp, tp->tp_version_tag, reads_own_class(tp)};
    known[next_known] = k;
    next_known = (next_known + 1) % kKnown;
    return k.own_class;
}

}  // namespace

bool instance_of(PyObject* o, PyTypeObject* cls, int& result) noexcept {
    PyTypeObject* tp = Py_TYPE(o);
    if (PyType_IsSubtype(tp, cls)) {
        result = 1;
        return true;
    }
    result = 0;
    if (tp->tp_getattro != PyObject_GenericGetAttr) return false;
    if (const unsigned int tag = tp->tp_version_tag)
        for (const Known& k : known)
            if (k.type == tp && k.tag == tag) return k.own_class;
    return learn(tp);
}

}  // namespace fast

}  // namespace frame
