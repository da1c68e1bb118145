#pragma once
// A fixed dialog built from its form table: labels, picture, sliders, a three-state check
// box and push buttons at their twips rectangles, the default button pressed by Enter and
// the cancel button by Esc, no close box.

#include <QDialog>

#include <map>
#include <string>

#include "runtime/dialog_rules.h"
#include "platform/qt/form_window.h"

class QAbstractButton;
class QCheckBox;
class QPushButton;
class QSlider;

namespace tunnix::qt {

class DialogWindow final : public QDialog, public FormWindow {
public:
    DialogWindow(QtRuntime& rt, Form& form);
    ~DialogWindow() override;

    QWidget* widget() override { return this; }
    void show_window() override;

    // The control's widget by its name in the table; nullptr for a control without one.
    QWidget* control_widget(std::string_view name) const;

    int32_t slider_position(std::string_view slider) override;
    void set_slider_position(std::string_view slider, int32_t position) override;
    CheckState check_state(std::string_view box) override;
    void set_check_state(std::string_view box, CheckState state) override;
    BoxGeometry control_geometry(std::string_view control) override;
    void set_control_geometry(std::string_view control, BoxGeometry twips) override;
    void set_tab_stop(std::string_view control, bool tab_stop) override;
    void repaint(std::string_view control) override;
    void show_label(std::string_view label, std::string_view text) override;
    void show_message(std::string_view title, std::string_view text) override;

protected:
    // Esc, and nothing else: the cancel button's press.
    void reject() override;
    // From outside only (the dialog has no close box): unload, and no button is pressed.
    void closeEvent(QCloseEvent* event) override;
    // Access keys, by the shared rule.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* make_control(const ControlDesc& c);
    void link_buddies();
    void set_tab_order();

    std::map<std::string, QWidget*, std::less<>> widgets_;
    std::map<QWidget*, AccessKeyAction> access_keys_;  // by the widget whose caption has the key
    QPushButton* cancel_button_ = nullptr;
    QPushButton* default_button_ = nullptr;
};

}  // namespace tunnix::qt
