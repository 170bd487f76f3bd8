"""What each module body binds, in the order it binds it."""

WAYLINE_NAMES = [
    "uuid", "Optional", "Callable", "Dict", "Any", "dataclass", "field", "wraps", "replace",
    "useState", "Immutable", "BaseAction", "BaseEvent", "CompleteReducerResult",
    "FinishAction", "ReducerResult", "Store", "InitialState", "UpdateCurrentLocationAction",
    "UpdatePushParamsAction", "reducer", "router_store", "location", "setLocation", "params",
    "setParams", "useRouter", "useSearchParams", "useLocation", "update_location",
    "update_params",
]

FILLGAUGE_NAMES = [
    "QWidget", "QApplication", "QTimer", "QPainter", "QColor", "sys", "random", "useTheme",
    "COLORS", "alpha", "FillGauge",
]
