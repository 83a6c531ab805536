/*
 * Drives the real joystick window through its life: start-up and port search, poll ticks, reports,
 * link care and closing. The brick and the recording reporter write to one log, so a comparison of
 * that log fixes the order of commands and boxes together. Many tests run the event loop again
 * from inside a brick call or an open box, because that is where a poll tick could slip into a
 * handler that has not finished. The message box tests use real QMessageBox windows instead, which
 * block their caller, so a timer set beforehand reads and closes them.
 */
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <SDL.h>

#include <algorithm>
#include <utility>

#include "core/WindowTable.h"
#include "linux/sdl/SdlJoystick.h"
#include "tests/linux/qt/FormFixture.h"
#include "tests/support/VirtualJoystick.h"

using dorvane::CloseChoice;
using dorvane::kStopped;
using dorvane::testing::Calls;
using dorvane::testing::FormFixture;
using dorvane::testing::ScriptedCare;
using dorvane::testing::ScriptedJoystick;
using dorvane::testing::VirtualJoystick;

namespace {

// Long enough for a loaded machine: the waits end as soon as their condition holds.
constexpr int kLongWaitMs = 20000;

// The message boxes on screen now.
QList<QMessageBox*> OpenBoxes()
{
    // Qt's list of top-level widgets also holds hidden ones, so a box that is closed but not yet
    // deleted has to be filtered out.
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes << box;
    }
    return boxes;
}

// Logs the window's first paint into the brick's log, to place it among the calls.
class FirstPaintLogger : public QObject {
public:
    // Keeps a reference to the log, which must therefore outlive this object.
    explicit FirstPaintLogger(std::vector<std::string>& log) : log_(log) {}

    // A filter sees the event before the window does, so the entry is made ahead of the painting
    // itself. Returning false lets the event go on to the window.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            log_.push_back("Drawn");
        }
        return false;
    }

private:
    std::vector<std::string>& log_;
    // Holds the log to one entry, however often the window is repainted.
    bool painted_ = false;
};

}  // namespace

class FormLifecycleTest : public QObject {
    Q_OBJECT

private slots:
    void startUp_data();
    void startUp();
    void showRunsOnlyOnce();
    void failedCloseLinkKeepsTheWindowOpen();
    void closedDuringTheFirstSearchPollsNoMore();
    void stickForwardDrivesBothSidesInOneTick();
    void noJoystickShowsTheMessageOnce();
    void lastingBrickErrorShowsOneReportAtATime();
    void noTickWhileAReportIsOpen();
    void otherHandlersRunWhileAReportIsOpen();
    void noTickInsideAnotherHandler_data();
    void noTickInsideAnotherHandler();
    void messageBoxes_data();
    void messageBoxes();
    void careGoesOnBehindItsOwnBoxAndTheNextReportWaits();
    void aCareReportSaysWhatBecameOfItAndClosesOnceItHoldsNoMore();
    void careGoesOnAfterPollingStopped();
    void closeWithTheLinkLost_data();
    void closeWithTheLinkLost();
    void closeAnywayBox_data();
    void closeAnywayBox();
};

void FormLifecycleTest::startUp_data()
{
    // Zero stands for an empty answeringPort, since a plain int column cannot hold one.
    QTest::addColumn<int>("answeringPort");  // 0: none answers
    QTest::addColumn<bool>("openLinkFails");
    QTest::addColumn<QStringList>("expected");

    // The search goes up from port 1 and ends at the first that answers, so port 4 is not tried.
    // The power is sent and all of this is done before the first paint.
    QTest::newRow("brick on port 3")
        << 3 << false
        << QStringList{"put_ComPortNo(1)", "OpenLink()", "put_ComPortNo(2)", "OpenLink()", "put_ComPortNo(3)",
                       "OpenLink()", "MotorsPower(02,2,4)", "Drawn"};
    // With no answer all four ports are tried, and the power is sent all the same.
    QTest::newRow("brick on no port")
        << 0 << false
        << QStringList{"put_ComPortNo(1)", "OpenLink()", "put_ComPortNo(2)", "OpenLink()", "put_ComPortNo(3)",
                       "OpenLink()", "put_ComPortNo(4)", "OpenLink()", "MotorsPower(02,2,4)", "Drawn"};
    // A call that fails, unlike a port that stays silent, ends the search at once: no second port
    // and no power call, just the report.
    QTest::newRow("OpenLink fails on port 1")
        << 1 << true << QStringList{"put_ComPortNo(1)", "OpenLink()", "Report: No link.", "Drawn"};
}

void FormLifecycleTest::startUp()
{
    QFETCH(int, answeringPort);
    QFETCH(bool, openLinkFails);
    QFETCH(QStringList, expected);
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    f.brick.answeringPort = answeringPort ? std::optional<std::int32_t>(answeringPort) : std::nullopt;
    if (openLinkFails)
        f.brick.Fail("OpenLink", 1, "No link.");
    // Watches from before show(), so the first paint cannot be missed. Declared after the fixture,
    // it is destroyed first, while the log it refers to still exists.
    FirstPaintLogger paints(f.brick.calls);
    f.form.installEventFilter(&paints);
    QVERIFY(f.brick.calls.empty());

    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    // The window can be exposed before its paint is logged, so this waits for the number of
    // entries.
    QTRY_VERIFY(f.brick.calls.size() >= std::size_t(expected.size()));

    // Only the start is compared, because poll ticks may already have added calls behind it.
    QCOMPARE(Calls(f.brick).mid(0, expected.size()), expected);
    QVERIFY(f.form.isVisible());
    QVERIFY(f.JoyTimer()->isActive());
    // The first tick comes from the event loop, after the start-up.
    joystick.next = dorvane::JoyReading{32768, 0, 0, 0};
    QVERIFY(f.WaitForTicks());
    // For each side the direction goes out before the motor is switched on.
    QCOMPARE(Calls(f.brick), QStringList({"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}));
}

void FormLifecycleTest::showRunsOnlyOnce()
{
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    QVERIFY(f.ShowAtRest());

    // Hiding and showing, then minimizing and restoring, give the window further show events.
    // ShowAtRest has emptied the log, so a repeated port search would appear in it.
    f.form.hide();
    f.form.show();
    f.form.showMinimized();
    f.form.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    QCOMPARE(Calls(f.brick), QStringList());
}

void FormLifecycleTest::failedCloseLinkKeepsTheWindowOpen()
{
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    QVERIFY(f.ShowAtRest());
    // Fails one call, so the second close below succeeds.
    f.brick.Fail("CloseLink", 1, "Port busy.");

    // close() returns false when the window refuses to go. The poll timer is stopped even so, and
    // no tick can drive the motors after the failed attempt.
    QVERIFY(!f.form.close());
    QCOMPARE(Calls(f.brick), QStringList({"CloseLink()", "Report: Port busy."}));
    QVERIFY(f.form.isVisible());
    QVERIFY(!f.JoyTimer()->isActive());

    // Sends no motor command either time.
    QVERIFY(f.form.close());
    QCOMPARE(Calls(f.brick), QStringList({"CloseLink()"}));
    QVERIFY(!f.form.isVisible());
    QVERIFY(!f.JoyTimer()->isActive());
}

// The first search may run the event loop while it waits, and the window may be
// closed then; the search goes on to its end, and polling stays stopped.
void FormLifecycleTest::closedDuringTheFirstSearchPollsNoMore()
{
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    // No port answers, so the search has to go through them all and leaves room for the close in
    // its midst.
    f.brick.answeringPort.reset();
    f.brick.during = [&](const std::string& call) {
        // The window is hidden after the first close, so the later OpenLink calls do not close it
        // again.
        if (call == "OpenLink()" && f.form.isVisible())
            f.form.close();
    };
    // The whole search runs inside show(), which is why the hook can be taken away on the next
    // line.
    f.form.show();
    f.brick.during = nullptr;
    QVERIFY(f.form.closed());
    QVERIFY(!f.JoyTimer()->isActive());
    const QStringList calls = Calls(f.brick);
    // The close lands inside the first OpenLink, yet the search still ends with its usual power
    // call, checked below.
    QCOMPARE(calls.mid(0, 3), QStringList({"put_ComPortNo(1)", "OpenLink()", "CloseLink()"}));
    QCOMPARE(calls.back(), QString("MotorsPower(02,2,4)"));
}

void FormLifecycleTest::stickForwardDrivesBothSidesInOneTick()
{
    VirtualJoystick device;
    QVERIFY2(device.ok(), SDL_GetError());
    // The device and its pushed axis are in place before the reader is made, so the first tick
    // already finds the stick forward. The full negative value on this axis means forward.
    device.Axis(1, -32768);
    dorvane::SdlJoystick reader;
    FormFixture f(reader);
    f.form.show();
    // Empties the log of the start-up calls; the result is not needed.
    Calls(f.brick);

    QVERIFY(f.WaitForTicks());
    QCOMPARE(Calls(f.brick), QStringList({"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}));
    QVERIFY(f.WaitForTicks());
    // The stick has not moved, and a direction already sent is not sent again.
    QCOMPARE(Calls(f.brick), QStringList());
}

void FormLifecycleTest::noJoystickShowsTheMessageOnce()
{
    // No virtual device is attached in this test, so the reader has none to find.
    dorvane::SdlJoystick reader;
    FormFixture f(reader);
    f.form.show();
    Calls(f.brick);

    // The window's handler stops the timer during this tick, but the same timeout signal still
    // goes on to the counter, so the wait counts its one tick and succeeds.
    QVERIFY(f.WaitForTicks());
    QCOMPARE(Calls(f.brick), QStringList({"Message: Cannot find the joystick."}));
    // Polling has stopped for good; the window's own handlers still work.
    QVERIFY(!f.JoyTimer()->isActive());
    QTest::mouseClick(f.Find("RMotorB"), Qt::LeftButton);
    QCOMPARE(Calls(f.brick), QStringList({"MotorsPower(1,2,4)"}));
}

void FormLifecycleTest::lastingBrickErrorShowsOneReportAtATime()
{
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    QVERIFY(f.ShowAtRest());
    // Far more failures than the two ticks need, so the error lasts for the whole test.
    f.brick.Fail("MotorsForward", 1000, "Brick not responding.");
    joystick.next = dorvane::JoyReading{32768, 0, 0, 0};

    // Each box stays up while three more ticks come due. Qt fires no timer again
    // while its own tick still runs, so this waits by the clock, not by the timer.
    QStringList callsWhileOpen;
    // Notes the log's length when the box opens, just after its own entry, so that whatever is
    // added while it stands counts as a call made behind it.
    f.reporter.whileOpen = [&] {
        const std::size_t before = f.brick.calls.size();
        QTest::qWait(3 * dorvane::kPollIntervalMs);
        for (std::size_t i = before; i < f.brick.calls.size(); ++i)
            callsWhileOpen << QString::fromStdString(f.brick.calls[i]);
    };
    QVERIFY(f.WaitForTicks(2));

    // The failed call ends its tick: neither MotorsOn nor the other side follows. The direction
    // does not count as sent, so the next tick tries it again.
    QCOMPARE(Calls(f.brick), QStringList({"MotorsForward(0)", "Report: Brick not responding.", "MotorsForward(0)",
                                          "Report: Brick not responding."}));
    QCOMPARE(callsWhileOpen, QStringList());
    QCOMPARE(f.reporter.mostOpen, 1);
    QVERIFY(f.JoyTimer()->isActive());
}

void FormLifecycleTest::noTickWhileAReportIsOpen()
{
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    QVERIFY(f.ShowAtRest());
    f.brick.Fail("MotorsPower", 1, "Power refused.");

    // The stick moves while the box is up; the ticks that come due meanwhile are dropped.
    QStringList callsWhileOpen;
    f.reporter.whileOpen = [&] {
        joystick.next = dorvane::JoyReading{32768, 0, 0, 0};
        const std::size_t before = f.brick.calls.size();
        // This box comes from the slider's handler and not from a tick, so the timer still fires
        // behind it and its ticks can be counted. The window must let all three pass without a
        // call.
        QVERIFY(f.WaitForTicks(3));
        for (std::size_t i = before; i < f.brick.calls.size(); ++i)
            callsWhileOpen << QString::fromStdString(f.brick.calls[i]);
    };
    QWidget* speedBar = f.Find("SpeedBar");
    speedBar->setFocus();
    // One step to the right takes the power from 4 to 5.
    QTest::keyPress(speedBar, Qt::Key_Right);
    QCOMPARE(callsWhileOpen, QStringList());
    QCOMPARE(Calls(f.brick), QStringList({"MotorsPower(02,2,5)", "Report: Power refused."}));

    // Polling goes on once the box is closed.
    QVERIFY(f.WaitForTicks());
    // The stick was pushed while the box was up and is still forward, so the first tick after it
    // drives both sides.
    QCOMPARE(Calls(f.brick), QStringList({"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}));
}

void FormLifecycleTest::otherHandlersRunWhileAReportIsOpen()
{
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    QVERIFY(f.ShowAtRest());
    // Names the call with its arguments, so the slider's call fails while the power call from the
    // radio click inside the box goes through and opens no second box.
    f.brick.Fail("MotorsPower(02,2,5)", 1, "Power refused.");

    // Clicks that reach the window while the box is up keep the settings in step with the checks.
    f.reporter.whileOpen = [&] {
        QTest::mouseClick(f.Find("LReversed"), Qt::LeftButton);
        QTest::mouseClick(f.Find("RMotorB"), Qt::LeftButton);
    };
    QWidget* speedBar = f.Find("SpeedBar");
    speedBar->setFocus();
    QTest::keyPress(speedBar, Qt::Key_Right);
    // The slider's value moves to 5 only once its notification is over.
    QCOMPARE(Calls(f.brick), QStringList({"MotorsPower(02,2,5)", "Report: Power refused.", "MotorsPower(1,2,4)"}));
    QVERIFY(f.Find<QCheckBox>("LReversed")->isChecked());
    QVERIFY(f.state.Settings.LeftReversed);
    // The click has changed the setting as well as sent the call: the right side now has motor 1.
    QCOMPARE(f.state.Settings.RightMotor, 1);
}

void FormLifecycleTest::noTickInsideAnotherHandler_data()
{
    QTest::addColumn<QString>("call");  // the brick call that runs the event loop

    // The test shows the window, clicks LMotorB and steps the slider, in that order. The click
    // selects motor 1 for the left side, so the slider's call names outputs 1 and 2 and the new
    // power 5.
    QTest::newRow("show: OpenLink") << "OpenLink()";
    QTest::newRow("radio click: MotorsPower") << "MotorsPower(1,2,4)";
    QTest::newRow("slider step: MotorsPower") << "MotorsPower(12,2,5)";
}

void FormLifecycleTest::noTickInsideAnotherHandler()
{
    QFETCH(QString, call);
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    // With both sides taken as stopped, a tick with the stick at rest has nothing to send before
    // the chosen call comes.
    f.state.LastLeftDirection = kStopped;
    f.state.LastRightDirection = kStopped;

    // The stick is pushed forward while the call waits and ticks come due; a tick
    // let in would drive inside the handler.
    QStringList callsInside;
    bool reached = false;
    f.brick.during = [&](const std::string& made) {
        // The comparison comes first, so reached turns true at the first matching call. Later
        // matches return here, as OpenLink does when it is made for further ports.
        if (QString::fromStdString(made) != call || std::exchange(reached, true))
            return;
        joystick.next = dorvane::JoyReading{32768, 0, 0, 0};
        const std::size_t before = f.brick.calls.size();
        // Runs the event loop inside the brick call, where a nested tick would be let in. A failed
        // check leaves just this lambda, but the test is still marked as failed.
        QVERIFY(f.WaitForTicks(3));
        for (std::size_t i = before; i < f.brick.calls.size(); ++i)
            callsInside << QString::fromStdString(f.brick.calls[i]);
    };
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    QTest::mouseClick(f.Find("LMotorB"), Qt::LeftButton);
    QTest::keyClick(f.Find("SpeedBar"), Qt::Key_Right);
    // Without this a row whose call was never made would pass with an empty list.
    QVERIFY(reached);
    QCOMPARE(callsInside, QStringList());

    // Polling goes on once the handler is over.
    f.brick.during = nullptr;
    joystick.next = dorvane::JoyReading{32768, 0, 0, 0};
    // Drops what the earlier steps and ticks left in the log, so the next comparison starts clean.
    Calls(f.brick);
    QVERIFY(f.WaitForTicks());
    // The left side drives motor 1 now, as the click chose it.
    QCOMPARE(Calls(f.brick), QStringList({"MotorsForward(1)", "MotorsOn(1)", "MotorsForward(2)", "MotorsOn(2)"}));
}

void FormLifecycleTest::messageBoxes_data()
{
    QTest::addColumn<bool>("brickError");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("overForm");  // the reporter stands over a main window

    // The accented letters check that the text reaches the box unchanged.
    QTest::newRow("brick error") << true << QStringLiteral("Ligação perdida.") << int(QMessageBox::Critical) << false;
    QTest::newRow("joystick missing") << false << QStringLiteral("Cannot find the joystick.")
                                      << int(QMessageBox::NoIcon) << false;
    QTest::newRow("brick error, over the main window")
        << true << QStringLiteral("Ligação perdida.") << int(QMessageBox::Critical) << true;
    QTest::newRow("joystick missing, over the main window")
        << false << QStringLiteral("Cannot find the joystick.") << int(QMessageBox::NoIcon) << true;
}

void FormLifecycleTest::messageBoxes()
{
    QFETCH(bool, brickError);
    QFETCH(QString, text);
    QFETCH(int, icon);
    QFETCH(bool, overForm);
    ScriptedJoystick joystick;
    // Made for each row but shown only in those that need a main window under the box.
    FormFixture main(joystick);
    QWidget& form = main.form;
    if (overForm) {
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }

    bool seen = false;
    QString title, shownText;
    // No icon has this value, so it cannot pass for one that was read from a box.
    int shownIcon = -1;
    QMessageBox::StandardButtons buttons;
    bool modal = false;
    QPoint offCentre;
    // Read the box once it is up, then press its OK button.
    QTimer::singleShot(0, this, [&] {
        // Set up beforehand because showing the box blocks this function: the timer fires in the
        // box's own event loop.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            // A modal widget of another kind would block the test for ever, so it is closed; seen
            // stays false and the test fails below.
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        seen = true;
        title = box->windowTitle();
        shownText = box->text();
        shownIcon = box->icon();
        buttons = box->standardButtons();
        modal = box->isModal();
        // Not over the middle of the screen, far from both windows.
        const QPoint centre = overForm ? form.frameGeometry().center() : box->screen()->geometry().center();
        offCentre = box->frameGeometry().center() - centre;
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });

    // With no parent the box is expected in the middle of its screen, otherwise in the middle of
    // the form.
    dorvane::MessageBoxReporter reporter(overForm ? &form : nullptr);
    if (brickError)
        reporter.ShowError(text);
    else
        reporter.ShowJoystickMissing();

    QVERIFY(seen);
    QCOMPARE(title, QString::fromUtf8(dorvane::kFormCaption));
    QCOMPARE(shownText, text);
    QCOMPARE(shownIcon, icon);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(modal);
    // The distance is the horizontal plus the vertical offset; two pixels allow for halves lost in
    // rounding the centres.
    QVERIFY2(offCentre.manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
}

// Real boxes: QMessageBox::exec runs a loop of its own, inside the event that
// showed the box, and the care's timer must fire in it.
void FormLifecycleTest::careGoesOnBehindItsOwnBoxAndTheNextReportWaits()
{
    ScriptedJoystick joystick;
    dorvane::DriveState state;
    dorvane::testing::RecordingBrick brick;
    dorvane::MessageBoxReporter reporter;
    dorvane::TJoystickForm form(state, brick, joystick, reporter);
    ScriptedCare care;
    // Both reports are waiting from the start, so the second could open over the first if the
    // window did not hold it back.
    care.reports = {"The link to the board was lost; reconnecting.", "The board restarted 3 times."};

    // Each box is read once it is up and closed once three care steps ran behind
    // it, or given up on after a long wait.
    struct Seen {
        QString text;
        int stepsAtOpen = 0;
        // Stays at -1 until the watcher closes the box, which the wait at the end relies on.
        int stepsAtClose = -1;
        qsizetype reportsWaiting = -1;
    };
    QList<Seen> seen;
    qsizetype mostOpen = 0;
    QElapsedTimer openFor;
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const QList<QMessageBox*> open = OpenBoxes();
        // Taken at each look, before the early return, so two boxes at once are recorded even
        // though the watcher then leaves them alone.
        mostOpen = std::max(mostOpen, open.size());
        if (open.size() != 1)
            return;
        QMessageBox* box = open.front();
        // The watcher comes round every 10 ms; the mark on the box itself makes sure that it is
        // recorded once, and a new box starts without it.
        if (!box->property("seen").toBool()) {
            box->setProperty("seen", true);
            seen.append({box->text(), care.steps});
            openFor.start();
        }
        // A box opened at step 5 is held until step 8. The time limit closes it even if care has
        // stopped, so the test fails on the counts and does not hang.
        if (care.steps < seen.back().stepsAtOpen + 3 && openFor.elapsed() < kLongWaitMs)
            return;
        seen.back().stepsAtClose = care.steps;
        seen.back().reportsWaiting = qsizetype(care.reports.size());
        box->button(QMessageBox::Ok)->click();
    });
    watcher.start();
    form.SetLinkCare(&care);
    form.show();

    // Two boxes may each use up the long wait, and a third is added for the rest.
    QTRY_VERIFY_WITH_TIMEOUT(seen.size() == 2 && seen.back().stepsAtClose >= 0 && OpenBoxes().isEmpty(),
                             3 * kLongWaitMs);
    QCOMPARE(seen[0].text, QStringLiteral("The link to the board was lost; reconnecting."));
    QCOMPARE(seen[1].text, QStringLiteral("The board restarted 3 times."));
    for (const Seen& box : seen)
        QVERIFY2(box.stepsAtClose >= box.stepsAtOpen + 3, qPrintable(box.text));
    // The second report was still in the queue when the first box closed.
    QCOMPARE(seen[0].reportsWaiting, 1);
    QCOMPARE(mostOpen, 1);
}

// A loss's box says so once the board is back, and goes once that no longer
// holds, with nobody clicking it; it stands clear of the Brick window's status
// lines meanwhile.
void FormLifecycleTest::aCareReportSaysWhatBecameOfItAndClosesOnceItHoldsNoMore()
{
    ScriptedJoystick joystick;
    dorvane::DriveState state;
    dorvane::testing::RecordingBrick brick;
    dorvane::MessageBoxReporter reporter;
    dorvane::TJoystickForm form(state, brick, joystick, reporter);
    reporter.StandOver(&form);
    QWidget statusWindow;
    statusWindow.setWindowTitle(QStringLiteral("Brick"));
    reporter.KeepClearOf(&statusWindow);
    ScriptedCare care;
    const std::string lost = "The link to the board on /dev/ttyACM0 was lost; reconnecting.";
    care.reports = {lost};

    const QRect available = form.screen()->availableGeometry();
    // Puts the form 200 pixels in from the left edge and the status window 12 pixels to its right,
    // so a box centred on the form could reach over the status lines.
    form.move(available.topLeft() + QPoint(200, 0));
    form.show();
    statusWindow.setGeometry(QRect(form.frameGeometry().topRight() + QPoint(12, 0), QSize(400, 500)));
    statusWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&statusWindow));

    // The box's own loop runs the watcher: it reads the box; once the care ran
    // behind it the board is back, and once the box says so, driven again.
    const std::string back = "The board on /dev/ttyACM0 is back; its motors stay stopped.";
    QStringList shown;
    bool clear = false;
    int stepsAtOpen = -1;
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const QList<QMessageBox*> open = OpenBoxes();
        if (open.size() != 1)
            return;
        // Adds a text only when it differs from the last one, so the list holds the changes and
        // not one entry per look.
        if (shown.isEmpty() || shown.back() != open.front()->text())
            shown << open.front()->text();
        // Once true it stays true: a single look that finds the box apart from the status window
        // is enough.
        clear = clear || !open.front()->frameGeometry().intersects(statusWindow.frameGeometry());
        // Moves one stage at a time. The first look notes the step count; three steps later, say
        // from 2 to 5, the loss turns into the message that the board is back. When the box has
        // shown that second text, an empty value says that the report no longer holds, and the box
        // must close by itself.
        if (stepsAtOpen < 0)
            stepsAtOpen = care.steps;
        else if (care.steps >= stepsAtOpen + 3 && care.becomes.empty())
            care.becomes[lost] = back;
        else if (shown.size() == 2)
            care.becomes[lost] = std::nullopt;
    });
    watcher.start();
    form.SetLinkCare(&care);

    // The key must be there with an empty value, so the wait cannot end before the last stage,
    // when no box has opened yet.
    QTRY_VERIFY_WITH_TIMEOUT(care.becomes.count(lost) && !care.becomes[lost] && OpenBoxes().isEmpty(), kLongWaitMs);
    QCOMPARE(shown, (QStringList{QString::fromStdString(lost), QString::fromStdString(back)}));
    QVERIFY2(clear, "the box covers the Brick window");
}

void FormLifecycleTest::careGoesOnAfterPollingStopped()
{
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    ScriptedCare care;
    f.form.SetLinkCare(&care);
    QVERIFY(f.ShowAtRest());

    // The joystick's box is shown inside the poll tick, behind whose timer care goes on.
    bool caredBehindTheBox = false;
    // The wait runs an event loop inside the poll tick, whose own timer cannot fire again until it
    // returns. Steps counted here must therefore come from another timer.
    f.reporter.whileOpen = [&] {
        const int before = care.steps;
        caredBehindTheBox = QTest::qWaitFor([&] { return care.steps >= before + 3; }, kLongWaitMs);
    };
    // An empty reading stands for a missing joystick.
    joystick.next.reset();
    QVERIFY(f.WaitForTicks());
    QVERIFY(caredBehindTheBox);
    QVERIFY(!f.JoyTimer()->isActive());
    QCOMPARE(Calls(f.brick), QStringList({"Message: Cannot find the joystick."}));

    // Takes the hook away so that the report further down does not start the wait for care steps
    // again.
    f.reporter.whileOpen = nullptr;
    const int stopped = care.steps;
    QTRY_VERIFY_WITH_TIMEOUT(care.steps >= stopped + 3, kLongWaitMs);
    // Handed in after polling has stopped for good, so only the care can bring it to the reporter.
    care.reports.push_back("The link to the board was lost; reconnecting.");
    QTRY_VERIFY_WITH_TIMEOUT(!f.brick.calls.empty(), kLongWaitMs);
    QCOMPARE(Calls(f.brick), QStringList({"Report: The link to the board was lost; reconnecting."}));
}

void FormLifecycleTest::closeWithTheLinkLost_data()
{
    QTest::addColumn<bool>("lost");
    QTest::addColumn<int>("choice");  // CloseChoice
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("polling");

    // The choice matters just for a lost link. The last row scripts CloseAnyway as well, and the
    // window stays open because no question is asked.
    QTest::newRow("lost, Close Anyway: the window closes")
        << true << int(CloseChoice::CloseAnyway) << "Ask: Port gone." << true << false;
    // The program stays whole: the stick drives again, and a later close may stop the board.
    QTest::newRow("lost, Keep Open: the window stays, polling again")
        << true << int(CloseChoice::KeepOpen) << "Ask: Port gone." << false << true;
    QTest::newRow("not lost: the plain report, polling stopped")
        << false << int(CloseChoice::CloseAnyway) << "Report: Port gone." << false << false;
}

void FormLifecycleTest::closeWithTheLinkLost()
{
    QFETCH(bool, lost);
    QFETCH(int, choice);
    QFETCH(QString, box);
    QFETCH(bool, closes);
    QFETCH(bool, polling);
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    ScriptedCare care;
    // Decides whether the failed CloseLink leads to the question or to the plain report.
    care.lost = lost;
    f.form.SetLinkCare(&care);
    f.reporter.closeChoice = CloseChoice(choice);
    QVERIFY(f.ShowAtRest());
    f.brick.Fail("CloseLink", 1, "Port gone.");

    // The same failure comes in every row, so the outcome depends on the lost link and the answer
    // alone.
    QCOMPARE(f.form.close(), closes);
    QCOMPARE(Calls(f.brick), QStringList({"CloseLink()", box}));
    QCOMPARE(f.form.isVisible(), !closes);
    QCOMPARE(f.form.closed(), closes);
    // Keeping the window open after a lost link starts polling again, while the plain report
    // leaves it stopped.
    QCOMPARE(f.JoyTimer()->isActive(), polling);
}

void FormLifecycleTest::closeAnywayBox_data()
{
    QTest::addColumn<QString>("answer");  // a button's text, or "Escape"
    QTest::addColumn<int>("choice");

    QTest::newRow("Keep Open") << "Keep Open" << int(CloseChoice::KeepOpen);
    QTest::newRow("Close Anyway") << "Close Anyway" << int(CloseChoice::CloseAnyway);
    // Escape must count as the harmless answer, the same as the default button.
    QTest::newRow("Escape keeps it open") << "Escape" << int(CloseChoice::KeepOpen);
}

void FormLifecycleTest::closeAnywayBox()
{
    QFETCH(QString, answer);
    QFETCH(int, choice);

    bool seen = false;
    QString title, shownText, defaultButton;
    QStringList buttons;
    int icon = -1;
    // The question blocks until it is answered, so the answer is queued first and given from the
    // box's own event loop.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = true;
        title = box->windowTitle();
        shownText = box->text();
        icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            buttons << button->text();
        // Left empty if the box has no default button, which makes the comparison below fail
        // without touching a null pointer.
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        if (answer == "Escape") {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == answer)
                QTest::mouseClick(button, Qt::LeftButton);
        }
    });

    dorvane::MessageBoxReporter reporter;
    const CloseChoice chosen =
        reporter.AskCloseAnyway(QStringLiteral("The link was lost. Its outputs could not be stopped."));

    QVERIFY(seen);
    QCOMPARE(int(chosen), choice);
    QCOMPARE(title, QString::fromUtf8(dorvane::kFormCaption));
    // The reporter adds the advice after a blank line to the text it was given.
    QCOMPARE(shownText, QStringLiteral("The link was lost. Its outputs could not be stopped.\n\n"
                                       "Keep the program open to stop the vehicle as soon as the board answers "
                                       "again, or close it anyway."));
    QCOMPARE(icon, int(QMessageBox::Warning));
    // The order of buttons in a box follows the desktop's style, so they are sorted before the
    // comparison.
    buttons.sort();
    QCOMPARE(buttons, QStringList({"Close Anyway", "Keep Open"}));
    QCOMPARE(defaultButton, QStringLiteral("Keep Open"));
}

// Creates a full QApplication, which widgets and message boxes need.
QTEST_MAIN(FormLifecycleTest)
#include "FormLifecycleTest.moc"
