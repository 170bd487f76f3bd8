"""Speed benchmarks: the native modules against plain-Python and builtin baselines."""
