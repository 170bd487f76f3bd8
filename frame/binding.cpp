/*
 * Turns the arguments of a call into one slot per parameter, then applies the declared types.
 * bind_general fills out from the positionals, the keyword values and the defaults, without taking
 * references. convert_general later reads the bound slots in c.args, writes doubles to c.numbers
 * and tests the str parameters. Refusals go to the cold helpers, which set the TypeError; the
 * messages about counts are kept in the def for the next failure.
 */
#include "frame/binding.hpp"

#include <bit>

#include "frame/constants.hpp"

namespace frame {

namespace {

// ---- errors: all cold, out of line ----------------------------------------------------------

// Raises the TypeError with the message the def keeps for this count, made by `make` the
// first time. Counts beyond the table get their message made each time.
void counted_error(const Prepared& d, Py_ssize_t given,
                   PyObject* (*make)(const Prepared&, Py_ssize_t)) noexcept {
    // Null for a count beyond the table. The index is the count alone, whatever make is, so the
    // first message made for a count is the one kept.
    PyObject** kept = given < Prepared::kKeptCounts ? &d.count_messages[given] : nullptr;
    Ref args;
    if (kept && *kept) {
        args = Ref::borrow(*kept);
    } else {
        Ref message = Ref::steal(make(d, given));
        // If making the message fails, that error stays set in place of the TypeError.
        if (!message || !(args = Ref::steal(PyTuple_Pack(1, message.get())))) return;
        if (kept) *kept = Py_NewRef(args.get());
    }
    raise_builtin(PyExc_TypeError, args.get());  // TypeError(message)
}

// With nrequired 1 and nparams 3, 0 given reads "at least 1 positional argument" and 4 given "at
// most 3 positional arguments". The last branch relies on given being above nparams.
PyObject* count_message(const Prepared& d, Py_ssize_t given) noexcept {
    const char* bound;
    Py_ssize_t stated;
    if (d.nrequired == d.nparams) {
        bound = "exactly";
        stated = d.nparams;
    } else if (given < d.nrequired) {
        bound = "at least";
        stated = d.nrequired;
    } else {
        bound = "at most";
        stated = d.nparams;
    }
    return PyUnicode_FromFormat("%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                                d.cname, bound, stated, stated == 1 ? "" : "s", given);
}

[[gnu::cold, gnu::noinline]] bool count_error(const Prepared& d, Py_ssize_t given) noexcept {
    counted_error(d, given, count_message);
    return false;
}

PyObject* no_arguments_message(const Prepared& d, Py_ssize_t given) noexcept {
    return PyUnicode_FromFormat("%.200s() takes no arguments (%zd given)", d.cname, given);
}

// The type test comes before PyUnicode_Compare, which would set an exception for a keyword that is
// not a string.
bool same_name(PyObject* keyword, PyObject* param) noexcept {
    return keyword == param || (PyUnicode_Check(keyword) && PyUnicode_Compare(keyword, param) == 0);
}

// Why the keywords that bound nothing were refused, in the order of the call. True when
// they were only a repeated name of a parameter bound by keyword (which only a C caller can
// pass): the first of them counts, as before.
[[gnu::cold, gnu::noinline]] bool keyword_error(const Prepared& d, PyObject* kwnames,
                                                Py_ssize_t npositional) noexcept {
    for (Py_ssize_t j = 0; j < PyTuple_GET_SIZE(kwnames); ++j) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, j);
        if (!PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", d.cname);
            return false;
        }
        int match = -1;
        for (int i = 0; i < d.nparams && match < 0; ++i)
            if (same_name(key, d.params[i])) match = i;
        // With two positionals, a keyword naming parameter 0 or 1 gives a second value to a filled
        // slot.
        if (match >= 0 && match < npositional) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'",
                         d.cname, key);
            return false;
        }
        if (match < 0) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", d.cname,
                         key);
            return false;
        }
    }
    return true;  // only repeated names of parameters that are bound already
}

[[gnu::cold, gnu::noinline]] bool type_error(const char* param, PyObject* arg) noexcept {
    PyErr_Format(PyExc_TypeError,
                 "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", param, "str",
                 Py_TYPE(arg)->tp_name);
    return false;
}

// The pointer pass covers the whole tuple before texts are compared, since the same string object
// is the cheap case. Returns -1, with no exception, when the name is absent.
Py_ssize_t find_keyword(PyObject* kwnames, PyObject* param) noexcept {
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t j = 0; j < nkw; ++j)
        if (PyTuple_GET_ITEM(kwnames, j) == param) return j;
    for (Py_ssize_t j = 0; j < nkw; ++j)
        if (same_name(PyTuple_GET_ITEM(kwnames, j), param)) return j;
    return -1;
}

// The tuple starts at the first optional parameter: with nrequired 2, parameter 3 has item 1. A
// smaller i than nrequired would index before the tuple.
PyObject* default_of(const Prepared& d, int i) noexcept {
    return PyTuple_GET_ITEM(d.defaults, i - d.nrequired);
}

}  // namespace

bool bind_general(const Prepared& d, PyObject* const* args, Py_ssize_t k, PyObject* kwnames,
                  PyObject** out) noexcept {
    const int n = d.nparams, m = d.nrequired;
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    // Too few positionals are refused here only without keywords, which might still supply the
    // rest.
    if (k > n || (nkw == 0 && k < m)) return count_error(d, k);
    for (Py_ssize_t i = 0; i < k; ++i) out[i] = args[i];
    if (nkw == 0) {
        for (int i = static_cast<int>(k); i < n; ++i) out[i] = default_of(d, i);
        return true;
    }
    // Keyword values follow the positionals in args, so kwvalues[j] belongs to the name at
    // kwnames[j].
    PyObject* const* kwvalues = args + k;
    Py_ssize_t matched = 0;
    for (int i = static_cast<int>(k); i < n; ++i) {
        // Once the keywords are used up, an optional parameter takes its default without a search.
        if (i < m || matched < nkw) {
            const Py_ssize_t j = find_keyword(kwnames, d.params[i]);
            if (j >= 0) {
                out[i] = kwvalues[j];
                ++matched;
                continue;
            }
            // Parameters before i are bound, so i is the count given: three required, one
            // positional and the second by keyword reports 2 given.
            if (i < m) return count_error(d, i);
        }
        out[i] = default_of(d, i);
    }
    return matched == nkw || keyword_error(d, kwnames, k);
}

Converted convert_general(const FuncDef& def, Call& c) noexcept {
    const Prepared& d = def.made;
    // Clears the lowest set bit on each turn: floats 0b101 visits parameter 0, then 2.
    for (unsigned int m = d.floats; m; m &= m - 1) {
        const int i = std::countr_zero(m);
        PyObject* a = c.args[i];
        c.numbers[i] = PyFloat_CheckExact(a) ? PyFloat_AS_DOUBLE(a) : PyFloat_AsDouble(a);
        // -1.0 is also a valid result, so only a pending exception makes it a failure.
        if (c.numbers[i] == -1.0 && PyErr_Occurred()) {
            const int line = def.source.params[i].line;
            c.at(line ? line : def.source.line);
            return Converted::Failed;
        }
    }
    for (unsigned int m = d.strs; m; m &= m - 1) {
        const int i = std::countr_zero(m);
        PyObject* a = c.args[i];
        // An exact type test: an instance of a str subclass is refused too.
        if (Py_IS_TYPE(a, &PyUnicode_Type)) continue;
        // None passes only where it is the parameter's own default.
        if (a == Py_None && def.source.params[i].dflt.kind == Default::None) continue;
        type_error(def.source.params[i].name, a);
        return Converted::Refused;
    }
    return Converted::Ok;
}

// Keywords are reported ahead of the count, whatever nargs is.
void no_arguments_error(const Prepared& d, Py_ssize_t nargs, bool keywords) noexcept {
    if (keywords)
        PyErr_Format(PyExc_TypeError, "%.200s() takes no keyword arguments", d.cname);
    else
        counted_error(d, nargs, no_arguments_message);
}

}  // namespace frame
