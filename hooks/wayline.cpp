// wendle.hooks.wayline: client-side routing. One router state per process in a store, changed
// by actions through the reducer; useRouter() navigates, useLocation() and useSearchParams()
// hand out the value holders that the store's subscriptions keep up to date. Each block below
// is one source statement, with the line it is reported at.
#include "frame/frame.hpp"

namespace {

using namespace frame;

constinit Constants k;

namespace id {
Name uuid{k, "uuid"}, typing{k, "typing"}, dataclasses{k, "dataclasses"},
    functools{k, "functools"}, use_state{k, "use_state"}, immutable{k, "immutable"},
    wendle_redux{k, "wendle.redux"}, wendle_redux_main{k, "wendle.redux.main"};
Name Optional{k, "Optional"}, Callable{k, "Callable"}, Dict{k, "Dict"}, Any{k, "Any"},
    dataclass{k, "dataclass"}, field{k, "field"}, wraps{k, "wraps"}, replace{k, "replace"},
    useState{k, "useState"}, Immutable{k, "Immutable"}, BaseAction{k, "BaseAction"},
    BaseEvent{k, "BaseEvent"}, CompleteReducerResult{k, "CompleteReducerResult"},
    FinishAction{k, "FinishAction"}, ReducerResult{k, "ReducerResult"}, Store{k, "Store"};
Name InitialState{k, "InitialState"}, UpdateCurrentLocationAction{k, "UpdateCurrentLocationAction"},
    UpdatePushParamsAction{k, "UpdatePushParamsAction"}, reducer{k, "reducer"},
    router_store{k, "router_store"}, location{k, "location"}, setLocation{k, "setLocation"},
    params{k, "params"}, setParams{k, "setParams"}, useRouter{k, "useRouter"},
    useSearchParams{k, "useSearchParams"}, useLocation{k, "useLocation"},
    update_location{k, "update_location"}, update_params{k, "update_params"};
Name currentLocation{k, "currentLocation"}, state{k, "state"}, action{k, "action"},
    return_{k, "return"}, dispatch{k, "dispatch"}, _state{k, "_state"}, autorun{k, "autorun"},
    Route{k, "Route"}, Route_qualname{k, "useRouter.<locals>.Route"};
}  // namespace id

namespace text {
Name empty{k, ""}, optional_str{k, "Optional[str]"}, optional_dict{k, "Optional[dict]"},
    state_or_none{k, "InitialState | None"}, reducer_result{k, "ReducerResult[InitialState, BaseAction, BaseEvent]"},
    question{k, "?"}, pair_separator{k, "&&"}, equals{k, "="}, replace_prefix{k, "replace//:"};
}  // namespace text

namespace kw {
KwNames default_factory{k, "default_factory"}, currentLocation{k, "currentLocation"},
    params{k, "params"};
}  // namespace kw

PyObject* const dict_type = reinterpret_cast<PyObject*>(&PyDict_Type);

// def reducer(state: InitialState | None, action: BaseAction) -> ReducerResult[...]:
Ref reducer(Call& c) noexcept {
    PyObject* state = c.arg(0);
    PyObject* action = c.arg(1);

    if (state == Py_None) {
        c.at(46);  // return InitialState()
        return call(c.global(id::InitialState));
    }

    c.at(49);  // if isinstance(action, UpdateCurrentLocationAction):
    int is_location = isinstance(action, c.global(id::UpdateCurrentLocationAction));
    if (is_location < 0) return {};
    if (is_location) {
        c.at(50);  // return replace(state,
        Ref replace_fn = c.global(id::replace);
        if (!replace_fn) return {};
        c.at(52);  //     currentLocation=action.currentLocation)
        Ref value = getattr(action, id::currentLocation);
        if (!value) return {};
        c.at(50);
        return call_kw(replace_fn, kw::currentLocation, state, value);
    }

    c.at(55);  // if isinstance(action, UpdatePushParamsAction):
    int is_params = isinstance(action, c.global(id::UpdatePushParamsAction));
    if (is_params < 0) return {};
    if (is_params) {
        c.at(56);  // return replace(state,
        Ref replace_fn = c.global(id::replace);
        if (!replace_fn) return {};
        c.at(58);  //     params=action.params)
        Ref value = getattr(action, id::params);
        if (!value) return {};
        c.at(56);
        return call_kw(replace_fn, kw::params, state, value);
    }

    return Ref::borrow(state);  // return state
}

// class Route:  def __init__(self):
Ref route_init(Call& c) noexcept {
    c.at(75);  // self.location = None
    if (!setattr(c.arg(0), id::location, none())) return {};
    return none();
}

// def push(self, location):
Ref route_push(Call& c) noexcept {
    c.at(78);  // params = location.split("?")[1]
    Ref params = split_item(Ref::borrow(c.arg(1)), text::question, 1);
    if (!params) return {};

    c.at(79);  // params_list = params.split("&&")
    Ref params_list = split(params, text::pair_separator);
    if (!params_list) return {};

    c.at(80);  // params_dict = {}
    Ref params_dict = new_dict();
    if (!params_dict) return {};

    c.at(81);  // for param in params_list:
    Iteration pairs(params_list);
    if (!pairs) return {};
    for (Ref param; pairs.next(param); c.at(81)) {
        c.at(82);  // params_dict.update({param.split("=")[0]: param.split("=")[1]})
        Ref key = split_item(param, text::equals, 0);
        if (!key) return {};
        Ref value = split_item(param, text::equals, 1);
        if (!value || PyDict_SetItem(params_dict.get(), key.get(), value.get()) < 0) return {};
    }
    if (PyErr_Occurred()) return {};

    c.at(83);  // router_store.dispatch(UpdatePushParamsAction(params=params_dict))
    Ref dispatch = getattr(c.global(id::router_store), id::dispatch);
    if (!dispatch) return {};
    Ref action_cls = c.global(id::UpdatePushParamsAction);
    if (!action_cls) return {};
    if (!call(dispatch, call_kw(action_cls, kw::params, params_dict))) return {};
    return none();
}

// def replace(self, location):
Ref route_replace(Call& c) noexcept {
    c.at(85);  // router_store.dispatch(UpdateCurrentLocationAction(currentLocation=f"replace//:{location}"))
    Ref dispatch = getattr(c.global(id::router_store), id::dispatch);
    if (!dispatch) return {};
    Ref action_cls = c.global(id::UpdateCurrentLocationAction);
    if (!action_cls) return {};
    Ref text = format_after(text::replace_prefix, c.arg(1));
    if (!call(dispatch, call_kw(action_cls, kw::currentLocation, text))) return {};
    return none();
}

// def to(self, location):
Ref route_to(Call& c) noexcept {
    c.at(87);  // router_store.dispatch(UpdateCurrentLocationAction(currentLocation=location))
    Ref dispatch = getattr(c.global(id::router_store), id::dispatch);
    if (!dispatch) return {};
    Ref action_cls = c.global(id::UpdateCurrentLocationAction);
    if (!action_cls) return {};
    if (!call(dispatch, call_kw(action_cls, kw::currentLocation, c.arg(1)))) return {};
    return none();
}

FuncDef route_init_def{
    .name = "__init__", .qualname = "useRouter.<locals>.Route.__init__",
    .place = "useRouter.Route.__init__", .line = 74, .impl = route_init,
    .params = {{"self"}},
};
FuncDef route_push_def{
    .name = "push", .qualname = "useRouter.<locals>.Route.push",
    .place = "useRouter.Route.push", .line = 76, .impl = route_push,
    .params = {{"self"}, {"location"}},
    .locals = {"params", "params_list", "params_dict", "param"},
};
FuncDef route_replace_def{
    .name = "replace", .qualname = "useRouter.<locals>.Route.replace",
    .place = "useRouter.Route.replace", .line = 84, .impl = route_replace,
    .params = {{"self"}, {"location"}},
};
FuncDef route_to_def{
    .name = "to", .qualname = "useRouter.<locals>.Route.to",
    .place = "useRouter.Route.to", .line = 86, .impl = route_to,
    .params = {{"self"}, {"location"}},
};

// def useRouter():
Ref use_router(Call& c) noexcept {
    c.at(73);  // class Route:
    ClassBuilder cls;
    if (!cls.begin(c, id::Route, id::Route_qualname, tuple())) return {};
    c.at(74);
    if (!cls.method(route_init_def)) return {};
    c.at(76);
    if (!cls.method(route_push_def)) return {};
    c.at(84);
    if (!cls.method(route_replace_def)) return {};
    c.at(86);
    if (!cls.method(route_to_def)) return {};
    c.at(73);
    Ref route_cls = cls.finish();
    if (!route_cls) return {};

    c.at(88);  // route = Route()
    Ref route = call(route_cls);
    if (!route) return {};

    c.at(89);  // route.location = location
    if (!setattr(route, id::location, c.global(id::location))) return {};
    return route;  // return route
}

// def useSearchParams():
Ref use_search_params(Call& c) noexcept {
    c.at(96);  // return params
    return c.global(id::params);
}

// def useLocation():
Ref use_location(Call& c) noexcept {
    c.at(101);  // return location
    return c.global(id::location);
}

// lambda state: state.currentLocation
Ref select_location(Call& c) noexcept {
    c.at(103);
    return getattr(c.arg(0), id::currentLocation);
}

// def update_location(currentLocation):
Ref update_location(Call& c) noexcept {
    c.at(105);  // setLocation(currentLocation)
    if (!call(c.global(id::setLocation), c.arg(0))) return {};
    return none();
}

// lambda state: state.params
Ref select_params(Call& c) noexcept {
    c.at(107);
    return getattr(c.arg(0), id::params);
}

// def update_params(params):
Ref update_params(Call& c) noexcept {
    c.at(109);  // setParams(params)
    if (!call(c.global(id::setParams), c.arg(0))) return {};
    return none();
}

FuncDef reducer_def{
    .name = "reducer", .qualname = "reducer", .place = "reducer", .line = 41, .impl = reducer,
    .params = {{"state"}, {"action"}},
};
FuncDef use_router_def{
    .name = "useRouter", .qualname = "useRouter", .place = "useRouter", .line = 71,
    .impl = use_router,
    .locals = {"Route", "route"},
};
FuncDef use_search_params_def{
    .name = "useSearchParams", .qualname = "useSearchParams", .place = "useSearchParams",
    .line = 94, .impl = use_search_params,
    .leaf = true,
};
FuncDef use_location_def{
    .name = "useLocation", .qualname = "useLocation", .place = "useLocation", .line = 98,
    .impl = use_location,
    .leaf = true,
};
FuncDef select_location_def{
    .name = "lambda", .qualname = "<lambda>", .place = "lambda", .line = 103,
    .impl = select_location,
    .params = {{"state"}},
    .has_code = false,
};
FuncDef update_location_def{
    .name = "update_location", .qualname = "update_location", .place = "update_location",
    .line = 103, .impl = update_location,
    .params = {{"currentLocation"}},
};
FuncDef select_params_def{
    .name = "lambda1", .qualname = "<lambda>", .place = "lambda1", .line = 107,
    .impl = select_params,
    .params = {{"state"}},
    .has_code = false,
};
FuncDef update_params_def{
    .name = "update_params", .qualname = "update_params", .place = "update_params",
    .line = 107, .impl = update_params,
    .params = {{"params"}},
};
FuncDef* const functions[] = {
    &reducer_def,         &use_router_def,      &route_init_def,        &route_push_def,
    &route_replace_def,   &route_to_def,        &use_search_params_def, &use_location_def,
    &select_location_def, &update_location_def, &select_params_def,     &update_params_def,
    nullptr,
};

// A record or action class: bases looked up, then the namespace in source order.
bool class_with_fields(Scope& s, PyObject* name, const Name& base, int line,
                       std::initializer_list<std::pair<PyObject*, PyObject*>> annotations,
                       auto&& fill) noexcept {
    s.at(line);
    ClassBuilder cls;
    if (!cls.begin(s, name, name, tuple(s.global(base))) || !cls.annotations(annotations) ||
        !fill(cls))
        return false;
    s.at(line);
    return s.store(name, cls.finish());
}

// holder, setter = useState(router_store._state.<field>)
bool hold(Scope& s, int line, PyObject* field, PyObject* holder, PyObject* setter) noexcept {
    s.at(line);
    Ref use_state = s.global(id::useState);
    if (!use_state) return false;
    Ref initial = getattr(getattr(s.global(id::router_store), id::_state), field);
    Ref pair[2];
    return unpack(call(use_state, initial), pair, 2) && s.store(holder, pair[0]) &&
           s.store(setter, pair[1]);
}

// @router_store.autorun(<selector>)  def <update>(...)
bool subscribe(Scope& s, int line, FuncDef& selector, FuncDef& update, PyObject* name) noexcept {
    s.at(line);
    Ref autorun = getattr(s.global(id::router_store), id::autorun);
    if (!autorun) return false;
    Ref decorator = call(autorun, make_function(selector, s));
    if (!decorator) return false;
    return s.store(name, call(decorator, make_function(update, s)));
}

bool body(Scope& s) noexcept {
    s.at(4);  // import uuid
    if (!import_module(s, id::uuid)) return false;

    s.at(5);  // from typing import Optional, Callable, Dict, Any
    if (!import_from(s, id::typing, {id::Optional, id::Callable, id::Dict, id::Any}, 0))
        return false;

    s.at(7);  // from dataclasses import dataclass, field
    if (!import_from(s, id::dataclasses, {id::dataclass, id::field}, 0)) return false;

    s.at(8);  // from functools import wraps
    if (!import_from(s, id::functools, {id::wraps}, 0)) return false;

    s.at(10);  // from dataclasses import replace
    if (!import_from(s, id::dataclasses, {id::replace}, 0)) return false;

    s.at(11);  // from .use_state import useState
    if (!import_from(s, id::use_state, {id::useState}, 1)) return false;

    s.at(15);  // from ..immutable import Immutable
    if (!import_from(s, id::immutable, {id::Immutable}, 2)) return false;

    s.at(17);  // from wendle.redux import BaseAction, BaseEvent, ...
    if (!import_from(s, id::wendle_redux,
                     {id::BaseAction, id::BaseEvent, id::CompleteReducerResult, id::FinishAction,
                      id::ReducerResult},
                     0))
        return false;

    s.at(24);  // from wendle.redux.main import Store
    if (!import_from(s, id::wendle_redux_main, {id::Store}, 0)) return false;

    // class InitialState(Immutable):
    if (!class_with_fields(s, id::InitialState, id::Immutable, 27,
                           {{id::currentLocation, text::optional_str},
                            {id::params, text::optional_dict}},
                           [&](ClassBuilder& cls) {
                               s.at(28);  // currentLocation: Optional[str] = ""
                               if (!cls.set(id::currentLocation, Ref::borrow(text::empty)))
                                   return false;
                               s.at(29);  // params: Optional[dict] = field(default_factory=dict)
                               return cls.set(id::params, call_kw(s.global(id::field),
                                                                  kw::default_factory, dict_type));
                           }))
        return false;

    // class UpdateCurrentLocationAction(BaseAction):
    if (!class_with_fields(s, id::UpdateCurrentLocationAction, id::BaseAction, 33,
                           {{id::currentLocation, text::optional_str}}, [&](ClassBuilder& cls) {
                               s.at(34);  // currentLocation: Optional[str] = ""
                               return cls.set(id::currentLocation, Ref::borrow(text::empty));
                           }))
        return false;

    // class UpdatePushParamsAction(BaseAction):
    if (!class_with_fields(s, id::UpdatePushParamsAction, id::BaseAction, 36,
                           {{id::params, text::optional_dict}},
                           [](ClassBuilder&) { return true; }))
        return false;

    s.at(41);  // def reducer(state: InitialState | None, action: BaseAction) -> ...:
    Ref reducer_fn = make_function(reducer_def, s);
    if (!set_annotations(reducer_fn, {{id::state, text::state_or_none},
                                      {id::action, id::BaseAction},
                                      {id::return_, text::reducer_result}}) ||
        !s.store(id::reducer, reducer_fn))
        return false;

    s.at(64);  // router_store = Store(reducer)
    if (!s.store(id::router_store, call(s.global(id::Store), s.global(id::reducer))))
        return false;

    s.at(65);  // router_store.dispatch(UpdateCurrentLocationAction(currentLocation=""))
    Ref dispatch = getattr(s.global(id::router_store), id::dispatch);
    if (!dispatch) return false;
    Ref action_cls = s.global(id::UpdateCurrentLocationAction);
    if (!action_cls) return false;
    if (!call(dispatch, call_kw(action_cls, kw::currentLocation, text::empty))) return false;

    s.at(66);  // router_store.dispatch(UpdatePushParamsAction(params={}))
    dispatch = getattr(s.global(id::router_store), id::dispatch);
    if (!dispatch) return false;
    action_cls = s.global(id::UpdatePushParamsAction);
    if (!action_cls) return false;
    if (!call(dispatch, call_kw(action_cls, kw::params, new_dict()))) return false;

    // location, setLocation = useState(router_store._state.currentLocation)
    if (!hold(s, 68, id::currentLocation, id::location, id::setLocation)) return false;
    // params, setParams = useState(router_store._state.params)
    if (!hold(s, 69, id::params, id::params, id::setParams)) return false;

    s.at(71);  // def useRouter():
    if (!s.store(id::useRouter, make_function(use_router_def, s))) return false;
    s.at(94);  // def useSearchParams():
    if (!s.store(id::useSearchParams, make_function(use_search_params_def, s))) return false;
    s.at(98);  // def useLocation():
    if (!s.store(id::useLocation, make_function(use_location_def, s))) return false;

    // @router_store.autorun(lambda state: state.currentLocation)  def update_location(...)
    if (!subscribe(s, 103, select_location_def, update_location_def, id::update_location))
        return false;
    // @router_store.autorun(lambda state: state.params)  def update_params(...)
    return subscribe(s, 107, select_params_def, update_params_def, id::update_params);
}

Module wayline_module{{
    .name = "wayline",
    .dotted = "wendle.hooks.wayline",
    .source_path = "wendle\\hooks\\wayline.py",
    .first_line = 4,
    .keeps_super = false,
    .constants = &k,
    .functions = functions,
    .body = body,
}};

}  // namespace

PyMODINIT_FUNC PyInit_wayline() { return wayline_module.init_def(); }
