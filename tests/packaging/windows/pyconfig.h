/* The configuration header of a 64-bit Windows CPython (3.12 and later), reduced to what the
   public headers read, for the Windows compile check of tests/packaging/test_windows.py.

   A Windows interpreter's own pyconfig.h ships only with its installers, which no package
   index used here carries; the Linux one describes another platform (a 64-bit long, POSIX
   threads, no dllimport). These values are those of 64-bit Windows: an LLP64 data model
   (long is 4 bytes), Windows threads, the interpreter in a DLL whose functions and data are
   imported. Nothing here changes what the sources may use; it only lets the same headers
   compile for that target. */
#ifndef Py_CONFIG_H
#define Py_CONFIG_H

#define MS_WIN32
#define MS_WIN64
#define MS_WINDOWS
#define NT_THREADS
#define WITH_THREAD

/* The interpreter is a DLL: its API is __declspec(dllimport), PyMODINIT_FUNC dllexport. */
#define Py_ENABLE_SHARED 1
#define HAVE_DECLSPEC_DLL

/* LLP64. */
#define SIZEOF_SHORT 2
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define SIZEOF_LONG_LONG 8
#define SIZEOF_DOUBLE 8
#define SIZEOF_FLOAT 4
#define SIZEOF_VOID_P 8
#define SIZEOF_SIZE_T 8
#define SIZEOF_TIME_T 8
#define SIZEOF_WCHAR_T 2
#define SIZEOF_PID_T SIZEOF_INT
#define SIZEOF__BOOL 1
#define SIZEOF_HKEY 8
#define ALIGNOF_SIZE_T 8
#define ALIGNOF_LONG 4
#define ALIGNOF_MAX_ALIGN_T 8
#define HAVE_LONG_LONG 1
#define PY_LONG_LONG long long
#define PY_LLONG_MIN LLONG_MIN
#define PY_LLONG_MAX LLONG_MAX
#define PY_ULLONG_MAX ULLONG_MAX

/* The C library headers the public headers may include. */
#define HAVE_SYS_TYPES_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_STDDEF_H 1
#define HAVE_ERRNO_H 1
#define HAVE_WCHAR_H 1
#define HAVE_IO_H 1
#define HAVE_PROCESS_H 1
#define HAVE_DIRECT_H 1
#define HAVE_CONIO_H 1
#define HAVE_USABLE_WCHAR_T
#define HAVE_SSIZE_T 1

#define WITH_DOC_STRINGS 1
#define WITH_PYMALLOC 1
#define PY_SUPPORT_TIER 1

#endif /* Py_CONFIG_H */
