// What initialisation makes of a def's description: everything derived from it once.
#include "frame/defs.hpp"

#include <cstdlib>
#include <string_view>

#include "frame/scope.hpp"

namespace frame {

void invalid_def(const char*) { std::abort(); }  // only ever reached at compile time

namespace {

Ref intern(const char* text) noexcept { return Ref::steal(PyUnicode_InternFromString(text)); }

Ref default_value(const Default& d) noexcept {
    switch (d.kind) {
        case Default::None: return Ref::borrow(Py_None);
        case Default::Str: return intern(d.text);
        case Default::Float: return Ref::steal(PyFloat_FromDouble(d.number));
        // Not reached from prepare_def: its loop starts at nrequired, past the last required
        // parameter.
        case Default::Required: break;
    }
    return {};
}

// What a parameter's declared type asks of its argument once the call is bound.
enum class Type : std::uint8_t { Any, Str, Float };

Type declared_type(const char* annotation) noexcept {
    if (!annotation) return Type::Any;
    const std::string_view text(annotation);
    // The whole text must match, so "float | None" gives Any and its argument is bound
    // unconverted.
    return text == "float" ? Type::Float : text == "str" ? Type::Str : Type::Any;
}

// The short name: the qualified name's last part, or a lambda's number in source order.
Ref short_name(const FuncDef& def, int lambda_number) noexcept {
    // Number 0 gives "lambda" and 1 gives "lambda1"; the "<lambda>" of the qualified name is not
    // used.
    if (def.lambda)
        return Ref::steal(lambda_number ? PyUnicode_FromFormat("lambda%d", lambda_number)
                                        : PyUnicode_FromString("lambda"));
    const char* q = def.source.qualname;
    const char* last = q;
    for (const char* c = q; *c; ++c)
        if (*c == '.') last = c + 1;
    return intern(last);
}

// The traceback name: the module's dotted name, then the qualified name without its
// "<locals>" parts and ending in the short name ("wendle.hooks.wayline" and
// "useRouter.<locals>.Route.push" give "wendle.hooks.wayline.useRouter.Route.push").
Ref place_of(const ModuleRecord& mod, PyObject* qualname, PyObject* name) noexcept {
    Ref dot = Ref::steal(PyUnicode_FromString("."));
    if (!dot) return {};
    Ref locals = Ref::steal(PyUnicode_FromString("<locals>"));
    if (!locals) return {};
    Ref parts = Ref::steal(PyList_New(0));
    if (!parts) return {};
    Ref qualparts = Ref::steal(PyUnicode_Split(qualname, dot.get(), -1));
    if (!qualparts || PyList_Append(parts.get(), mod.py_dotted) < 0) return {};
    const Py_ssize_t n = PyList_GET_SIZE(qualparts.get());
    // Stops before the last part, because the short name takes its place: "f.<locals>.<lambda>"
    // with number 1 ends in "f.lambda1".
    for (Py_ssize_t i = 0; i + 1 < n; ++i) {
        PyObject* part = PyList_GET_ITEM(qualparts.get(), i);
        if (PyUnicode_Compare(part, locals.get()) != 0 && PyList_Append(parts.get(), part) < 0)
            return {};
    }
    if (PyList_Append(parts.get(), name) < 0) return {};
    return Ref::steal(PyUnicode_Join(dot.get(), parts.get()));
}

}  // namespace

bool prepare_def(FuncDef& def, const ModuleRecord& mod, int lambda_number) noexcept {
    Prepared& made = def.made;
    if (made.name) return true;  // a retried initialisation keeps what it made
    const Def& src = def.source;
    Prepared p;
    while (p.nparams < kMaxParams && src.params[p.nparams].name) {
        const Param& param = src.params[p.nparams];
        // Ends as one past the last required parameter: two required and then one with a default
        // give nrequired 2 and nparams 3.
        if (param.dflt.kind == Default::Required) p.nrequired = p.nparams + 1;
        const Type type = declared_type(param.annotation);
        const auto bit = static_cast<std::uint8_t>(1u << p.nparams);
        if (type == Type::Float) p.floats |= bit;
        if (type == Type::Str) p.strs |= bit;
        ++p.nparams;
    }

    // Owned until everything is made, then handed over at once.
    Ref defaults, params[kMaxParams], locals[kMaxLocals], annotations[kMaxParams + 1];
    // Without defaults the tuple is never made and p.defaults stays null.
    if (p.nrequired < p.nparams) {
        defaults = Ref::steal(PyTuple_New(p.nparams - p.nrequired));
        if (!defaults) return false;
        for (int i = p.nrequired; i < p.nparams; ++i) {
            Ref v = default_value(src.params[i].dflt);
            if (!v) return false;
            // The tuple takes over the reference. Slots count from the first default, so with
            // nrequired 2 parameter 2 goes to slot 0.
            PyTuple_SET_ITEM(defaults.get(), i - p.nrequired, v.release());
        }
    }
    for (int i = 0; i < p.nparams; ++i) {
        if (!(params[i] = intern(src.params[i].name))) return false;
        if (src.params[i].annotation && !(annotations[i] = intern(src.params[i].annotation)))
            return false;
    }
    while (p.nlocals < kMaxLocals && src.locals[p.nlocals]) {
        if (!(locals[p.nlocals] = intern(src.locals[p.nlocals]))) return false;
        ++p.nlocals;
    }
    // The return text has the fixed slot kMaxParams, not nparams, which is where annotations_of
    // looks for it.
    if (src.returns && !(annotations[kMaxParams] = intern(src.returns))) return false;
    Ref name = short_name(def, lambda_number);
    if (!name) return false;
    Ref qualname = intern(src.qualname);
    if (!qualname) return false;
    // A missing doc becomes None, never null, so make_function can take a reference without a
    // test.
    Ref doc = src.doc ? Ref::steal(PyUnicode_FromString(src.doc)) : Ref::borrow(Py_None);
    if (!doc) return false;
    // The UTF-8 text belongs to the name object, so cname stays valid only while p.name keeps that
    // reference.
    const char* cname = PyUnicode_AsUTF8(name.get());
    if (!cname) return false;
    // The last step that can fail. It writes into made directly, but made.name is still null, so a
    // retry after a failure prepares everything again.
    if (!prepare_place(made.place, place_of(mod, qualname.get(), name.get()))) return false;

    for (int i = 0; i < p.nparams; ++i) p.params[i] = params[i].release();
    for (int i = 0; i < p.nlocals; ++i) p.locals[i] = locals[i].release();
    // Goes through every slot, unused ones included, so a def that annotates only its return still
    // sets annotated.
    for (int i = 0; i <= kMaxParams; ++i) {
        p.annotated |= static_cast<bool>(annotations[i]);
        p.annotations[i] = annotations[i].release();
    }
    p.defaults = defaults.release();
    p.qualname = qualname.release();
    p.doc = doc.release();
    p.cname = cname;
    p.name = name.release();
    // Copied back first, since the assignment below replaces the whole of made and would otherwise
    // wipe the place.
    p.place = made.place;
    // This also resets code to null, so it has to come before a code object is stored.
    made = p;
    return true;
}

}  // namespace frame
