/* Marks for the instruction-count mode of the benchmarks (benchmarks/instructions.py):
 * start callgrind's instrumentation once the set-up is done, zero its counters before a
 * measured loop and dump them under a label after it. Built into the benchmark cache
 * (benchmarks/peers.py), never installed. Outside valgrind each request is a no-op. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <valgrind/callgrind.h>

static PyObject *
on_valgrind(PyObject *module, PyObject *unused)
{
    return PyBool_FromLong(RUNNING_ON_VALGRIND);
}

static PyObject *
start(PyObject *module, PyObject *unused)
{
    CALLGRIND_START_INSTRUMENTATION;
    Py_RETURN_NONE;
}

static PyObject *
zero(PyObject *module, PyObject *unused)
{
    CALLGRIND_ZERO_STATS;
    Py_RETURN_NONE;
}

static PyObject *
dump(PyObject *module, PyObject *label)
{
    const char *text = PyUnicode_AsUTF8(label);
    if (text == NULL) {
        return NULL;
    }
    CALLGRIND_DUMP_STATS_AT(text);
    Py_RETURN_NONE;
}

static PyMethodDef methods[] = {
    {"on_valgrind", on_valgrind, METH_NOARGS, "Whether this process runs under valgrind."},
    {"start", start, METH_NOARGS, "Start callgrind's instrumentation."},
    {"zero", zero, METH_NOARGS, "Zero callgrind's counters."},
    {"dump", dump, METH_O, "Dump callgrind's counters under the given label."},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef_Slot slots[] = {
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {0, NULL},
};

static struct PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "callgrind_marks", NULL, 0, methods, slots,
};

PyMODINIT_FUNC
PyInit_callgrind_marks(void)
{
    return PyModuleDef_Init(&module_def);
}
