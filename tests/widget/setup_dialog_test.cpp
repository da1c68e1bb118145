// The real SetUpForm in the Qt dialog built from its table, driven with keys and clicks.

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/posix/profile_file.h"
#include "platform/qt/dialog_window.h"
#include "runtime/units.h"
#include "settings/settings.h"
#include "setup/setup_form.h"
#include "widget_fixture.h"

namespace tunnix::testing {
namespace {

// pixels_of divides by this with integer division, so a rectangle edge of 1000 twips lands on
// pixel 83.
constexpr int kTwipsPerPixel = 12;  // at kTestDpi

QRect pixels_of(const TwipsRect& r) {
    return {r.left / kTwipsPerPixel, r.top / kTwipsPerPixel, r.width / kTwipsPerPixel, r.height / kTwipsPerPixel};
}

// Keeps only the controls that are tab stops with a non-negative index, sorted by that index. The
// Tab and Esc tests walk this order.
std::vector<std::string> tab_stops_in_table_order() {
    std::vector<const ControlDesc*> order;
    for (const ControlDesc& c : kSetUpFormControls)
        if (c.tab_stop && c.tab_index >= 0) order.push_back(&c);
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->tab_index < b->tab_index; });
    std::vector<std::string> names;
    for (const ControlDesc* c : order) names.emplace_back(c->name);
    return names;
}

class SetupDialogTest : public WidgetTest {
protected:
    void TearDown() override {
        window_.reset();
        WidgetTest::TearDown();
    }

    // As start-up does it: the settings from the file, then the dialog.
    void open() {
        window_.reset();
        settings_ = {};
        load_settings(rt_, settings_);
        form_ = std::make_unique<SetUpForm>(rt_, settings_);
        window_ = rt_.open(*form_);
        ASSERT_NE(window_, nullptr);
        dialog_ = dynamic_cast<DialogWindow*>(window_.get());
        ASSERT_NE(dialog_, nullptr);
        QApplication::setActiveWindow(dialog_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_));
    }

    QWidget* control(std::string_view name) const { return dialog_->control_widget(name); }
    QSlider* slider(std::string_view name) const { return qobject_cast<QSlider*>(control(name)); }
    QCheckBox* music_box() const { return qobject_cast<QCheckBox*>(control("chkMusic")); }

    // Returns the focus widget's objectName, which the dialog sets to the control's table name, or
    // "(none)".
    std::string focused() const {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName().toStdString() : "(none)";
    }

    // A key as the user types it: to the widget that has the focus.
    void type(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : dialog_, Qt::Key(key), modifiers);
    }

    void focus(std::string_view name) {
        control(name)->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(focused(), name);
    }

    Settings settings_;
    std::unique_ptr<SetUpForm> form_;
    std::unique_ptr<FormWindow> window_;
    DialogWindow* dialog_ = nullptr;
};

// Each widget sits at its twips rectangle divided by 12, control_geometry hands back the twips
// unchanged, and the dialog's client area follows kSetUpFormDesc at a fixed size.
TEST_F(SetupDialogTest, ControlsAndClientAreaSitAtTheirTwipsRectangles) {
    open();
    for (const ControlDesc& c : kSetUpFormControls) {
        SCOPED_TRACE(std::string(c.name));
        QWidget* widget = control(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), pixels_of(c.rect));
        EXPECT_EQ(dialog_->control_geometry(c.name).left, float(c.rect.left));
        EXPECT_EQ(dialog_->control_geometry(c.name).width, float(c.rect.width));
    }
    const FormDesc& d = kSetUpFormDesc;
    EXPECT_EQ(dialog_->geometry(), pixels_of({d.left, d.top, d.client_width, d.client_height}));
    EXPECT_EQ(dialog_->minimumSize(), dialog_->maximumSize()) << "the dialog is not resizable";
    EXPECT_EQ(dialog_->windowTitle().toStdString(), d.caption);
}

// The dialog has a title bar with no system menu or buttons, and a 32 by 32 icon. The picture
// label shows the same icon, with both transparent and opaque pixels, and never takes the focus.
TEST_F(SetupDialogTest, FrameHasTitleOnlyAndTheProgramIcon) {
    open();
    const Qt::WindowFlags flags = dialog_->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    for (Qt::WindowType unwanted : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                                    Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint})
        EXPECT_FALSE(flags & unwanted) << unwanted;
    const QImage icon = dialog_->windowIcon().pixmap(32, 32).toImage();
    EXPECT_EQ(icon.size(), QSize(32, 32));

    // The title picture: the same 32 by 32 icon, transparent around its picture.
    auto* picture = qobject_cast<QLabel*>(control("Picture1"));
    ASSERT_NE(picture, nullptr);
    const QImage shown = picture->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.size(), QSize(32, 32));
    int transparent = 0, opaque = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) (qAlpha(shown.pixel(x, y)) == 0 ? transparent : opaque)++;
    EXPECT_GT(transparent, 0);
    EXPECT_GT(opaque, 0);
    EXPECT_EQ(picture->focusPolicy(), Qt::NoFocus);
}

TEST_F(SetupDialogTest, TitleLabelKeepsItsBoldSizeWhateverFaceIsInstalled) {
    open();
    const QFont font = control("Label2")->font();
    EXPECT_EQ(font.weight(), QFont::Bold);
    // The label stays at 7.8 points even where the named font face is missing.
    EXPECT_NEAR(font.pointSizeF(), 7.8, 0.01);
    EXPECT_NE(control("Label1")->font().weight(), QFont::Bold);
    auto* label = qobject_cast<QLabel*>(control("Label3"));
    EXPECT_TRUE(label->alignment() & Qt::AlignLeft);
}

// The focus starts on the first tab stop. The i-th Tab gives order[i % 5], so the fifth wraps back
// to the first. Shift+Tab then walks back from order[4] down to order[0].
TEST_F(SetupDialogTest, OpensWithTheFocusOnOkAndTabsThroughTheTableOrder) {
    open();
    const std::vector<std::string> order = tab_stops_in_table_order();
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(focused(), order[0]);
    for (size_t i = 1; i <= order.size(); ++i) {
        type(Qt::Key_Tab);
        EXPECT_EQ(focused(), order[i % order.size()]) << "after " << i << " Tab";
    }
    for (size_t i = order.size(); i-- > 0;) {
        type(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focused(), order[i]);
    }
}

// Slider position is 11 minus Speed, e.g. Speed 8 gives position 3 and the default Speed 1 gives
// 10. Size is its own position, and Music 2 shows as a part-checked box.
TEST_F(SetupDialogTest, LoadShowsTheRecordAndMakesThePointerVisible) {
    struct Case {
        const char* file;
        int speed_position;
        int size_position;
        Qt::CheckState music;
    };
    const Case cases[] = {
        {"", 10, 0, Qt::Checked},  // no file: the defaults 1, 0, 1
        {"[Screen Saver.Tunnix]\nSpeed= 8\nSize= 4\nMusic= 0\n", 3, 4, Qt::Unchecked},
        {"[Screen Saver.Tunnix]\nMusic=2\n", 10, 0, Qt::PartiallyChecked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_settings(c.file);
        const int32_t count_before = rt_.cursor_count();
        open();
        EXPECT_EQ(slider("sldSpeed")->value(), c.speed_position);
        EXPECT_EQ(slider("sldSize")->value(), c.size_position);
        EXPECT_EQ(music_box()->checkState(), c.music);
        EXPECT_EQ(rt_.cursor_count(), count_before + 1) << "ShowMouse from 0 or more adds one";
    }
}

// Right and Down add one, Left and Up take one, a page is five, and the ends clamp. For example,
// from Size 1 PageDown gives 6, and Right at 10 stays at 10. Speed starts at position 10, its
// default.
TEST_F(SetupDialogTest, SlidersTakeArrowPageAndEndKeys) {
    open();
    const struct {
        const char* slider;
        int key;
        int expected;
    } steps[] = {
        {"sldSize", Qt::Key_Right, 1},    {"sldSize", Qt::Key_Down, 2},     {"sldSize", Qt::Key_Left, 1},
        {"sldSize", Qt::Key_PageDown, 6}, {"sldSize", Qt::Key_PageUp, 1},   {"sldSize", Qt::Key_Up, 0},
        {"sldSize", Qt::Key_Left, 0},     {"sldSize", Qt::Key_End, 10},     {"sldSize", Qt::Key_Right, 10},
        {"sldSpeed", Qt::Key_Left, 9},    {"sldSpeed", Qt::Key_PageUp, 4},  {"sldSpeed", Qt::Key_Home, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.slider) + " key " + std::to_string(s.key));
        focus(s.slider);
        type(s.key);
        EXPECT_EQ(slider(s.slider)->value(), s.expected);
    }
    EXPECT_EQ(slider("sldSize")->minimum(), kSliderMin);
    EXPECT_EQ(slider("sldSize")->maximum(), kSliderMax);
    EXPECT_EQ(rt_.ends, 0);
}

// Alt with a caption's access key moves the focus to the slider beside that caption without ending
// the dialog.
TEST_F(SetupDialogTest, CaptionAccessKeysMoveTheFocusToTheSliderBeside) {
    open();
    type(Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(focused(), "sldSpeed");
    type(Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(focused(), "sldSize");
    type(Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(focused(), "sldSpeed");
    EXPECT_EQ(rt_.ends, 0);
}

// Alt+M moves the focus to the box and toggles it at once.
TEST_F(SetupDialogTest, AltMTogglesTheMusicBox) {
    open();
    ASSERT_EQ(dialog_->check_state("chkMusic"), CheckState::Ticked);
    // At once, as on Windows: no pressed look first and a toggle some time later.
    type(Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(dialog_->check_state("chkMusic"), CheckState::Cleared);
    EXPECT_EQ(focused(), "chkMusic");
    type(Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(dialog_->check_state("chkMusic"), CheckState::Ticked);
    EXPECT_EQ(rt_.ends, 0);
}

// Return is typed with no event-loop turn after Alt+M, so the toggle must already be in the state
// that OK reads. Music 1 is written as 0, 0 as 1, and a greyed 2 becomes ticked, so 1.
TEST_F(SetupDialogTest, EnterRightAfterAltMStoresWhatTheKeyDid) {
    const struct {
        const char* file;
        int written;
    } cases[] = {{"[Screen Saver.Tunnix]\nMusic= 1\n", 0},
                 {"[Screen Saver.Tunnix]\nMusic= 0\n", 1},
                 {"[Screen Saver.Tunnix]\nMusic= 2\n", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write_settings(c.file);
        const int ends_before = rt_.ends;
        open();
        type(Qt::Key_M, Qt::AltModifier);
        type(Qt::Key_Return);  // straight after: no event loop turn, no wait
        EXPECT_EQ(rt_.ends, ends_before + 1);
        EXPECT_EQ(posix::profile::read_int(settings_path(), kSettingsSection, "Music", -99), c.written);
    }
}

// The greyed state is reachable only from the file. The first click ticks, and clicks then
// alternate between cleared and ticked, never greyed again.
TEST_F(SetupDialogTest, GreyedBoxTicksOnTheFirstClickThenTakesOnlyClearedAndTicked) {
    write_settings("[Screen Saver.Tunnix]\nMusic= 2\n");
    open();
    ASSERT_EQ(dialog_->check_state("chkMusic"), CheckState::Greyed);
    for (CheckState expected : {CheckState::Ticked, CheckState::Cleared, CheckState::Ticked, CheckState::Cleared}) {
        QTest::mouseClick(music_box(), Qt::LeftButton);
        EXPECT_EQ(dialog_->check_state("chkMusic"), expected);
    }
    // The same through the access key, from greyed.
    write_settings("[Screen Saver.Tunnix]\nMusic= 2\n");
    open();
    type(Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(dialog_->check_state("chkMusic"), CheckState::Ticked);
}

// Return and Enter press OK from every control but Cancel. Both buttons end the program, and only
// OK writes the file.
TEST_F(SetupDialogTest, EnterPressesOkUnlessAnotherPushButtonHasTheFocus) {
    const struct {
        const char* focus;
        bool ok;
    } cases[] = {{"cmdOK", true}, {"sldSpeed", true}, {"sldSize", true}, {"chkMusic", true}, {"cmdCancel", false}};
    for (const auto& c : cases) {
        for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(std::string(c.focus) + (key == Qt::Key_Return ? " Return" : " Enter"));
            // The file is removed first, so its existence afterwards shows whether OK wrote it.
            std::filesystem::remove(settings_path());
            const int ends_before = rt_.ends;
            open();
            focus(c.focus);
            type(key);
            EXPECT_EQ(rt_.ends, ends_before + 1) << "the program ends";
            EXPECT_EQ(std::filesystem::exists(settings_path()), c.ok) << "OK writes, Cancel does not";
            EXPECT_TRUE(dialog_->ended());
        }
    }
}

// Esc must leave the file byte for byte as it was, CRLF endings included, even after a slider
// change made first.
TEST_F(SetupDialogTest, EscPressesCancelWhereverTheFocusIs) {
    const std::string before = "[Screen Saver.Tunnix]\r\nSpeed= 3\r\nSize= 9\r\nMusic= 1\r\n";
    // Esc is tried from every tab stop in turn.
    for (const std::string& name : tab_stops_in_table_order()) {
        SCOPED_TRACE(name);
        write_settings(before);
        const int ends_before = rt_.ends;
        open();
        focus("sldSize");
        type(Qt::Key_Left);  // a change that Cancel must not keep
        focus(name);
        type(Qt::Key_Escape);
        EXPECT_EQ(rt_.ends, ends_before + 1);
        EXPECT_EQ(settings_text(), before);
    }
}

// Alt+O presses OK and Alt+C presses Cancel. Either ends the program at once, and only OK writes.
TEST_F(SetupDialogTest, AccessKeysPressTheButtons) {
    const struct {
        int key;
        bool writes;
    } cases[] = {{Qt::Key_O, true}, {Qt::Key_C, false}};
    for (const auto& c : cases) {
        std::filesystem::remove(settings_path());
        const int ends_before = rt_.ends;
        open();
        type(c.key, Qt::AltModifier);
        EXPECT_EQ(rt_.ends, ends_before + 1) << "at once, as on Windows";
        EXPECT_EQ(std::filesystem::exists(settings_path()), c.writes);
    }
}

// Speed position 10 minus 7 is 3, which is written as Speed 11 - 3 = 8. Size becomes 4 and the
// cleared box 0, each written as "Key= value".
TEST_F(SetupDialogTest, OkWritesTheSectionFromTheControls) {
    open();
    type(Qt::Key_T, Qt::AltModifier);
    for (int i = 0; i < 7; ++i) type(Qt::Key_Left);  // speed position 3
    type(Qt::Key_S, Qt::AltModifier);
    for (int i = 0; i < 4; ++i) type(Qt::Key_Right);  // size 4
    type(Qt::Key_M, Qt::AltModifier);                 // music cleared
    ASSERT_EQ(dialog_->check_state("chkMusic"), CheckState::Cleared);
    type(Qt::Key_Return);

    EXPECT_EQ(rt_.ends, 1);
    const auto file = settings_path();
    EXPECT_EQ(posix::profile::read_int(file, kSettingsSection, "Speed", -99), 8);
    EXPECT_EQ(posix::profile::read_int(file, kSettingsSection, "Size", -99), 4);
    EXPECT_EQ(posix::profile::read_int(file, kSettingsSection, "Music", -99), 0);
    EXPECT_EQ(settings_text(), "[Screen Saver.Tunnix]\nSpeed= 8\nSize= 4\nMusic= 0\n");
}

// Other sections are kept. Values are written back as loaded, including Speed 11 and Music 2, in
// the "Key= value" form.
TEST_F(SetupDialogTest, OkWithoutChangesWritesBackWhatWasLoadedGreyedToo) {
    write_settings("[Other]\nx=1\n\n[Screen Saver.Tunnix]\nSpeed=11\nSize=0\nMusic=2\n");
    open();
    type(Qt::Key_Return);
    EXPECT_EQ(rt_.ends, 1);
    EXPECT_EQ(settings_text(), "[Other]\nx=1\n\n[Screen Saver.Tunnix]\nSpeed= 11\nSize= 0\nMusic= 2\n");
}

// control.ini made a folder: it cannot be read, so the dialog says so above the defaults; OK
// cannot write it, so a message box names the file and the dialog stays with the values.
TEST_F(SetupDialogTest, ASettingsFileThatIsAFolderIsToldOfAndNotTakenForSaved) {
    // A folder in the settings file's place makes the file unreadable and unwritable.
    std::filesystem::create_directories(settings_path());
    open();
    auto* notice = qobject_cast<QLabel*>(control(kNoticeLabel));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text().toStdString(), kUnreadableNotice);
    // Position 10 is the default Speed 1.
    EXPECT_EQ(slider("sldSpeed")->value(), 10) << "the defaults";

    type(Qt::Key_S, Qt::AltModifier);
    for (int i = 0; i < 3; ++i) type(Qt::Key_Right);  // size 3

    // The message box runs its own loop inside the OK handler: a timer looks for it.
    std::string title, text;
    // The timer fires inside the message box's own event loop, reads the box's title and text, and
    // clicks its Ok. It is stopped once Return, and with it the OK handler, has returned.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        title = box->windowTitle().toStdString();
        text = box->text().toStdString();
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(10);
    focus("cmdOK");
    // Does not return until the message box has been closed.
    type(Qt::Key_Return);
    poll.stop();

    EXPECT_EQ(title, kSaveFailedTitle);
    EXPECT_NE(text.find(settings_path().string()), std::string::npos) << text;
    EXPECT_NE(text.find("it is a folder"), std::string::npos) << text;
    EXPECT_EQ(rt_.ends, 0) << "the dialog stays open";
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(slider("sldSize")->value(), 3) << "the values are kept";

    // The folder gone, OK saves what is in the dialog. (The offscreen platform does not give
    // the activation back to the dialog when the message goes, as a desktop does.)
    std::filesystem::remove(settings_path());
    QApplication::setActiveWindow(dialog_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_));
    focus("cmdOK");
    type(Qt::Key_Return);
    EXPECT_EQ(rt_.ends, 1);
    EXPECT_EQ(posix::profile::read_int(settings_path(), kSettingsSection, "Size", -99), 3);
}

// A readable file leaves the notice label present but hidden.
TEST_F(SetupDialogTest, ANoticeOnlyWhenTheFileCannotBeRead) {
    write_settings("[Screen Saver.Tunnix]\nSize=4\n");
    open();
    ASSERT_NE(control(kNoticeLabel), nullptr);
    EXPECT_FALSE(control(kNoticeLabel)->isVisible());
    EXPECT_EQ(slider("sldSize")->value(), 4);
}

// Closing the dialog from outside ends show_modal without ending the program and without writing
// the file.
TEST_F(SetupDialogTest, CloseFromOutsideEndsTheModalDisplayWithoutWriting) {
    load_settings(rt_, settings_);
    SetUpForm form(rt_, settings_);
    bool closed = false;
    // With a zero delay the timer runs once show_modal's loop is processing events, when the
    // dialog is already visible.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && qobject_cast<QDialog*>(w)) closed = w->close();
    });
    rt_.show_modal(form);  // returns only once the window has gone
    EXPECT_TRUE(closed);
    EXPECT_EQ(rt_.ends, 0);
    EXPECT_FALSE(std::filesystem::exists(settings_path()));
}

// The dialog as the program shows it, at the screen's own DPI: the rectangles and the font both
// scale with it. This run's screen is at 96 DPI; the runs named after 144, 192 and 288 DPI
// give the offscreen screen that DPI (TUNNIX_TEST_SCREEN_DPI says which).
class SetupDialogAtScreenDpi : public WidgetTest {};

// The DPI comes from TUNNIX_TEST_SCREEN_DPI, or is 96 when that is unset.
TEST_F(SetupDialogAtScreenDpi, CheckBoxCaptionIsDrawnWhole) {
    const int dpi =
        qEnvironmentVariableIsSet("TUNNIX_TEST_SCREEN_DPI") ? qEnvironmentVariableIntValue("TUNNIX_TEST_SCREEN_DPI") : 96;
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(qRound(screen->logicalDotsPerInchY()), dpi) << "the run's screen";
    ASSERT_EQ(qRound(screen->devicePixelRatio()), 1) << "one pixel of ours is one device pixel";
    // A DPI of 0 makes the runtime take the screen's DPI, so the rectangles are scaled as the
    // program would scale them.
    EndRecordingRuntime rt(0);  // the screen's DPI, as the program takes it
    Settings settings;
    load_settings(rt, settings);
    SetUpForm form(rt, settings);
    const std::unique_ptr<FormWindow> window = rt.open(form);
    auto* dialog = dynamic_cast<DialogWindow*>(window.get());
    ASSERT_NE(dialog, nullptr);
    const float tpp = twips_per_pixel_for_dpi(float(dpi));

    int boxes = 0;
    for (const ControlDesc& c : kSetUpFormControls) {
        if (c.kind != ControlKind::CheckBox) continue;
        ++boxes;
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpi) + " DPI");
        auto* box = qobject_cast<QCheckBox*>(dialog->control_widget(c.name));
        ASSERT_NE(box, nullptr);
        // At its rectangle's place and height; wider only where its caption needs it.
        const QRect at = box->geometry();
        EXPECT_EQ(at.left(), twips_to_pixels(float(c.rect.left), tpp));
        EXPECT_EQ(at.top(), twips_to_pixels(float(c.rect.top), tpp));
        EXPECT_EQ(at.height(), twips_to_pixels(float(c.rect.height), tpp));
        // The width may only grow, where the caption needs more than the rectangle gives.
        EXPECT_GE(at.width(), twips_to_pixels(float(c.rect.width), tpp));

        // Drawn 200 pixels wider than it is, the box paints nothing from its own width on: the
        // caption ends inside it.
        box->resize(at.width() + 200, at.height());
        QImage painted(box->size(), QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        // Without DrawWindowBackground only the box's own painting reaches the transparent image,
        // so non-zero alpha marks drawn pixels.
        box->render(&painted, {}, {}, QWidget::DrawChildren);
        // The box is put back to its real size before its width is used below.
        box->resize(at.size());
        int rightmost = -1;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x)
                if (qAlpha(painted.pixel(x, y)) != 0) rightmost = std::max(rightmost, x);
        const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box);
        EXPECT_GT(rightmost, indicator) << "the caption is drawn at all";
        EXPECT_LT(rightmost, at.width()) << "the caption runs past the box's right edge, which cuts it";

        // By the font's own measure, the caption fits the text area the style leaves it.
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect text_area = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        // TextShowMnemonic measures the caption as drawn, without the access-key marker counted as
        // a character.
        EXPECT_LE(box->fontMetrics().size(Qt::TextShowMnemonic, box->text()).width(), text_area.width());
    }
    // Makes sure the loop checked at least one box rather than passing on an empty set.
    EXPECT_GT(boxes, 0);
}

}  // namespace
}  // namespace tunnix::testing
