// wendle.material.progress.fillgauge: the determinate progress bar FillGauge, the colour
// function alpha() and the colour names COLORS. Each block below is one source statement,
// with the line it is reported at.
#include "frame/frame.hpp"

namespace {

using namespace frame;

constinit Constants k;

namespace id {
Name PySide6_QtWidgets{k, "PySide6.QtWidgets"}, PySide6_QtCore{k, "PySide6.QtCore"},
    PySide6_QtGui{k, "PySide6.QtGui"}, wendle_material_styles{k, "wendle.material.styles"};
Name QWidget{k, "QWidget"}, QApplication{k, "QApplication"}, QTimer{k, "QTimer"},
    QPainter{k, "QPainter"}, QColor{k, "QColor"}, sys{k, "sys"}, random{k, "random"},
    useTheme{k, "useTheme"}, COLORS{k, "COLORS"}, alpha{k, "alpha"}, FillGauge{k, "FillGauge"};
Name default_{k, "default"}, primary{k, "primary"}, secondary{k, "secondary"}, info{k, "info"},
    success{k, "success"}, warning{k, "warning"}, error{k, "error"};
Name setAlphaF{k, "setAlphaF"}, init{k, "__init__"}, setMinimumHeight{k, "setMinimumHeight"},
    setMinimumWidth{k, "setMinimumWidth"}, progress{k, "progress"}, theme{k, "theme"},
    palette{k, "palette"}, text{k, "text"}, main{k, "main"}, value_color{k, "value_color"},
    bg_color{k, "bg_color"}, progress_timer{k, "progress_timer"}, render_timer{k, "render_timer"},
    timeout{k, "timeout"}, connect{k, "connect"}, start{k, "start"},
    update_progress{k, "update_progress"}, update{k, "update"}, uniform{k, "uniform"},
    width{k, "width"}, height{k, "height"}, setRenderHint{k, "setRenderHint"},
    Antialiasing{k, "Antialiasing"}, fillRect{k, "fillRect"};
}  // namespace id

namespace num {
Int zero{k, 0}, five{k, 5}, ten{k, 10}, sixteen{k, 16}, hundred{k, 100}, three_hundred{k, 300},
    five_hundred{k, 500};
Float track_alpha{k, 0.16};
}  // namespace num

// def alpha(color: QColor, alpha: float) -> QColor:
Ref alpha(Call& c) noexcept {
    // c = QColor(color)
    Ref col = c.eval(14, call(global(id::QColor), c.arg(0)));
    if (!col) return c.fail(col);

    // c.setAlphaF(alpha)
    if (!c.run(15, call_method(col, id::setAlphaF, new_float(c.number(1))))) return c.fail(col);

    return col;  // return c
}

// def __init__(self, key: str = None, color: str = "default", value: float = 0.0):
Ref fillgauge_init(Call& c) noexcept {
    PyObject* self = c.arg(0);
    PyObject* color = c.arg(2);

    // super().__init__()
    if (!c.run(25, call_method(zero_arg_super(c), id::init))) return {};

    // self.setMinimumHeight(5)
    if (!c.run(26, call_method(self, id::setMinimumHeight, num::five))) return {};

    // self.setMinimumWidth(300)
    if (!c.run(27, call_method(self, id::setMinimumWidth, num::three_hundred))) return {};

    // self.progress = value
    if (!c.run(30, setattr(self, id::progress, new_float(c.number(3))))) return {};

    // self.theme = useTheme()
    if (!c.run(33, setattr(self, id::theme, call(global(id::useTheme))))) return {};

    // if color == "default":
    const int is_default = c.test(35, equals(color, id::default_));
    if (is_default < 0) return {};
    if (is_default) {
        // self.value_color = self.theme.palette.text.secondary
        if (!c.run(36, setattr(self, id::value_color,
                               attr(self, id::theme, id::palette, id::text, id::secondary))))
            return {};
    } else {
        // elif color in COLORS:
        const int known = c.test(37, contains(color, global(id::COLORS)));
        if (known < 0) return {};
        // self.value_color = getattr(self.theme.palette, color).main
        if (known && !c.run(38, setattr(self, id::value_color,
                                        attr(self, id::theme, id::palette, color, id::main))))
            return {};
    }

    // self.bg_color = alpha(self.value_color, 0.16)
    if (!c.run(40, setattr(self, id::bg_color,
                           call(global(id::alpha), attr(self, id::value_color), num::track_alpha))))
        return {};

    // self.progress_timer = QTimer()
    if (!c.run(44, setattr(self, id::progress_timer, call(global(id::QTimer))))) return {};

    // self.progress_timer.timeout.connect(self.update_progress)
    if (!c.run(45, call(attr(self, id::progress_timer, id::timeout, id::connect),
                        attr(self, id::update_progress))))
        return {};

    // self.progress_timer.start(500)
    if (!c.run(46, call_method(attr(self, id::progress_timer), id::start, num::five_hundred)))
        return {};

    // self.render_timer = QTimer()
    if (!c.run(49, setattr(self, id::render_timer, call(global(id::QTimer))))) return {};

    // self.render_timer.timeout.connect(self.update)
    if (!c.run(50, call(attr(self, id::render_timer, id::timeout, id::connect),
                        attr(self, id::update))))
        return {};

    // self.render_timer.start(16)
    if (!c.run(51, call_method(attr(self, id::render_timer), id::start, num::sixteen))) return {};

    return none();
}

// def update_progress(self):
Ref update_progress(Call& c) noexcept {
    PyObject* self = c.arg(0);

    // diff = random.uniform(0, 10)
    Ref diff = c.eval(55, call(attr(global(id::random), id::uniform), num::zero, num::ten));
    if (!diff) return c.fail(diff);

    // if self.progress + diff > 100:
    const int over = c.test(56, greater(add(attr(self, id::progress), diff), num::hundred));
    if (over < 0) return c.fail(diff);
    if (over) {
        // self.progress = 0
        if (!c.run(57, setattr(self, id::progress, num::zero))) return c.fail(diff);
    } else {
        // self.progress += diff
        if (!c.run(59, setattr(self, id::progress, inplace_add(attr(self, id::progress), diff))))
            return c.fail(diff);
    }
    return none();
}

// def paintEvent(self, event):
Ref paint_event(Call& c) noexcept {
    PyObject* self = c.arg(0);

    // w = self.width()
    Ref w = c.eval(62, call_method(self, id::width));
    if (!w) return c.fail(w);

    // h = self.height()
    Ref h = c.eval(63, call_method(self, id::height));
    if (!h) return c.fail(w, h);

    // painter = QPainter(self)
    Ref painter = c.eval(64, call(global(id::QPainter), self));
    if (!painter) return c.fail(w, h);
    // A failure from here on leaves the painter out of its traceback entry: dropping it is
    // what ends painting, which must not wait until the exception goes.
    const Ref left_out{};

    // painter.setRenderHint(QPainter.Antialiasing)
    if (!c.run(65, call_method(painter, id::setRenderHint,
                               attr(global(id::QPainter), id::Antialiasing))))
        return c.fail(w, h, left_out);

    // painter.fillRect(0, 0, w, h, self.bg_color)
    if (!c.run(68, call_method(painter, id::fillRect, num::zero, num::zero, w, h,
                               attr(self, id::bg_color))))
        return c.fail(w, h, left_out);

    // value_width = w * (self.progress / 100)
    Ref value_width = c.eval(71, multiply(w, true_divide(attr(self, id::progress), num::hundred)));
    if (!value_width) return c.fail(w, h, left_out, value_width);

    // painter.fillRect(0, 0, value_width, h, self.value_color)
    if (!c.run(72, call_method(painter, id::fillRect, num::zero, num::zero, value_width, h,
                               attr(self, id::value_color))))
        return c.fail(w, h, left_out, value_width);

    return none();
}

constinit FuncDef alpha_def{{
    .qualname = "alpha",
    .line = 12,
    .body = alpha,
    .params = {{{"color", "QColor"}, {"alpha", "float"}}},
    .locals = {"c"},
    .returns = "QColor",
    .doc = "Trả về QColor với alpha (0..1).",
}};
constinit FuncDef init_def{{
    .qualname = "FillGauge.__init__",
    .line = 19,
    .body = fillgauge_init,
    .params = {{{"self"},
                {"key", "str", none_default(), 20},
                {"color", "str", str_default("default"), 21},
                {"value", "float", float_default(0.0), 23}}},
    .uses_super = true,
}};
constinit FuncDef update_progress_def{{
    .qualname = "FillGauge.update_progress",
    .line = 53,
    .body = update_progress,
    .params = {{{"self"}}},
    .locals = {"diff"},
}};
constinit FuncDef paint_event_def{{
    .qualname = "FillGauge.paintEvent",
    .line = 61,
    .body = paint_event,
    .params = {{{"self"}, {"event"}}},
    .locals = {"w", "h", "painter", "value_width"},
}};
// In source order.
FuncDef* const functions[] = {&alpha_def, &init_def, &update_progress_def, &paint_event_def};

bool body(Scope& s) noexcept {
    // from PySide6.QtWidgets import QWidget, QApplication
    if (!import_from(s, 1, id::PySide6_QtWidgets, {id::QWidget, id::QApplication})) return false;

    // from PySide6.QtCore import QTimer
    if (!import_from(s, 2, id::PySide6_QtCore, {id::QTimer})) return false;

    // from PySide6.QtGui import QPainter, QColor
    if (!import_from(s, 3, id::PySide6_QtGui, {id::QPainter, id::QColor})) return false;

    if (!import_module(s, 4, id::sys)) return false;     // import sys
    if (!import_module(s, 5, id::random)) return false;  // import random

    // from wendle.material.styles import useTheme
    if (!import_from(s, 8, id::wendle_material_styles, {id::useTheme})) return false;

    // COLORS = ["default", "primary", "secondary", "info", "success", "warning", "error"]
    if (!s.run(10, store(id::COLORS, list(id::default_, id::primary, id::secondary, id::info,
                                          id::success, id::warning, id::error))))
        return false;

    // def alpha(color: QColor, alpha: float) -> QColor:
    if (!define(s, alpha_def, id::alpha)) return false;

    // Reported as one statement, its defs included.
    // class FillGauge(QWidget):
    ClassStatement cls(s, 18, id::FillGauge, id::FillGauge, ClassStatement::Defs::AtClassLine);
    return cls.begin(global(id::QWidget)) && cls.method(init_def) &&
           cls.method(update_progress_def) && cls.method(paint_event_def) && cls.bind_global();
}

constexpr ModuleInfo fillgauge{
    .name = "fillgauge",
    .dotted = "wendle.material.progress.fillgauge",
    .source_path = "wendle\\material\\progress\\fillgauge.py",
    .first_line = 1,
    .constants = &k,
    .functions = functions,
    .body = body,
};

}  // namespace

PyMODINIT_FUNC PyInit_fillgauge() { return ModuleDefinition<fillgauge>::init(); }
