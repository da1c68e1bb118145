#include "platform/qt/dialog_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QShortcutEvent>
#include <QSlider>

#include <algorithm>
#include <climits>
#include <vector>

#include "runtime/dialog_rules.h"
#include "platform/qt/program_icon.h"

namespace tunnix::qt {

namespace {

QString text_of(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

int clamp_int(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN / 2, INT_MAX / 2)); }

// The table's font where the face exists; a sans-serif of the same size and weight where it
// does not (the Windows face is rarely installed).
QFont font_of(const FontDesc& f, QFont font) {
    font.setFamilies({text_of(f.face), QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    if (f.points > 0) font.setPointSizeF(f.points);
    font.setWeight(QFont::Weight(std::clamp(f.weight, 1, 1000)));
    return font;
}

CheckState check_state_of(Qt::CheckState state) {
    switch (state) {
        case Qt::Checked: return CheckState::Ticked;
        case Qt::PartiallyChecked: return CheckState::Greyed;
        default: return CheckState::Cleared;
    }
}

// Only the greyed state is tri-state: the user's clicks then give only cleared or ticked.
void show_check_state(QCheckBox& box, CheckState state) {
    if (state == CheckState::Greyed) {
        box.setTristate(true);
        box.setCheckState(Qt::PartiallyChecked);
    } else {
        box.setCheckState(state == CheckState::Ticked ? Qt::Checked : Qt::Unchecked);
        box.setTristate(false);
    }
}

// A click (or Space) moves the box on by the shared rule (next_check_state).
class ThreeStateCheckBox final : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override { show_check_state(*this, next_check_state(check_state_of(checkState()))); }
};

constexpr qreal kDialogFontPoints = 8;

// Keys as on a Windows trackbar: Left and Up step back, Right and Down forward, Page Up
// pages back and Page Down forward (Qt's own slider runs Up and Page Up the other way).
class TrackbarSlider final : public QSlider {
public:
    using QSlider::QSlider;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Left:
            case Qt::Key_Up: triggerAction(SliderSingleStepSub); break;
            case Qt::Key_Right:
            case Qt::Key_Down: triggerAction(SliderSingleStepAdd); break;
            case Qt::Key_PageUp: triggerAction(SliderPageStepSub); break;
            case Qt::Key_PageDown: triggerAction(SliderPageStepAdd); break;
            case Qt::Key_Home: triggerAction(SliderToMinimum); break;
            case Qt::Key_End: triggerAction(SliderToMaximum); break;
            default: QSlider::keyPressEvent(event); return;
        }
        event->accept();
    }
};

// The table's rectangles were drawn for one font at one DPI. Where the platform's caption is
// wider (large DPIs, another face), a check box grows rightward to fit it, rather than cut
// its last letters off at its right edge; it never shrinks below its rectangle.
QRect fitted(QWidget* w, QRect r) {
    if (auto* box = qobject_cast<QCheckBox*>(w)) r.setWidth(std::max(r.width(), box->sizeHint().width()));
    return r;
}

}  // namespace

DialogWindow::DialogWindow(QtRuntime& rt, Form& form)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FormWindow(rt, form) {
    const FormDesc& d = form.desc();
    setWindowTitle(text_of(d.caption));
    if (d.icon == PictureSource::ProgramIcon) setWindowIcon(QIcon(QPixmap::fromImage(program_icon_image())));
    if (d.back_colour != 0xFFFFFFFFu) {
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor::fromRgb(d.back_colour));
        setPalette(p);
    }

    // The platform's dialog font at the size the layout was drawn for (Windows dialogs use
    // 8 points): at Qt's usual 9, captions such as "Music" overrun their rectangles.
    QFont dialog_font = font();
    dialog_font.setPointSizeF(kDialogFontPoints);
    setFont(dialog_font);

    // The client area's top-left corner at its place on the screen (not centred), fixed size.
    const PixelRect client =
        to_pixels({float(d.left), float(d.top), float(d.client_width), float(d.client_height)});
    setGeometry(clamp_int(client.left), clamp_int(client.top), clamp_int(client.width), clamp_int(client.height));
    setFixedSize(clamp_int(client.width), clamp_int(client.height));

    // Made in tab order, so that Qt's focus chain starts out as the table's.
    std::vector<const ControlDesc*> ordered;
    for (const ControlDesc& c : d.controls) ordered.push_back(&c);
    std::stable_sort(ordered.begin(), ordered.end(), [](const ControlDesc* a, const ControlDesc* b) {
        return unsigned(a->tab_index) < unsigned(b->tab_index);  // -1 (no place) goes last
    });
    for (const ControlDesc* c : ordered) {
        if (QWidget* w = make_control(*c)) widgets_.emplace(std::string(c->name), w);
    }
    link_buddies();
    set_tab_order();
    create_non_visual_controls(this);
    if (const ControlDesc* first = first_focus(d.controls))
        if (QWidget* w = control_widget(first->name)) w->setFocus(Qt::OtherFocusReason);
}

DialogWindow::~DialogWindow() { stop_media(); }

QWidget* DialogWindow::make_control(const ControlDesc& c) {
    QWidget* w = nullptr;
    const QString caption = text_of(c.caption);
    switch (c.kind) {
        case ControlKind::Label: {
            auto* label = new QLabel(this);
            label->setTextFormat(Qt::PlainText);
            label->setText(caption);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            if (!c.font.face.empty()) label->setFont(font_of(c.font, font()));
            w = label;
            break;
        }
        case ControlKind::PictureBox: {
            auto* picture = new QLabel(this);
            picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            if (c.picture == PictureSource::ProgramIcon) picture->setPixmap(QPixmap::fromImage(program_icon_image()));
            w = picture;
            break;
        }
        case ControlKind::Slider: {
            auto* slider = new TrackbarSlider(Qt::Horizontal, this);
            slider->setRange(c.min, c.max);
            slider->setSingleStep(c.small_step);
            slider->setPageStep(c.large_step);
            if (c.tick_every > 0) {
                slider->setTickPosition(QSlider::TicksBelow);
                slider->setTickInterval(c.tick_every);
            }
            slider->setFocusPolicy(Qt::StrongFocus);
            w = slider;
            break;
        }
        case ControlKind::CheckBox: {
            auto* box = new ThreeStateCheckBox(caption, this);
            box->setFocusPolicy(Qt::StrongFocus);
            w = box;
            break;
        }
        case ControlKind::PushButton: {
            auto* button = new QPushButton(caption, this);
            button->setAutoDefault(true);  // Enter presses the push button that has the focus
            button->setFocusPolicy(Qt::StrongFocus);
            if (c.is_default) {
                button->setDefault(true);
                default_button_ = button;
            }
            if (c.is_cancel) cancel_button_ = button;
            const std::string name(c.name);
            connect(button, &QPushButton::clicked, this, [this, name] {
                deliver([&] { form_.on_click(*this, name); });
            });
            w = button;
            break;
        }
        case ControlKind::MediaControl:
        case ControlKind::Timer:
        case ControlKind::PictureClip:
            return nullptr;
    }
    w->setObjectName(text_of(c.name));
    PixelRect r = TwipsGrid{twips_per_pixel_x_, twips_per_pixel_y_}.to_pixels(c.rect);
    if (c.kind == ControlKind::PictureBox && c.picture != PictureSource::None) {
        // A picture box sized to its picture: the icon keeps its 32 by 32 pixels at any DPI.
        const QSize natural = static_cast<QLabel*>(w)->pixmap().size();
        if (!natural.isEmpty()) r.width = natural.width(), r.height = natural.height();
    }
    w->setGeometry(fitted(w, {clamp_int(r.left), clamp_int(r.top), clamp_int(r.width), clamp_int(r.height)}));
    w->setVisible(c.visible);
    if (!c.tab_stop) w->setFocusPolicy(Qt::FocusPolicy(w->focusPolicy() & ~Qt::TabFocus));
    return w;
}

void DialogWindow::link_buddies() {
    const auto controls = form_.desc().controls;
    for (const ControlDesc& c : controls) {
        const AccessKeyAction action = access_key_action(controls, c);
        QWidget* owner = control_widget(c.name);
        if (!action.target || !owner) continue;
        access_keys_.emplace(owner, action);
        // The buddy makes Qt take the label's mnemonic; what it then does is decided below.
        if (c.kind == ControlKind::Label) static_cast<QLabel*>(owner)->setBuddy(control_widget(action.target->name));
        owner->installEventFilter(this);
    }
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
    // Qt's own mnemonic on a button shows the pressed look and clicks 100 ms later, and on a
    // label whose buddy is a button clicks that too: the shared rule acts at once instead, so
    // an access key followed at once by Enter stores what the key did.
    if (event->type() != QEvent::Shortcut) return QDialog::eventFilter(watched, event);
    const auto it = access_keys_.find(static_cast<QWidget*>(watched));
    if (it == access_keys_.end() || static_cast<QShortcutEvent*>(event)->isAmbiguous())
        return QDialog::eventFilter(watched, event);
    QWidget* target = control_widget(it->second.target->name);
    if (!target || !target->isEnabled()) return true;
    if (target->focusPolicy() & Qt::TabFocus) target->setFocus(Qt::ShortcutFocusReason);
    if (it->second.press) {
        if (auto* button = qobject_cast<QAbstractButton*>(target)) button->click();
    }
    return true;
}

void DialogWindow::set_tab_order() {
    const auto order = tab_order(form_.desc().controls);
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(control_widget(order[i - 1]->name), control_widget(order[i]->name));
}

void DialogWindow::show_window() {
    // Before Qt's first paint, which would fail control by control. The dialog still comes up
    // and takes its keys.
    if (!can_paint("the setup dialog stays blank, its keys still work")) setUpdatesEnabled(false);
    show();
    raise();
    activateWindow();
    start_timers();
}

QWidget* DialogWindow::control_widget(std::string_view name) const {
    auto it = widgets_.find(name);
    if (it != widgets_.end()) return it->second;
    control(name);  // says so to the trace when the table has no such control
    return nullptr;
}

int32_t DialogWindow::slider_position(std::string_view name) {
    if (auto* s = qobject_cast<QSlider*>(control_widget(name))) return s->value();
    return FormWindow::slider_position(name);
}

void DialogWindow::set_slider_position(std::string_view name, int32_t position) {
    if (auto* s = qobject_cast<QSlider*>(control_widget(name))) s->setValue(position);
}

CheckState DialogWindow::check_state(std::string_view name) {
    if (auto* b = qobject_cast<QCheckBox*>(control_widget(name))) return check_state_of(b->checkState());
    return FormWindow::check_state(name);
}

void DialogWindow::set_check_state(std::string_view name, CheckState state) {
    if (auto* b = qobject_cast<QCheckBox*>(control_widget(name))) show_check_state(*b, state);
}

BoxGeometry DialogWindow::control_geometry(std::string_view name) {
    if (QWidget* w = control_widget(name)) {
        const QRect g = w->geometry();
        return to_twips({g.left(), g.top(), g.width(), g.height()});
    }
    return FormWindow::control_geometry(name);
}

void DialogWindow::set_control_geometry(std::string_view name, BoxGeometry twips) {
    QWidget* w = control_widget(name);
    if (!w) return FormWindow::set_control_geometry(name, twips);
    const PixelRect r = to_pixels(twips);
    w->setGeometry(fitted(w, {clamp_int(r.left), clamp_int(r.top), clamp_int(r.width), clamp_int(r.height)}));
}

void DialogWindow::set_tab_stop(std::string_view name, bool tab_stop) {
    QWidget* w = control_widget(name);
    if (!w || w->focusPolicy() == Qt::NoFocus) return;
    w->setFocusPolicy(Qt::FocusPolicy(tab_stop ? (w->focusPolicy() | Qt::TabFocus) : (w->focusPolicy() & ~Qt::TabFocus)));
}

void DialogWindow::repaint(std::string_view name) {
    if (QWidget* w = control_widget(name)) w->repaint();
}

void DialogWindow::show_label(std::string_view name, std::string_view text) {
    if (auto* label = qobject_cast<QLabel*>(control_widget(name))) {
        label->setText(text_of(text));
        label->show();
    }
}

void DialogWindow::show_message(std::string_view title, std::string_view text) {
    QMessageBox box(QMessageBox::Warning, text_of(title), text_of(text), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    // The keys come back to the dialog, where no window manager gives them back.
    activateWindow();
}

void DialogWindow::reject() {
    if (cancel_button_ && cancel_button_->isEnabled()) cancel_button_->click();
}

void DialogWindow::closeEvent(QCloseEvent* event) {
    if (unload_for_close())
        event->accept();
    else
        event->ignore();
}

}  // namespace tunnix::qt
