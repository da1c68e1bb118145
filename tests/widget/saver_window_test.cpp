// The real saver form in the Qt saver window: the display box on whole pixels, the frames
// drawn 1:1, the input that ends the program and the close from outside.

#include <signal.h>

#include <QCursor>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <fstream>
#include <functional>

#include "frame_match.h"
#include "platform/qt/saver_window.h"
#include "saver/tunnix_form.h"
#include "settings/settings.h"
#include "widget_fixture.h"

namespace tunnix::testing {
namespace {

// The offscreen platform's screens (offscreen_screens.json): the primary is 800 by 600, the
// size the worked examples use.
const QRect kScreen(0, 0, 800, 600);
// The second offscreen screen sits to the right of the primary. The cover test finds its window by
// exactly this rectangle.
const QRect kSecondScreen(800, 0, 640, 480);
// Placed at the primary screen's centre in SetUp. A move report at this point counts as no
// movement.
const QPoint kRestingPointer(400, 300);

// Polls until done; the deadline only ends a run whose state never comes.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 30000) {
    // Each pass runs qWait(2), which processes events, so the timers and queued calls being waited
    // for can run. The result is false only once the timeout has passed.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms) return false;
        QTest::qWait(2);
    }
    return true;
}

// Counts unloads and tune completions and records the thread and code, then forwards each call to
// TunnixForm so the form behaves as it would untested.
class RecordingTunnixForm : public TunnixForm {
public:
    using TunnixForm::TunnixForm;
    void on_unload(Window& w, int16_t& cancel) override {
        ++unloads;
        TunnixForm::on_unload(w, cancel);
    }
    void on_media_done(Window& w, std::string_view control, int16_t code) override {
        ++completions;
        // Compares against the application's own thread, which is the UI thread. The tune test
        // expects this counter to stay at zero.
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++off_ui_thread;
        last_code = code;
        TunnixForm::on_media_done(w, control, code);
    }
    int unloads = 0;
    int completions = 0;
    int off_ui_thread = 0;
    int16_t last_code = 0;
};

// A standard MIDI file of one 125 ms note: format 0, 96 ticks a quarter at 120 bpm.
const unsigned char kShortTune[] = {
    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
    'M', 'T', 'r', 'k', 0, 0, 0, 12,
    0x00, 0x90, 60, 100,  // note on
    0x18, 0x80, 60, 64,   // 24 ticks later: note off
    0x00, 0xFF, 0x2F, 0x00,
};

class SaverWindowTest : public WidgetTest {
protected:
    // Checks that the offscreen platform gives the expected primary screen and a second one. The
    // pointer is placed before any window opens, so the first pointer report a window gets is at
    // kRestingPointer.
    void SetUp() override {
        WidgetTest::SetUp();
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), kScreen);
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
        QCursor::setPos(kRestingPointer);
    }
    void TearDown() override {
        // The window goes first, before the base fixture's teardown, so it is not left behind the
        // fixture it was opened with.
        window_.reset();
        WidgetTest::TearDown();
    }

    // Opens a saver at the given Size with Speed 1 and Music 0, so no tune plays.
    void open(int16_t size) {
        // The old window is destroyed before form_ is replaced, so a window never outlives the
        // form it was opened for.
        window_.reset();
        settings_ = {};
        settings_.Speed = 1;
        settings_.Size = size;
        settings_.Music = 0;
        form_ = std::make_unique<RecordingTunnixForm>(rt_, settings_);
        window_ = rt_.open(*form_);
        ASSERT_NE(window_, nullptr);
        // Fails the test if the runtime opened anything other than a SaverWindow.
        saver_ = dynamic_cast<SaverWindow*>(window_.get());
        ASSERT_NE(saver_, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(saver_));
        settle();
    }

    Settings settings_;
    std::unique_ptr<RecordingTunnixForm> form_;
    std::unique_ptr<FormWindow> window_;
    SaverWindow* saver_ = nullptr;
};

TEST_F(SaverWindowTest, CoversTheScreenBorderlessAndBlack) {
    open(0);
    EXPECT_EQ(saver_->geometry(), kScreen);
    EXPECT_TRUE(saver_->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(saver_->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_TRUE(saver_->hasMouseTracking());
    EXPECT_EQ(saver_->windowTitle().toStdString(), kTunnixFormDesc.caption);
}

// Worked cases at 800 by 600. For Size 0 the target is 240 by 180, centred at ((800-240)/2,
// (600-180)/2) = (280, 210). For Size 20 the target is 1360 by 1020, so the box starts at (-280,
// -210) and only the part on screen is visible, beginning 280 by 210 into the box. Size -2 gives
// 128 by 96 at (336, 252).
TEST_F(SaverWindowTest, DisplayBoxLandsOnTheWorkedPixelRectangles) {
    const struct {
        int16_t size;
        QRect visible;
        QPoint origin;  // the visible part's place inside the box
        QSize target;   // the stretch target
    } cases[] = {
        {0, {280, 210, 240, 180}, {0, 0}, {240, 180}},
        {5, {140, 105, 520, 390}, {0, 0}, {520, 390}},
        {10, {0, 0, 800, 600}, {0, 0}, {800, 600}},
        {20, {0, 0, 800, 600}, {280, 210}, {1360, 1020}},  // box at (-280, -210)
        {-2, {336, 252, 128, 96}, {0, 0}, {128, 96}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("Size " + std::to_string(c.size));
        open(c.size);
        EXPECT_EQ(saver_->visible_box(), c.visible);
        const Surface s = saver_->picture_surface(kDisplayBox);
        EXPECT_EQ(QRect(s.origin_x, s.origin_y, s.width, s.height), QRect(c.origin, c.visible.size()));
        const TargetSize t = stretch_target(settings_.ScaleFactor);
        EXPECT_EQ(QSize(t.width, t.height), c.target);
        const BoxGeometry g = saver_->control_geometry(kDisplayBox);
        // Control geometry is in twips at 12 a pixel, so a 240-pixel target is a 2880-twip box.
        EXPECT_EQ(g.width, float(c.target.width() * 12)) << "the box is the target's size";
        // The box's left edge lies origin.x pixels before the visible part, e.g. Size 20: (0 -
        // 280) * 12 = -3360 twips.
        EXPECT_EQ(g.left, float((c.visible.left() - c.origin.x()) * 12));
    }
}

TEST_F(SaverWindowTest, TicksDrawCellsOneToOneWithBlackAround) {
    for (int16_t size : {0, 5, 20}) {
        SCOPED_TRACE("Size " + std::to_string(size));
        open(size);
        // Three frames ensure the timer has drawn at least once before the grab.
        ASSERT_TRUE(wait_until([&] { return form_->frame_index() >= 3; })) << "the timer ticks";
        const QImage shot = saver_->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shot.size(), kScreen.size());
        const QRect box = saver_->visible_box();
        const Surface s = saver_->picture_surface(kDisplayBox);
        auto sheet = FrameSheet::load(rt_.frame_sheet_bytes(), nullptr);
        ASSERT_TRUE(sheet.has_value());
        // The callback offsets each point by the box's top-left corner, so matching_cell sees the
        // box's own coordinates.
        const int cell = matching_cell(*sheet, stretch_target(settings_.ScaleFactor), box.width(), box.height(),
                                       s.origin_x, s.origin_y,
                                       [&](int x, int y) { return shot.pixel(box.left() + x, box.top() + y); });
        EXPECT_GE(cell, 0) << "the box shows one whole cell, stretched exactly";
        // Every pixel outside the visible box must be black.
        int not_black = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (!box.contains(x, y) && (shot.pixel(x, y) & 0xFFFFFF) != 0) ++not_black;
        EXPECT_EQ(not_black, 0);
    }
}

// Wayland's backing store keeps an alpha channel: the box must reach it opaque, whatever the
// top byte of the frames' pixels.
TEST_F(SaverWindowTest, TheBoxIsOpaqueOnAStoreWithAlpha) {
    open(5);
    ASSERT_TRUE(wait_until([&] { return form_->frame_index() >= 3; })) << "the timer ticks";
    // Rendering into a fully transparent ARGB store shows any pixel the window leaves with alpha
    // below 255, including ones outside the box.
    QImage store(kScreen.size(), QImage::Format_ARGB32_Premultiplied);
    store.fill(Qt::transparent);
    saver_->render(&store);
    const QRect box = saver_->visible_box();
    int clear = 0;
    for (int y = 0; y < store.height(); ++y)
        for (int x = 0; x < store.width(); ++x)
            if (qAlpha(store.pixel(x, y)) != 255) ++clear;
    EXPECT_EQ(clear, 0) << "pixels a compositor would blend with what lies under the window";
    const Surface s = saver_->picture_surface(kDisplayBox);
    auto sheet = FrameSheet::load(rt_.frame_sheet_bytes(), nullptr);
    ASSERT_TRUE(sheet.has_value());
    const int cell = matching_cell(*sheet, stretch_target(settings_.ScaleFactor), box.width(), box.height(), s.origin_x,
                                   s.origin_y, [&](int x, int y) { return store.pixel(box.left() + x, box.top() + y); });
    EXPECT_GE(cell, 0) << "the box shows one whole cell";
}

TEST_F(SaverWindowTest, HidesThePointerWhileUp) {
    open(0);
    // While the saver is up the runtime's cursor count is -1 and Qt's override cursor is blank.
    EXPECT_EQ(rt_.cursor_count(), -1);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    QTest::keyClick(saver_, Qt::Key_A);
    EXPECT_EQ(rt_.ends, 1);
    EXPECT_EQ(rt_.cursor_count(), 0) << "ExitSaver shows the pointer again";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Each case opens a fresh saver. A press without a release does not end it; the release does, as a
// later test shows.
TEST_F(SaverWindowTest, InputEndsTheProgramAndARestingPointerDoesNot) {
    const struct {
        const char* what;
        std::function<void(QWidget*)> act;
        bool ends;
    } cases[] = {
        {"no input", [](QWidget*) {}, false},
        {"report at the same place", [](QWidget* w) { QTest::mouseMove(w, kRestingPointer); }, false},
        {"one pixel right", [](QWidget* w) { QTest::mouseMove(w, kRestingPointer + QPoint(1, 0)); }, true},
        {"one pixel up", [](QWidget* w) { QTest::mouseMove(w, kRestingPointer - QPoint(0, 1)); }, true},
        {"a letter", [](QWidget* w) { QTest::keyClick(w, Qt::Key_A); }, true},
        {"Tab", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Tab); }, true},
        {"Shift alone", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Shift); }, true},
        {"click", [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, kRestingPointer); }, true},
        {"right click", [](QWidget* w) { QTest::mouseClick(w, Qt::RightButton, {}, kRestingPointer); }, true},
        {"button held", [](QWidget* w) { QTest::mousePress(w, Qt::LeftButton, {}, kRestingPointer); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int ends_before = rt_.ends;
        open(0);
        // Opening delivers the pointer's first position, which must only be recorded, not taken
        // for movement.
        ASSERT_EQ(rt_.ends, ends_before) << "the first report only records";
        c.act(saver_);
        settle();
        EXPECT_EQ(rt_.ends - ends_before, c.ends ? 1 : 0);
        // ended() must agree with the runtime's count of ends.
        EXPECT_EQ(saver_->ended(), c.ends);
    }
}

// Finds the visible top-level window, other than the saver, that covers the given screen exactly;
// nullptr if there is none.
QWidget* cover_of(const QRect& screen, const QWidget* saver) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != saver && w->isVisible() && w->geometry() == screen) return w;
    return nullptr;
}

// Size 10 fills the primary screen. The second screen gets a black, borderless cover, and input to
// it ends the program just as input to the saver does.
TEST_F(SaverWindowTest, OtherScreensGetABlackCoverWhoseInputCounts) {
    const struct {
        const char* what;
        std::function<void(QWidget*)> act;
        bool ends;
    } cases[] = {
        {"nothing", [](QWidget*) {}, false},
        {"a key", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Space); }, true},
        {"a click", [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, 10)); }, true},
        // Where the pointer rests, in the cover's own coordinates: no movement, no end.
        {"a report where the pointer rests",
         [](QWidget* w) { QTest::mouseMove(w, w->mapFromGlobal(kRestingPointer)); }, false},
        {"a movement", [](QWidget* w) { QTest::mouseMove(w, QPoint(100, 100)); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int ends_before = rt_.ends;
        open(10);
        QWidget* cover = cover_of(kSecondScreen, saver_);
        ASSERT_NE(cover, nullptr);
        EXPECT_TRUE(cover->windowFlags() & Qt::FramelessWindowHint);
        const QImage shot = cover->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFF, 0u);
        // (639, 479) is the cover's last pixel on a 640 by 480 screen.
        EXPECT_EQ(shot.pixel(639, 479) & 0xFFFFFF, 0u);
        // For the resting case the cover, at x 800, receives kRestingPointer as (-400, 300) in its
        // own coordinates. That is the same global point, so there is no movement.
        c.act(cover);
        settle();
        EXPECT_EQ(rt_.ends - ends_before, c.ends ? 1 : 0);
        // The animation's box stays on the primary screen whatever happens on the cover.
        EXPECT_EQ(saver_->visible_box(), kScreen) << "the animation stays on the primary screen";
    }
}

// A press alone ends nothing; the release ends the program at once.
TEST_F(SaverWindowTest, ReleaseOfAHeldButtonIsTheClick) {
    open(0);
    QTest::mousePress(saver_, Qt::LeftButton, {}, kRestingPointer);
    settle();
    ASSERT_EQ(rt_.ends, 0);
    QTest::mouseRelease(saver_, Qt::LeftButton, {}, kRestingPointer);
    EXPECT_EQ(rt_.ends, 1);
}

TEST_F(SaverWindowTest, NothingIsDeliveredAfterTheEnd) {
    open(0);
    QTest::keyClick(saver_, Qt::Key_A);
    ASSERT_EQ(rt_.ends, 1);
    // The frame index after the end must not move again.
    const int16_t frame = form_->frame_index();
    QTest::keyClick(saver_, Qt::Key_B);
    QTest::qWait(50);  // five ticks' worth
    EXPECT_EQ(rt_.ends, 1);
    EXPECT_EQ(form_->frame_index(), frame) << "the timer stopped with the end";
}

// Closing the window, SIGTERM and SIGINT must each run the form's unload exactly once, let
// show_modal return, and not count as an end of the program.
TEST_F(SaverWindowTest, CloseFromOutsideRunsUnloadAndReturnsFromTheModalDisplay) {
    const struct {
        const char* how;
        std::function<void(QWidget*)> close;
    } cases[] = {
        {"window close", [](QWidget* w) { w->close(); }},
        {"SIGTERM", [](QWidget*) { ::raise(SIGTERM); }},
        {"SIGINT", [](QWidget*) { ::raise(SIGINT); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        settings_ = {};
        settings_.Speed = 1;
        // A new form on the stack for each case, so the unload count starts at zero.
        RecordingTunnixForm form(rt_, settings_);
        // Queued before show_modal because show_modal does not return while the window is up. The
        // lambda captures c by reference, which holds because show_modal returns within this
        // iteration.
        QTimer::singleShot(30, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && dynamic_cast<SaverWindow*>(w)) c.close(w);
        });
        rt_.show_modal(form);  // returns only once the window has gone
        EXPECT_EQ(form.unloads, 1);
        EXPECT_EQ(rt_.ends, 0);
    }
}

// A tune that is too short to wait on must keep being replayed. Each completion must reach the
// form on the UI thread, and none may arrive after the window goes.
TEST_F(SaverWindowTest, TuneCompletionsReachTheFormOnTheUiThreadAndTheTuneRepeats) {
    // The media control renders into a file here: this machine may have no sound card.
    posix::FluidMediaOptions media;
    media.audio_drivers = {"file"};
    media.audio_file = (dir_ / "heard.wav").string();
    // A separate runtime is used because the media options are given when a runtime is built; rt_
    // has none.
    EndRecordingRuntime rt(kTestDpi, media);
    std::filesystem::create_directories(posix::windows_directory());
    // The tune is written where the form looks for it, under the windows directory that GetWinDir
    // reports below.
    std::ofstream(posix::windows_directory() / "kelvaro.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(kShortTune), sizeof kShortTune);

    Settings settings;
    settings.Speed = 1;
    settings.Music = 1;
    settings.WinDir = GetWinDir(rt);
    RecordingTunnixForm form(rt, settings);
    auto window = rt.open(form);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(wait_until([&] { return form.completions >= 3; }))
        << "each end plays the tune again, whose end is reported again";
    EXPECT_EQ(form.off_ui_thread, 0);
    // The last completion the form received carried code 1.
    EXPECT_EQ(form.last_code, 1);

    window.reset();  // closes the device and joins its thread
    // The count once the window is gone; it must not grow during the wait below.
    const int seen = form.completions;
    QTest::qWait(400);  // longer than the tune: a completion on its way would have arrived
    EXPECT_EQ(form.completions, seen) << "nothing reaches the form once its window has gone";
    EXPECT_EQ(rt.ends, 0);
}

}  // namespace
}  // namespace tunnix::testing
