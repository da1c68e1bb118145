#pragma once
// The saver window: black, borderless, covering the primary screen, with the display box
// drawn 1:1 in device pixels. Every key, click and pointer movement anywhere on any screen
// goes to the form's handlers: the window grabs keyboard and pointer once it is up, and the
// other screens get black covers that pass their input on. When the screens change (a new
// size, a screen added or removed, another primary) the window and the covers follow them and
// the form lays itself out again.

#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

#include "runtime/pointer_input.h"
#include "platform/qt/form_window.h"
#include "runtime/visible_part.h"

class QScreen;

namespace tunnix::qt {

class SaverWindow : public QWidget, public FormWindow {
public:
    SaverWindow(QtRuntime& rt, Form& form);
    ~SaverWindow() override;

    QWidget* widget() override { return this; }
    void show_window() override;

    BoxGeometry control_geometry(std::string_view control) override;
    void set_control_geometry(std::string_view control, BoxGeometry twips) override;
    Surface picture_surface(std::string_view box) override;
    void repaint(std::string_view box) override;

    // The visible part of the display box, in window pixels (tests).
    QRect visible_box() const { return visible_; }

    // Input as the window and the covers receive it; positions in this window's pixels.
    void key_pressed(QKeyEvent* event);
    void button_pressed(QMouseEvent* event);
    void button_released(QMouseEvent* event);
    void wheel_turned(QWheelEvent* event);
    void pointer_moved(QPointF position, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Tab is a key like any other here, not a move of the focus.
    bool focusNextPrevChild(bool) override { return false; }

private:
    // Places the window at `geometry`, for the layout the form makes in on_load.
    void place(const QRect& geometry);
    // Places it again; when that is a new size, the form lays out again (on_resize).
    void follow_geometry(const QRect& geometry);
    bool is_display_box(std::string_view control) const;
    void update_surface();
    void first_pointer_report();
    static std::vector<std::pair<QScreen*, QRect>> other_screens();
    void cover_other_screens();
    void show_covers();
    void watch_screens();
    void watch_screen(QScreen* screen);
    void follow_screens();

    PixelRect box_;        // the display box, relative to the window
    QRect visible_;        // its part inside the window
    QImage pixels_;        // the visible part's pixels
    VisiblePart part_;     // the same, with the box's pixel at its top-left
    // Where Qt cannot paint (FormWindow::can_paint) the window stays the black of its
    // background.
    bool can_paint();
    PointerInput pointer_;
    std::vector<std::unique_ptr<QWidget>> covers_;
    std::vector<std::pair<QScreen*, QRect>> covered_;  // the screens the covers were made for
    QSize laid_out_for_;   // the window size the form last laid out for
};

}  // namespace tunnix::qt
