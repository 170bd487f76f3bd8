// wendle.hooks.wayline: client-side routing. One router state per process in a store, changed
// by actions through the reducer; useRouter() navigates, useLocation() and useSearchParams()
// hand out the value holders that the store's subscriptions keep up to date. Each block below
// is one source statement, with the line it is reported at.
#include "frame/frame.hpp"

namespace {

using namespace frame;

// Every Name and KwNames below is constructed with this object, and the module's record at the end
// passes on its address. Being constinit, it is initialised before any dynamic initialisation
// runs, so those constructors may refer to it whatever their order.
constinit Constants k;

namespace id {
// Module names as the import statements in body() need them. use_state and immutable are relative
// imports: the leading dots are left out here and given as a count to import_from, 1 for
// .use_state and 2 for ..immutable.
Name uuid{k, "uuid"}, typing{k, "typing"}, dataclasses{k, "dataclasses"}, functools{k, "functools"},
    use_state{k, "use_state"}, immutable{k, "immutable"}, wendle_redux{k, "wendle.redux"},
    wendle_redux_main{k, "wendle.redux.main"};
Name Optional{k, "Optional"}, Callable{k, "Callable"}, Dict{k, "Dict"}, Any{k, "Any"},
    dataclass{k, "dataclass"}, field{k, "field"}, wraps{k, "wraps"}, replace{k, "replace"},
    useState{k, "useState"}, Immutable{k, "Immutable"}, BaseAction{k, "BaseAction"},
    BaseEvent{k, "BaseEvent"}, CompleteReducerResult{k, "CompleteReducerResult"},
    FinishAction{k, "FinishAction"}, ReducerResult{k, "ReducerResult"}, Store{k, "Store"};
// Some of these serve in several roles. location is both a global and an attribute of a route, and
// params is a global, a field of the state and a field of an action, so changing one string here
// changes all of its uses.
Name InitialState{k, "InitialState"}, UpdateCurrentLocationAction{k, "UpdateCurrentLocationAction"},
    UpdatePushParamsAction{k, "UpdatePushParamsAction"}, reducer{k, "reducer"},
    router_store{k, "router_store"}, location{k, "location"}, setLocation{k, "setLocation"},
    params{k, "params"}, setParams{k, "setParams"}, useRouter{k, "useRouter"},
    useSearchParams{k, "useSearchParams"}, useLocation{k, "useLocation"},
    update_location{k, "update_location"}, update_params{k, "update_params"};
// A class made inside a function carries the function in its qualified name. The qualname strings
// of the four Route methods below begin with this same text and have to change with it.
Name currentLocation{k, "currentLocation"}, dispatch{k, "dispatch"}, _state{k, "_state"},
    autorun{k, "autorun"}, Route{k, "Route"}, Route_qualname{k, "useRouter.<locals>.Route"};
}  // namespace id

namespace text {
// The two Optional texts are annotations handed over as strings, so the class statements never
// evaluate Optional[...]. The others are operands of the split, f-string and default-value
// expressions.
Name empty{k, ""}, optional_str{k, "Optional[str]"}, optional_dict{k, "Optional[dict]"},
    question{k, "?"}, pair_separator{k, "&&"}, equals{k, "="}, replace_prefix{k, "replace//:"};
}  // namespace text

namespace kw {
// Each tuple holds one name, so in a call_kw only the last value goes by keyword. For
// replace(state, params=x) the work has N = 3 values and nkw = 1, which leaves 3 - 1 - 1 = 1
// positional argument, the state.
KwNames default_factory{k, "default_factory"}, currentLocation{k, "currentLocation"},
    params{k, "params"};
}  // namespace kw

// The type object is static, so a plain pointer is enough. It is used directly, not looked up by
// name, so a rebinding of dict would not be seen.
PyObject* const dict_type = reinterpret_cast<PyObject*>(&PyDict_Type);

// def reducer(state: InitialState | None,
//             action: BaseAction) -> ReducerResult[InitialState, BaseAction, BaseEvent]:
Ref reducer(Call& c) noexcept {
    // Both are plain pointers that this body never releases. Whatever it returns has to be a
    // reference of its own.
    PyObject* state = c.arg(0);
    PyObject* action = c.arg(1);

    // The action is not looked at in this case: reducer(None,
    // UpdateCurrentLocationAction(currentLocation="/a")) gives a default InitialState, not one at
    // "/a".
    if (state == Py_None)                                   // if state is None:
        return c.eval(46, call(global(id::InitialState)));  //     return InitialState()

    // if isinstance(action, UpdateCurrentLocationAction):
    const int is_location = c.test(49, isinstance(action, global(id::UpdateCurrentLocationAction)));
    // The test has three results, and -1 means that isinstance raised. It has to be ruled out
    // before the plain truth test below, which would take -1 for a match.
    if (is_location < 0) return {};
    // replace() builds a new state and leaves the old one as it was; params is carried over. The
    // attribute read has a line of its own through at(), because the source spreads the expression
    // over several lines.
    if (is_location)
        // return replace(state,
        //     currentLocation=action.currentLocation)
        return c.eval(50, call_kw(global(id::replace), kw::currentLocation, state,
                                  at(52, attr(action, id::currentLocation))));

    // if isinstance(action, UpdatePushParamsAction):
    const int is_params = c.test(55, isinstance(action, global(id::UpdatePushParamsAction)));
    // As above, an exception must not be mistaken for a match. The empty Ref tells the caller that
    // one is set.
    if (is_params < 0) return {};
    if (is_params)
        // return replace(state,
        //     params=action.params)
        return c.eval(
            56, call_kw(global(id::replace), kw::params, state, at(58, attr(action, id::params))));

    // An action of any other type leaves the state as it is, and the caller gets the very same
    // object. The Ref returned owns its reference, hence borrow() and not steal().
    return Ref::borrow(state);  // return state
}

// class Route:
//     def __init__(self):
Ref route_init(Call& c) noexcept {
    // Only a first value: useRouter() stores the location holder over it once the instance exists.
    if (!c.run(75, setattr(c.arg(0), id::location, Py_None))) return {};  // self.location = None
    return none();
}

// def push(self, location):
Ref route_push(Call& c) noexcept {
    // params = location.split("?")[1]
    Ref params = c.eval(78, split_item(c.arg(1), text::question, 1));
    // This tests for a failed call, not for an empty string. "/a?x=1" gives "x=1" and "/a?" gives
    // "", which goes on; "/a" has no item 1, so push ends here with an IndexError and nothing is
    // dispatched. Text after a second "?" is dropped.
    if (!params) return c.fail(params);

    // params_list = params.split("&&")
    Ref params_list = c.eval(79, split(params, text::pair_separator));
    // Only the doubled sign separates pairs: "x=1&&y=2" gives two pieces, while "x=1&y=2" stays
    // one. An empty string still gives one piece, itself empty, so the loop below runs at least
    // once for a str.
    if (!params_list) return c.fail(params, params_list);

    // params_dict = {}
    Ref params_dict = c.eval(80, new_dict());
    // The locals are passed to fail() in the order of .locals in route_push_def. One that is still
    // unbound is an empty Ref, or is simply not passed yet, as param is here.
    if (!params_dict) return c.fail(params, params_list, params_dict);

    // for param in params_list:
    Ref param;  // bound by the loop, and kept after it
    // The loop variable is declared outside the loop because a Python loop leaves it bound: a
    // failure of the dispatch afterwards still shows the last piece as param.
    ForLoop pairs(c, 81, params_list);
    // The key is split off before the value, as the source has it, and each piece needs an "=", or
    // its item 1 raises IndexError. From "x=a=b" the value is "a", the rest being dropped; from
    // "x=1&&x=2" the later pair wins and the dict is {"x": "2"}.
    while (pairs.next(param))
        // params_dict.update({param.split("=")[0]: param.split("=")[1]})
        if (!c.run(82, update_one(params_dict, split_item(param, text::equals, 0),
                                  split_item(param, text::equals, 1))))
            return c.fail(params, params_list, params_dict, param);
    // next() gives false both when the pieces run out and when iterating fails, so the two are
    // told apart here, before a half-filled dict could be dispatched.
    if (pairs.failed()) return c.fail(params, params_list, params_dict, param);

    // router_store.dispatch(UpdatePushParamsAction(params=params_dict))
    if (!c.run(83,
               call_method(global(id::router_store), id::dispatch,
                           call_kw(global(id::UpdatePushParamsAction), kw::params, params_dict))))
        return c.fail(params, params_list, params_dict, param);
    return none();
}

// def replace(self, location):
Ref route_replace(Call& c) noexcept {
    // router_store.dispatch(UpdateCurrentLocationAction(currentLocation=f"replace//:{location}"))
    if (!c.run(85, call_method(global(id::router_store), id::dispatch,
                               call_kw(global(id::UpdateCurrentLocationAction), kw::currentLocation,
                                       fstring(text::replace_prefix, c.arg(1))))))
        return {};
    // The prefix is all that sets this apart from to(): both write currentLocation through the
    // same action. replace("/home") dispatches "replace//:/home", and a reader of the state has to
    // expect that form.
    return none();
}

// def to(self, location):
Ref route_to(Call& c) noexcept {
    // router_store.dispatch(UpdateCurrentLocationAction(currentLocation=location))
    if (!c.run(87, call_method(global(id::router_store), id::dispatch,
                               call_kw(global(id::UpdateCurrentLocationAction), kw::currentLocation,
                                       c.arg(1)))))
        return {};
    return none();
}

// .line is the line of the def itself; a failure inside the body is reported at the line given to
// run() or eval().
constinit FuncDef route_init_def{{
    .qualname = "useRouter.<locals>.Route.__init__",
    .line = 74,
    .body = route_init,
    .params = {{{"self"}}},
}};
// The order of .locals has to match the order in which route_push passes its values to fail(),
// since a traceback entry pairs names and values by position. A local added in the middle of one
// has to be added in the middle of the other.
constinit FuncDef route_push_def{{
    .qualname = "useRouter.<locals>.Route.push",
    .line = 76,
    .body = route_push,
    .params = {{{"self"}, {"location"}}},
    .locals = {"params", "params_list", "params_dict", "param"},
}};
constinit FuncDef route_replace_def{{
    .qualname = "useRouter.<locals>.Route.replace",
    .line = 84,
    .body = route_replace,
    .params = {{{"self"}, {"location"}}},
}};
constinit FuncDef route_to_def{{
    .qualname = "useRouter.<locals>.Route.to",
    .line = 86,
    .body = route_to,
    .params = {{{"self"}, {"location"}}},
}};

// def useRouter():
Ref use_router(Call& c) noexcept {
    // class Route:
    ClassStatement cls(c, 73, id::Route, id::Route_qualname);
    // The steps stop at the first one that fails, and the methods are added in source order. No
    // local is bound yet, so fail() is given none.
    if (!cls.begin() || !cls.method(route_init_def) || !cls.method(route_push_def) ||
        !cls.method(route_replace_def) || !cls.method(route_to_def))
        return c.fail();
    // The class is built anew at each call of useRouter(), as the source's nested class is. Routes
    // from two calls therefore have different types, and isinstance() against the type of one is
    // false for the other.
    Ref route_cls = cls.finish();
    if (!route_cls) return c.fail(route_cls);

    // route = Route()
    Ref route = c.eval(88, call(route_cls));
    if (!route) return c.fail(route_cls, route);

    // route.location = location
    if (!c.run(89, setattr(route, id::location, global(id::location))))
        return c.fail(route_cls, route);
    // route.location is the object that the global location named at this moment, the same one
    // useLocation() returns while the global is not rebound.
    return route;  // return route
}

// def useSearchParams():
Ref use_search_params(const Lookup& c) noexcept {
    // This returns the holder, not the params inside it. A body that only reads one global takes a
    // Lookup in place of a Call.
    return c.global(96, id::params);  // return params
}

// def useLocation():
Ref use_location(const Lookup& c) noexcept {
    return c.global(101, id::location);  // return location
}

// lambda state: state.currentLocation
Ref select_location(Call& c) noexcept { return c.eval(103, attr(c.arg(0), id::currentLocation)); }

// def update_location(currentLocation):
Ref update_location(Call& c) noexcept {
    // setLocation(currentLocation)
    if (!c.run(105, call(global(id::setLocation), c.arg(0)))) return {};
    return none();
}

// lambda state: state.params
Ref select_params(Call& c) noexcept { return c.eval(107, attr(c.arg(0), id::params)); }

// def update_params(params):
Ref update_params(Call& c) noexcept {
    // In the source the parameter params hides the global of that name, so the argument is passed
    // on here and the global is not read. setParams is looked up at each call.
    if (!c.run(109, call(global(id::setParams), c.arg(0)))) return {};  // setParams(params)
    return none();
}

// The second string of a parameter and .returns are the annotations, kept as text.
constinit FuncDef reducer_def{{
    .qualname = "reducer",
    .line = 41,
    .body = reducer,
    .params = {{{"state", "InitialState | None"}, {"action", "BaseAction"}}},
    .returns = "ReducerResult[InitialState, BaseAction, BaseEvent]",
}};
constinit FuncDef use_router_def{{
    .qualname = "useRouter",
    .line = 71,
    .body = use_router,
    .locals = {"Route", "route"},
}};
constinit FuncDef use_search_params_def{{
    .qualname = "useSearchParams",
    .line = 94,
    .body = use_search_params,
}};
constinit FuncDef use_location_def{{
    .qualname = "useLocation",
    .line = 98,
    .body = use_location,
}};
constinit FuncDef select_location_def{{
    .qualname = "<lambda>",
    .line = 103,
    .body = select_location,
    .params = {{{"state"}}},
}};
// The line is that of the decorator, the same as the lambda's above, because Python counts a
// decorated function as starting at its first decorator.
constinit FuncDef update_location_def{{
    .qualname = "update_location",
    .line = 103,
    .body = update_location,
    .params = {{{"currentLocation"}}},
}};
constinit FuncDef select_params_def{{
    .qualname = "<lambda>",
    .line = 107,
    .body = select_params,
    .params = {{{"state"}}},
}};
constinit FuncDef update_params_def{{
    .qualname = "update_params",
    .line = 107,
    .body = update_params,
    .params = {{{"params"}}},
}};
// In source order: the lambdas are numbered by it.
FuncDef* const functions[] = {
    &reducer_def,         &use_router_def,      &route_init_def,        &route_push_def,
    &route_replace_def,   &route_to_def,        &use_search_params_def, &use_location_def,
    &select_location_def, &update_location_def, &select_params_def,     &update_params_def,
};

// holder, setter = useState(router_store._state.<field>)
bool hold(Scope& s, int line, PyObject* field, PyObject* holder, PyObject* setter) noexcept {
    // These own the two results until the function ends. Nothing is stored unless the unpacking
    // succeeds, so a failed useState() leaves both globals as they were.
    Ref pair[2];
    return unpack(s, line,
                  call(global(id::useState), attr(global(id::router_store), id::_state, field)),
                  pair) &&
           s.run(line, store(holder, pair[0])) && s.run(line, store(setter, pair[1]));
}

// @router_store.autorun(<selector>)
// def <update>(...):
bool subscribe(Scope& s, int line, const FuncDef& selector, const FuncDef& update,
               PyObject* name) noexcept {
    // As with any decorator, the global is bound to what the decorator returns for the update
    // function, which need not be that function. The selector goes to autorun() first, and the
    // result is then called with the update.
    return s.run(
        line,
        store(name, call(call(attr(global(id::router_store), id::autorun), function(selector)),
                         function(update))));
}

// Runs the module's statements in source order and stops at the first failure. The order matters:
// the store needs the reducer, the holders take their first values from the state after both
// dispatches, and the subscriptions come last because the update functions read setLocation and
// setParams as globals whenever they are called.
bool body(Scope& s) noexcept {
    if (!import_module(s, 4, id::uuid)) return false;  // import uuid

    // from typing import Optional, Callable, Dict, Any
    if (!import_from(s, 5, id::typing, {id::Optional, id::Callable, id::Dict, id::Any}))
        return false;

    // from dataclasses import dataclass, field
    if (!import_from(s, 7, id::dataclasses, {id::dataclass, id::field})) return false;

    // from functools import wraps
    if (!import_from(s, 8, id::functools, {id::wraps})) return false;

    // from dataclasses import replace
    if (!import_from(s, 10, id::dataclasses, {id::replace})) return false;

    // from .use_state import useState
    if (!import_from(s, 11, id::use_state, {id::useState}, 1)) return false;

    // from ..immutable import Immutable
    if (!import_from(s, 15, id::immutable, {id::Immutable}, 2)) return false;

    // from wendle.redux import BaseAction, BaseEvent, CompleteReducerResult, FinishAction, ReducerResult
    if (!import_from(s, 17, id::wendle_redux,
                     {id::BaseAction, id::BaseEvent, id::CompleteReducerResult, id::FinishAction,
                      id::ReducerResult}))
        return false;

    // from wendle.redux.main import Store
    if (!import_from(s, 24, id::wendle_redux_main, {id::Store})) return false;

    {  // class InitialState(Immutable):
        // The block ends the statement's object before the next class begins. params gets a field
        // with a factory, since a dataclass refuses a plain dict as a default and the factory
        // makes a new one for each instance.
        ClassStatement cls(s, 27, id::InitialState, id::InitialState);
        if (!cls.begin(global(id::Immutable)) ||
            !cls.annotations(
                {{id::currentLocation, text::optional_str}, {id::params, text::optional_dict}}) ||
            // currentLocation: Optional[str] = ""
            !cls.set(28, id::currentLocation, text::empty) ||
            // params: Optional[dict] = field(default_factory=dict)
            !cls.set(29, id::params, call_kw(global(id::field), kw::default_factory, dict_type)) ||
            !cls.bind_global())
            return false;
    }

    {  // class UpdateCurrentLocationAction(BaseAction):
        // The base is read as a global at this point, so the import of BaseAction has to come
        // first.
        ClassStatement cls(s, 33, id::UpdateCurrentLocationAction, id::UpdateCurrentLocationAction);
        if (!cls.begin(global(id::BaseAction)) ||
            !cls.annotations({{id::currentLocation, text::optional_str}}) ||
            // currentLocation: Optional[str] = ""
            !cls.set(34, id::currentLocation, text::empty) || !cls.bind_global())
            return false;
    }

    {  // class UpdatePushParamsAction(BaseAction):
        // params is annotated but given no value, so unlike currentLocation above it has no
        // default in this class.
        ClassStatement cls(s, 36, id::UpdatePushParamsAction, id::UpdatePushParamsAction);
        if (!cls.begin(global(id::BaseAction)) ||
            !cls.annotations({{id::params, text::optional_dict}}) || !cls.bind_global())
            return false;
    }

    // def reducer(state: InitialState | None,
    //             action: BaseAction) -> ReducerResult[InitialState, BaseAction, BaseEvent]:
    if (!define(s, reducer_def, id::reducer)) return false;

    // router_store = Store(reducer)
    if (!s.run(64, store(id::router_store, call(global(id::Store), global(id::reducer)))))
        return false;

    // router_store.dispatch(UpdateCurrentLocationAction(currentLocation=""))
    if (!s.run(65, call_method(global(id::router_store), id::dispatch,
                               call_kw(global(id::UpdateCurrentLocationAction), kw::currentLocation,
                                       text::empty))))
        return false;

    // router_store.dispatch(UpdatePushParamsAction(params={}))
    if (!s.run(66,
               call_method(global(id::router_store), id::dispatch,
                           call_kw(global(id::UpdatePushParamsAction), kw::params, new_dict()))))
        return false;

    // location, setLocation = useState(router_store._state.currentLocation)
    if (!hold(s, 68, id::currentLocation, id::location, id::setLocation)) return false;
    // params, setParams = useState(router_store._state.params)
    if (!hold(s, 69, id::params, id::params, id::setParams)) return false;

    // The three hooks look their globals up when they are called, so a later rebinding of location
    // or params is seen by them.
    if (!define(s, use_router_def, id::useRouter)) return false;  // def useRouter():
    if (!define(s, use_search_params_def, id::useSearchParams))
        return false;                                                 // def useSearchParams():
    if (!define(s, use_location_def, id::useLocation)) return false;  // def useLocation():

    // @router_store.autorun(lambda state: state.currentLocation)
    // def update_location(currentLocation):
    if (!subscribe(s, 103, select_location_def, update_location_def, id::update_location))
        return false;
    // @router_store.autorun(lambda state: state.params)
    // def update_params(params):
    return subscribe(s, 107, select_params_def, update_params_def, id::update_params);
}

// The path is what tracebacks show as the file name; each doubled backslash is a single one in the
// string. A new function has to be entered in the functions table, at its place in source order.
constexpr ModuleInfo wayline{
    .name = "wayline",
    .dotted = "wendle.hooks.wayline",
    .source_path = "wendle\\hooks\\wayline.py",
    .first_line = 4,
    .constants = &k,
    .functions = functions,
    .body = body,
};

}  // namespace

// The import system finds the entry point by this name, PyInit_ followed by the last part of the
// dotted name, so it has to change together with the module's name.
PyMODINIT_FUNC PyInit_wayline() { return ModuleDefinition<wayline>::init(); }
