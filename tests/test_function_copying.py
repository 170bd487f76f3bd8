"""Pickling and copying the modules' functions, which must go as for Python functions: by
qualified name, giving the function itself back, or failing as Python's own do."""

import copy
import pickle

import pytest

import wendle.hooks.wayline as wl
import wendle.material.progress.fillgauge as fg

PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)

MODULE_LEVEL = {
    "reducer": lambda: wl.reducer,
    "useRouter": lambda: wl.useRouter,
    "useLocation": lambda: wl.useLocation,
    "alpha": lambda: fg.alpha,
    "FillGauge.__init__": lambda: fg.FillGauge.__init__,
    "FillGauge.paintEvent": lambda: fg.FillGauge.paintEvent,
}


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("get", MODULE_LEVEL.values(), ids=MODULE_LEVEL.keys())
def test_module_level_functions_pickle_to_themselves(get, protocol):
    fn = get()
    assert pickle.loads(pickle.dumps(fn, protocol)) is fn


@pytest.mark.parametrize("get", MODULE_LEVEL.values(), ids=MODULE_LEVEL.keys())
def test_copies_are_the_function_itself(get):
    fn = get()
    assert copy.copy(fn) is fn
    assert copy.deepcopy(fn) is fn


def python_twin(fn):
    """A Python function standing where `fn` stands: same module and qualified name."""

    def twin():
        pass

    twin.__module__, twin.__qualname__ = fn.__module__, fn.__qualname__
    return twin


def local_functions():
    route = wl.useRouter()
    return {
        "Route.push": type(route).push,
        "Route.__init__": type(route).__init__,
        "lambda": wl.update_location._selector,
    }


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("name", local_functions().keys())
def test_local_functions_refuse_to_pickle_as_python_ones_do(name, protocol):
    fn = local_functions()[name]
    twin = python_twin(fn)
    with pytest.raises(Exception) as ours:
        pickle.dumps(fn, protocol)
    with pytest.raises(Exception) as theirs:
        pickle.dumps(twin, protocol)
    assert type(ours.value) is type(theirs.value)
    # A message may show the function itself; each shows its own.
    assert str(ours.value).replace(repr(fn), "<fn>") == str(theirs.value).replace(
        repr(twin), "<fn>"
    )


def test_structures_holding_functions_deep_copy():
    fns = local_functions()
    holder = {"local": fns, "module": [wl.reducer, fg.alpha], "method": fns["Route.push"]}
    copied = copy.deepcopy(holder)
    assert copied == holder and copied is not holder
    assert copied["local"]["Route.push"] is fns["Route.push"]
    # A navigator copies too: its class and methods are shared, its dict copied.
    route = wl.useRouter()
    twin = copy.copy(route)
    assert type(twin) is type(route) and twin.location is route.location


def test_type_params_is_an_empty_tuple_like_any_function():
    for fn in (
        wl.reducer,
        wl.useRouter,
        fg.alpha,
        fg.FillGauge.update_progress,
        wl.update_location._selector,
    ):
        assert fn.__type_params__ == ()
    fn = type(wl.useRouter()).push
    fn.__type_params__ = (int,)
    assert fn.__type_params__ == (int,)
    with pytest.raises(TypeError, match="__type_params__ must be set to a tuple"):
        fn.__type_params__ = [int]
