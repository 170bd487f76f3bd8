// The 3.13 calls the frame uses, with their 3.13 contract, on the interpreters that lack them.
// Included through ref.hpp, so every file of the frame and of the modules sees the same calls;
// on 3.13 and later this header adds nothing.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#if PY_VERSION_HEX < 0x030C0000
#error "the frame needs CPython 3.12 or later"
#endif

#if PY_VERSION_HEX < 0x030D0000

// 1 with a new reference to the value, 0 (result null, no exception) when the key is absent,
// -1 with an exception when hashing or comparing fails or `mp` is not a dict.
static inline int PyDict_GetItemRef(PyObject* mp, PyObject* key, PyObject** result) {
    if (!PyDict_Check(mp)) {
        *result = nullptr;
        PyErr_BadInternalCall();
        return -1;
    }
    PyObject* item = PyDict_GetItemWithError(mp, key);  // borrowed
    if (item) {
        *result = Py_NewRef(item);
        return 1;
    }
    *result = nullptr;
    return PyErr_Occurred() ? -1 : 0;
}

// 3.12 has the same call, with this contract, under its private name.
static inline int PyObject_GetOptionalAttr(PyObject* obj, PyObject* name, PyObject** result) {
    return _PyObject_LookupAttr(obj, name, result);
}

// An exact dict is looked up as a dict; anything else through its __getitem__, where only a
// KeyError (then cleared) means that the key is absent.
static inline int PyMapping_GetOptionalItem(PyObject* obj, PyObject* key, PyObject** result) {
    if (PyDict_CheckExact(obj)) return PyDict_GetItemRef(obj, key, result);
    *result = PyObject_GetItem(obj, key);
    if (*result) return 1;
    if (!PyErr_ExceptionMatches(PyExc_KeyError)) return -1;
    PyErr_Clear();
    return 0;
}

#endif
