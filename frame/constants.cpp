#include "frame/constants.hpp"

namespace frame {

constinit Constants frame_constants;

bool Constants::prepare() noexcept {
    for (Constant* c = head_; c; c = c->next_) {
        if (c->obj_) continue;
        c->obj_ = c->make();
        if (!c->obj_) return false;
    }
    return true;
}

PyObject* KwNames::make() const noexcept {
    PyObject* name = PyUnicode_InternFromString(name_);
    if (!name) return nullptr;
    PyObject* names = PyTuple_Pack(1, name);
    Py_DECREF(name);
    return names;
}

}  // namespace frame
