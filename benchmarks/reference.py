"""Plain-Python baselines for the benchmarks.

Each function here does the same work as its native counterpart, written as
ordinary Python. The names they use at run time (the state and action classes,
``replace``, the value holders, the Qt classes, ``random``, ``useTheme``...) are
taken from the native modules themselves, so a benchmark pair differs only in
the function layer: compiled code against bytecode.
"""

from wendle.hooks.wayline import (
    InitialState,
    UpdateCurrentLocationAction,
    UpdatePushParamsAction,
    location,
    params,
    replace,
    router_store,
)
from wendle.material.progress.fillgauge import (
    COLORS,
    QColor,
    QPainter,
    QTimer,
    QWidget,
    random,
    useTheme,
)

__all__ = [
    "FillGaugeRef",
    "alpha",
    "reducer",
    "useLocation",
    "useRouter",
    "useSearchParams",
]


# --- routing ---------------------------------------------------------------


def reducer(state, action):
    if state is None:
        return InitialState()
    if isinstance(action, UpdateCurrentLocationAction):
        return replace(state, currentLocation=action.currentLocation)
    if isinstance(action, UpdatePushParamsAction):
        return replace(state, params=action.params)
    return state


def useRouter():
    class Route:
        def __init__(self):
            self.location = None

        def push(self, location):
            params = location.split("?")[1]
            params_list = params.split("&&")
            params_dict = {}
            for param in params_list:
                params_dict.update({param.split("=")[0]: param.split("=")[1]})
            router_store.dispatch(UpdatePushParamsAction(params=params_dict))

        def replace(self, location):
            router_store.dispatch(
                UpdateCurrentLocationAction(currentLocation=f"replace//:{location}")
            )

        def to(self, location):
            router_store.dispatch(UpdateCurrentLocationAction(currentLocation=location))

    route = Route()
    route.location = location
    return route


def useSearchParams():
    return params


def useLocation():
    return location


# --- progress bar ----------------------------------------------------------


def alpha(color, alpha):
    """Return a QColor copy of ``color`` with the given alpha (0..1)."""
    c = QColor(color)
    c.setAlphaF(alpha)
    return c


class FillGaugeRef(QWidget):
    def __init__(self, key=None, color="default", value=0.0):
        super().__init__()
        self.setMinimumHeight(5)
        self.setMinimumWidth(300)

        self.progress = float(value)

        self.theme = useTheme()

        if color == "default":
            self.value_color = self.theme.palette.text.secondary
        elif color in COLORS:
            self.value_color = getattr(self.theme.palette, color).main

        self.bg_color = alpha(self.value_color, 0.16)

        self.progress_timer = QTimer()
        self.progress_timer.timeout.connect(self.update_progress)
        self.progress_timer.start(500)

        self.render_timer = QTimer()
        self.render_timer.timeout.connect(self.update)
        self.render_timer.start(16)

    def update_progress(self):
        diff = random.uniform(0, 10)
        if self.progress + diff > 100:
            self.progress = 0
        else:
            self.progress += diff

    def paintEvent(self, event):
        w = self.width()
        h = self.height()
        painter = QPainter(self)
        painter.setRenderHint(QPainter.Antialiasing)

        painter.fillRect(0, 0, w, h, self.bg_color)

        value_width = w * (self.progress / 100)
        painter.fillRect(0, 0, value_width, h, self.value_color)
