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
Name color{k, "color"}, key{k, "key"}, value{k, "value"}, str{k, "str"}, float_{k, "float"},
    return_{k, "return"};
Name setAlphaF{k, "setAlphaF"}, init{k, "__init__"}, setMinimumHeight{k, "setMinimumHeight"},
    setMinimumWidth{k, "setMinimumWidth"}, progress{k, "progress"}, theme{k, "theme"},
    palette{k, "palette"}, text{k, "text"}, main{k, "main"}, value_color{k, "value_color"},
    bg_color{k, "bg_color"}, progress_timer{k, "progress_timer"},
    render_timer{k, "render_timer"}, timeout{k, "timeout"}, connect{k, "connect"},
    start{k, "start"}, update_progress{k, "update_progress"}, update{k, "update"},
    uniform{k, "uniform"}, width{k, "width"}, height{k, "height"},
    setRenderHint{k, "setRenderHint"}, Antialiasing{k, "Antialiasing"}, fillRect{k, "fillRect"};
}  // namespace id

namespace num {
Int zero{k, 0}, five{k, 5}, ten{k, 10}, sixteen{k, 16}, hundred{k, 100}, three_hundred{k, 300},
    five_hundred{k, 500};
Float track_alpha{k, 0.16};
}  // namespace num

// def alpha(color: QColor, alpha: float) -> QColor:
Ref alpha(Call& c) noexcept {
    c.at(14);  // c = QColor(color)
    Ref col = call(c.global(id::QColor), c.arg(0));
    if (!col) return {};

    c.at(15);  // c.setAlphaF(alpha)
    if (!call_method(col, id::setAlphaF, new_float(c.number(1)))) return {};

    c.at(16);  // return c
    return col;
}

// def __init__(self, key: str = None, color: str = "default", value: float = 0.0):
Ref fillgauge_init(Call& c) noexcept {
    PyObject* self = c.arg(0);
    PyObject* color = c.arg(2);

    c.at(25);  // super().__init__()
    if (!call_method(zero_arg_super(c), id::init)) return {};

    c.at(26);  // self.setMinimumHeight(5)
    if (!call_method(self, id::setMinimumHeight, num::five)) return {};

    c.at(27);  // self.setMinimumWidth(300)
    if (!call_method(self, id::setMinimumWidth, num::three_hundred)) return {};

    c.at(30);  // self.progress = value
    if (!setattr(self, id::progress, new_float(c.number(3)))) return {};

    c.at(33);  // self.theme = useTheme()
    if (!setattr(self, id::theme, call(c.global(id::useTheme)))) return {};

    c.at(35);  // if color == "default":
    if (PyUnicode_Compare(color, id::default_) == 0) {
        c.at(36);  // self.value_color = self.theme.palette.text.secondary
        Ref palette = getattr(getattr(self, id::theme), id::palette);
        if (!setattr(self, id::value_color, getattr(getattr(palette, id::text), id::secondary)))
            return {};
    } else {
        c.at(37);  // elif color in COLORS:
        int known = contains(c.global(id::COLORS), color);
        if (known < 0) return {};
        if (known) {
            c.at(38);  // self.value_color = getattr(self.theme.palette, color).main
            Ref palette = getattr(getattr(self, id::theme), id::palette);
            if (!setattr(self, id::value_color, getattr(getattr(palette, color), id::main)))
                return {};
        }
    }

    c.at(40);  // self.bg_color = alpha(self.value_color, 0.16)
    Ref alpha_fn = c.global(id::alpha);
    if (!alpha_fn) return {};
    if (!setattr(self, id::bg_color,
                 call(alpha_fn, getattr(self, id::value_color), num::track_alpha)))
        return {};

    c.at(44);  // self.progress_timer = QTimer()
    if (!setattr(self, id::progress_timer, call(c.global(id::QTimer)))) return {};

    c.at(45);  // self.progress_timer.timeout.connect(self.update_progress)
    Ref connect = getattr(getattr(getattr(self, id::progress_timer), id::timeout), id::connect);
    if (!call(connect, getattr(self, id::update_progress))) return {};

    c.at(46);  // self.progress_timer.start(500)
    if (!call_method(getattr(self, id::progress_timer), id::start, num::five_hundred)) return {};

    c.at(49);  // self.render_timer = QTimer()
    if (!setattr(self, id::render_timer, call(c.global(id::QTimer)))) return {};

    c.at(50);  // self.render_timer.timeout.connect(self.update)
    connect = getattr(getattr(getattr(self, id::render_timer), id::timeout), id::connect);
    if (!call(connect, getattr(self, id::update))) return {};

    c.at(51);  // self.render_timer.start(16)
    if (!call_method(getattr(self, id::render_timer), id::start, num::sixteen)) return {};

    return none();
}

// def update_progress(self):
Ref update_progress(Call& c) noexcept {
    PyObject* self = c.arg(0);

    c.at(55);  // diff = random.uniform(0, 10)
    Ref diff = call(getattr(c.global(id::random), id::uniform), num::zero, num::ten);
    if (!diff) return {};

    c.at(56);  // if self.progress + diff > 100:
    int over = greater(add(getattr(self, id::progress), diff), num::hundred);
    if (over < 0) return {};
    if (over) {
        c.at(57);  // self.progress = 0
        if (!setattr(self, id::progress, num::zero)) return {};
    } else {
        c.at(59);  // self.progress += diff
        if (!setattr(self, id::progress, inplace_add(getattr(self, id::progress), diff)))
            return {};
    }
    return none();
}

// def paintEvent(self, event):
Ref paint_event(Call& c) noexcept {
    PyObject* self = c.arg(0);

    c.at(62);  // w = self.width()
    Ref w = call_method(self, id::width);
    if (!w) return {};

    c.at(63);  // h = self.height()
    Ref h = call_method(self, id::height);
    if (!h) return {};

    c.at(64);  // painter = QPainter(self)
    Ref painter = call(c.global(id::QPainter), self);
    if (!painter) return {};

    c.at(65);  // painter.setRenderHint(QPainter.Antialiasing)
    Ref set_hint = getattr(painter, id::setRenderHint);
    if (!set_hint) return {};
    if (!call(set_hint, getattr(c.global(id::QPainter), id::Antialiasing))) return {};

    c.at(68);  // painter.fillRect(0, 0, w, h, self.bg_color)
    Ref fill = getattr(painter, id::fillRect);
    if (!fill) return {};
    if (!call(fill, num::zero, num::zero, w, h, getattr(self, id::bg_color))) return {};

    c.at(71);  // value_width = w * (self.progress / 100)
    Ref value_width = multiply(w, true_divide(getattr(self, id::progress), num::hundred));
    if (!value_width) return {};

    c.at(72);  // painter.fillRect(0, 0, value_width, h, self.value_color)
    fill = getattr(painter, id::fillRect);
    if (!fill) return {};
    if (!call(fill, num::zero, num::zero, value_width, h, getattr(self, id::value_color)))
        return {};

    return none();
}

FuncDef alpha_def{
    .name = "alpha", .qualname = "alpha", .place = "alpha", .line = 12, .impl = alpha,
    .params = {{"color"}, {"alpha", Type::Float, 12}},
    .locals = {"c"},
    .doc = "Trả về QColor với alpha (0..1).",
};
FuncDef init_def{
    .name = "__init__", .qualname = "FillGauge.__init__", .place = "FillGauge.__init__",
    .line = 19, .impl = fillgauge_init,
    .params = {{"self"},
               {"key", Type::Str, 20, none_default()},
               {"color", Type::Str, 21, str_default("default")},
               {"value", Type::Float, 23, float_default(0.0)}},
};
FuncDef update_progress_def{
    .name = "update_progress", .qualname = "FillGauge.update_progress",
    .place = "FillGauge.update_progress", .line = 53, .impl = update_progress,
    .params = {{"self"}},
    .locals = {"diff"},
};
FuncDef paint_event_def{
    .name = "paintEvent", .qualname = "FillGauge.paintEvent", .place = "FillGauge.paintEvent",
    .line = 61, .impl = paint_event,
    .params = {{"self"}, {"event"}},
    .locals = {"w", "h", "painter", "value_width"},
};
FuncDef* const functions[] = {&alpha_def, &init_def, &update_progress_def, &paint_event_def,
                              nullptr};

bool body(Scope& s) noexcept {
    s.at(1);  // from PySide6.QtWidgets import QWidget, QApplication
    if (!import_from(s, id::PySide6_QtWidgets, {id::QWidget, id::QApplication}, 0)) return false;

    s.at(2);  // from PySide6.QtCore import QTimer
    if (!import_from(s, id::PySide6_QtCore, {id::QTimer}, 0)) return false;

    s.at(3);  // from PySide6.QtGui import QPainter, QColor
    if (!import_from(s, id::PySide6_QtGui, {id::QPainter, id::QColor}, 0)) return false;

    s.at(4);  // import sys
    if (!import_module(s, id::sys)) return false;

    s.at(5);  // import random
    if (!import_module(s, id::random)) return false;

    s.at(8);  // from wendle.material.styles import useTheme
    if (!import_from(s, id::wendle_material_styles, {id::useTheme}, 0)) return false;

    s.at(10);  // COLORS = ["default", "primary", ...]
    if (!s.store(id::COLORS, new_list({id::default_, id::primary, id::secondary, id::info,
                                       id::success, id::warning, id::error})))
        return false;

    s.at(12);  // def alpha(color: QColor, alpha: float) -> QColor:
    Ref alpha_fn = make_function(alpha_def, s);
    if (!set_annotations(alpha_fn, {{id::color, id::QColor},
                                    {id::alpha, id::float_},
                                    {id::return_, id::QColor}}) ||
        !s.store(id::alpha, alpha_fn))
        return false;

    s.at(18);  // class FillGauge(QWidget):
    ClassBuilder cls;
    if (!cls.begin(s, id::FillGauge, id::FillGauge, tuple(s.global(id::QWidget)))) return false;
    Ref init = cls.method(init_def, /*uses_super=*/true);
    if (!set_annotations(init, {{id::key, id::str}, {id::color, id::str}, {id::value, id::float_}}))
        return false;
    if (!cls.method(update_progress_def) || !cls.method(paint_event_def)) return false;
    return s.store(id::FillGauge, cls.finish());
}

Module fillgauge_module{{
    .name = "fillgauge",
    .dotted = "wendle.material.progress.fillgauge",
    .source_path = "wendle\\material\\progress\\fillgauge.py",
    .first_line = 1,
    .keeps_super = true,
    .constants = &k,
    .functions = functions,
    .body = body,
}};

}  // namespace

PyMODINIT_FUNC PyInit_fillgauge() { return fillgauge_module.init_def(); }
