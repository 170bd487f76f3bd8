"""What a module's definition (PyModuleDef) says, read through ctypes."""

import ctypes


class _Slot(ctypes.Structure):
    _fields_ = [("slot", ctypes.c_int), ("value", ctypes.c_void_p)]


class _ModuleDef(ctypes.Structure):
    # PyModuleDef of a build with the GIL: the PyModuleDef_Base head, then the fields.
    _fields_ = [
        ("ob_refcnt", ctypes.c_ssize_t),
        ("ob_type", ctypes.c_void_p),
        ("m_init", ctypes.c_void_p),
        ("m_index", ctypes.c_ssize_t),
        ("m_copy", ctypes.c_void_p),
        ("m_name", ctypes.c_char_p),
        ("m_doc", ctypes.c_char_p),
        ("m_size", ctypes.c_ssize_t),
        ("m_methods", ctypes.c_void_p),
        ("m_slots", ctypes.POINTER(_Slot)),
    ]


def read(module):
    """{"name", "size", "slots": [[slot id, value as an int], ...]} of `module`'s definition."""
    get_def = ctypes.pythonapi.PyModule_GetDef
    get_def.restype, get_def.argtypes = ctypes.POINTER(_ModuleDef), [ctypes.py_object]
    definition = get_def(module).contents
    slots = []
    while definition.m_slots[len(slots)].slot:
        slot = definition.m_slots[len(slots)]
        slots.append([slot.slot, slot.value or 0])
    return {"name": definition.m_name.decode(), "size": definition.m_size, "slots": slots}
