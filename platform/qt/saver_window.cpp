#include "platform/qt/saver_window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "platform/qt/input_codes.h"
#include "runtime/trace.h"

namespace tunnix::qt {

namespace {

QColor colour_of(uint32_t rgb, QColor platform) {
    if (rgb == 0xFFFFFFFFu) return platform;
    return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void make_black(QWidget& w, const QColor& colour) {
    QPalette p = w.palette();
    p.setColor(QPalette::Window, colour);
    w.setPalette(p);
}

// The frames are written as 0x00RRGGBB, while Qt takes an RGB32 image's top byte as its alpha
// wherever the backing store keeps one (Wayland's does): left at zero, the box would be clear.
void make_opaque(QImage& image, const QRect& part) {
    for (int y = part.top(); y <= part.bottom(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y)) + part.left();
        for (int x = 0; x < part.width(); ++x) row[x] |= 0xFF000000u;
    }
}

constexpr Qt::WindowFlags kSaverFlags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

// Black over one of the other screens; its input counts as the saver window's own.
class CoverWindow final : public QWidget {
public:
    CoverWindow(SaverWindow& saver, QScreen* screen, const QColor& colour)
        : QWidget(nullptr, kSaverFlags | Qt::WindowDoesNotAcceptFocus), saver_(saver) {
        make_black(*this, colour);
        setAutoFillBackground(true);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setMouseTracking(true);
        setWindowTitle(saver.windowTitle());
        setScreen(screen);
        setGeometry(screen->geometry());
    }

protected:
    void keyPressEvent(QKeyEvent* e) override { saver_.key_pressed(e); }
    void mousePressEvent(QMouseEvent* e) override { saver_.button_pressed(e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { saver_.button_pressed(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { saver_.button_released(e); }
    void wheelEvent(QWheelEvent* e) override { saver_.wheel_turned(e); }
    void mouseMoveEvent(QMouseEvent* e) override {
        saver_.pointer_moved(saver_.mapFromGlobal(e->globalPosition()), e->buttons(), e->modifiers());
    }
    void enterEvent(QEnterEvent* e) override {
        saver_.pointer_moved(saver_.mapFromGlobal(e->globalPosition()), QGuiApplication::mouseButtons(),
                             QGuiApplication::keyboardModifiers());
    }
    void closeEvent(QCloseEvent* e) override {
        // Closing a cover asks to close the saver; the cover itself goes with it.
        e->ignore();
        saver_.close();
    }
    bool focusNextPrevChild(bool) override { return false; }

private:
    SaverWindow& saver_;
};

}  // namespace

SaverWindow::SaverWindow(QtRuntime& rt, Form& form) : QWidget(nullptr, kSaverFlags), FormWindow(rt, form) {
    const FormDesc& d = form.desc();
    setWindowTitle(QString::fromUtf8(d.caption.data(), qsizetype(d.caption.size())));
    make_black(*this, colour_of(d.back_colour, Qt::black));
    // paintEvent covers every pixel itself: black around the box, the surface inside it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    QScreen* screen = QGuiApplication::primaryScreen();
    setScreen(screen);
    place(screen->geometry());

    for (const ControlDesc& c : d.controls) {
        if (tunnix::is_display_box(&c)) {
            box_ = TwipsGrid{twips_per_pixel_x_, twips_per_pixel_y_}.to_pixels(c.rect);
            break;
        }
    }
    update_surface();
    create_non_visual_controls(this);
}

SaverWindow::~SaverWindow() {
    stop_media();
    covers_.clear();
}

void SaverWindow::show_window() {
    cover_other_screens();
    showFullScreen();
    show_covers();
    watch_screens();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    // Qt routes keys and buttons to the grabbing widget and asks the window system for its
    // grabs, once: the platforms this window runs on answer once and for all (X, which may
    // refuse for a moment, is the native layer's).
    grabKeyboard();
    grabMouse();
    // Qt reports no position until the pointer moves: the first report is made at once
    // (pointer_input.h), ahead of the first tick.
    QTimer::singleShot(0, this, [this] { first_pointer_report(); });
    start_timers();
}

void SaverWindow::first_pointer_report() {
    if (!pointer_.first_report_due()) return;
    // Wayland tells no client where the pointer is before it enters one of its surfaces: what
    // Qt would give here is a guess, and the entry (enterEvent) is the first report.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
    pointer_moved(mapFromGlobal(QPointF(QCursor::pos(screen()))), QGuiApplication::mouseButtons(),
                  QGuiApplication::keyboardModifiers());
}

std::vector<std::pair<QScreen*, QRect>> SaverWindow::other_screens() {
    std::vector<std::pair<QScreen*, QRect>> others;
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen()) others.emplace_back(screen, screen->geometry());
    return others;
}

void SaverWindow::cover_other_screens() {
    const QColor colour = palette().color(QPalette::Window);
    covers_.clear();
    covered_ = other_screens();
    for (const auto& [screen, geometry] : covered_) covers_.push_back(std::make_unique<CoverWindow>(*this, screen, colour));
}

void SaverWindow::show_covers() {
    for (auto& cover : covers_) {
        cover->setWindowState(Qt::WindowFullScreen);  // shown without taking the focus
        cover->show();
    }
}

void SaverWindow::watch_screens() {
    // Queued: Qt has finished its own bookkeeping of the screens by the time we look at them.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch_screen(screen);
        QMetaObject::invokeMethod(this, [this] { follow_screens(); }, Qt::QueuedConnection);
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { follow_screens(); }, Qt::QueuedConnection);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] { follow_screens(); },
            Qt::QueuedConnection);
    for (QScreen* screen : QGuiApplication::screens()) watch_screen(screen);
}

void SaverWindow::watch_screen(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] { follow_screens(); }, Qt::QueuedConnection);
}

void SaverWindow::follow_screens() {
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary || gone() || ended()) return;
    if (screen() != primary) setScreen(primary);
    follow_geometry(primary->geometry());
    // The covers are made again whenever the other screens are not the ones they cover.
    if (other_screens() != covered_) {
        cover_other_screens();
        show_covers();
        raise();
    }
}

void SaverWindow::place(const QRect& geometry) {
    if (this->geometry() != geometry) setGeometry(geometry);
    laid_out_for_ = geometry.size();
}

void SaverWindow::follow_geometry(const QRect& geometry) {
    const bool resized = geometry.size() != laid_out_for_;
    place(geometry);
    if (resized) deliver([this] { form_.on_resize(*this); });
}

bool SaverWindow::is_display_box(std::string_view name) const { return tunnix::is_display_box(control(name)); }

BoxGeometry SaverWindow::control_geometry(std::string_view name) {
    if (is_display_box(name)) return to_twips(box_);
    return FormWindow::control_geometry(name);
}

void SaverWindow::set_control_geometry(std::string_view name, BoxGeometry twips) {
    if (!is_display_box(name)) return FormWindow::set_control_geometry(name, twips);
    box_ = to_pixels(twips);
    update_surface();
}

void SaverWindow::update_surface() {
    part_ = visible_part({box_.left, box_.top, box_.width, box_.height}, width(), height());
    const QRect visible = part_.empty() ? QRect() : QRect(part_.left, part_.top, part_.width, part_.height);
    if (visible.size() != pixels_.size())
        pixels_ = visible.isEmpty() ? QImage() : QImage(visible.size(), QImage::Format_RGB32);
    // The box's own black until the first frame is drawn on it.
    if (!pixels_.isNull()) pixels_.fill(palette().color(QPalette::Window));
    visible_ = visible;
    update();
}

Surface SaverWindow::picture_surface(std::string_view name) {
    if (!is_display_box(name) || pixels_.isNull()) return {};
    QImage& image = pixels_;
    Surface s;
    s.pixels = reinterpret_cast<uint32_t*>(image.bits());
    s.width = image.width();
    s.height = image.height();
    s.stride = image.bytesPerLine() / 4;
    s.origin_x = part_.origin_x;
    s.origin_y = part_.origin_y;
    return s;
}

bool SaverWindow::can_paint() { return FormWindow::can_paint("the saver stays black"); }

void SaverWindow::repaint(std::string_view name) {
    if (!is_display_box(name) || visible_.isEmpty() || !can_paint()) return;
    QWidget::repaint(visible_);
}

void SaverWindow::showEvent(QShowEvent* event) {
    // Before Qt's first paint: even its backing store's own clearing would warn.
    if (!can_paint()) setUpdatesEnabled(false);
    QWidget::showEvent(event);
}

void SaverWindow::paintEvent(QPaintEvent* event) {
    if (!can_paint()) return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QColor back = palette().color(QPalette::Window);
    for (const QRect& r : event->region().subtracted(QRegion(visible_))) painter.fillRect(r, back);
    QImage& image = pixels_;
    if (image.isNull()) return;
    // Unscaled, one surface pixel to one device pixel.
    for (const QRect& r : event->region().intersected(visible_)) {
        const QRect part = r.translated(-visible_.topLeft());
        make_opaque(image, part);
        painter.drawImage(r.topLeft(), image, part);
    }
}

void SaverWindow::resizeEvent(QResizeEvent*) { update_surface(); }

void SaverWindow::key_pressed(QKeyEvent* event) {
    event->accept();
    const int16_t key = virtual_key_code(*event);
    const ShiftKeys shift = shift_state(event->modifiers());
    deliver([&] { form_.on_key_down(*this, key, shift); });
}

void SaverWindow::button_pressed(QMouseEvent* event) {
    event->accept();
    pointer_.button_pressed();
}

void SaverWindow::button_released(QMouseEvent* event) {
    event->accept();
    if (!pointer_.button_released()) return;
    const std::string_view source = form_.desc().name;
    deliver([&] { form_.on_click(*this, source); });
}

void SaverWindow::wheel_turned(QWheelEvent* event) {
    event->accept();
    if (!pointer_.wheel_turned()) return;
    const std::string_view source = form_.desc().name;
    deliver([&] { form_.on_click(*this, source); });
}

void SaverWindow::pointer_moved(QPointF position, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    // Whole pixels, as the handlers' twips are pixels times twips per pixel.
    const float x = float(std::floor(position.x())) * twips_per_pixel_x_;
    const float y = float(std::floor(position.y())) * twips_per_pixel_y_;
    const Buttons button = button_state(buttons);
    const ShiftKeys shift = shift_state(modifiers);
    pointer_.reported();
    deliver([&] { form_.on_pointer_move(*this, button, shift, x, y); });
}

void SaverWindow::keyPressEvent(QKeyEvent* e) { key_pressed(e); }
void SaverWindow::mousePressEvent(QMouseEvent* e) { button_pressed(e); }
void SaverWindow::mouseDoubleClickEvent(QMouseEvent* e) { button_pressed(e); }
void SaverWindow::mouseReleaseEvent(QMouseEvent* e) { button_released(e); }
void SaverWindow::wheelEvent(QWheelEvent* e) { wheel_turned(e); }
void SaverWindow::mouseMoveEvent(QMouseEvent* e) { pointer_moved(e->position(), e->buttons(), e->modifiers()); }
// The pointer's entry says where it is, as a move does: the entry that first brings it is the
// first report, so the move after it can end the saver.
void SaverWindow::enterEvent(QEnterEvent* e) {
    pointer_moved(e->position(), QGuiApplication::mouseButtons(), QGuiApplication::keyboardModifiers());
}

void SaverWindow::closeEvent(QCloseEvent* event) {
    if (!unload_for_close()) {
        event->ignore();
        return;
    }
    event->accept();
    releaseKeyboard();
    releaseMouse();
    for (auto& cover : covers_) cover->hide();
}

}  // namespace tunnix::qt
