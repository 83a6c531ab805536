/*
 * Tests a Qt window that steers two motors from a joystick: first its stored layout and accessible
 * names, then what it sends when it is clicked, typed at or dragged. A typical test builds a
 * scripted joystick and a form fixture, brings the form to rest, acts on a widget found by name,
 * and compares the log of brick calls with an expected list. Reading that log through Calls also
 * empties it, so each comparison covers what happened since the previous read, and a bare call
 * discards what the setup left behind. The rows of the data functions carry the inputs and the
 * expected calls, with outputs A, B and C numbered 0, 1 and 2.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <new>
#include <stdexcept>
#include <utility>

#include "core/WindowTable.h"
#include "tests/linux/qt/FormFixture.h"
#include "tests/linux/qt/ScreenReader.h"
#include "tests/support/RadioArrowKeys.h"

using dorvane::kStopped;
using dorvane::testing::Calls;
using dorvane::testing::FormFixture;
using dorvane::testing::ScriptedJoystick;

namespace {

// Builds the log a series of slider moves should leave, one call per position in order. The motor
// list is the left output's digit followed by the right one's, so "02" with positions 5, 5 gives
// MotorsPower(02,2,5) twice.
QStringList SpeedCalls(const QString& motorList, const QList<int>& positions)
{
    QStringList calls;
    for (int position : positions)
        calls << QStringLiteral("MotorsPower(%1,2,%2)").arg(motorList).arg(position);
    return calls;
}

// Reads the visible text whichever way the widget type stores it. A widget that is neither a group
// box nor a button, such as the slider, yields an empty string, so its stored caption has to be
// empty too for the comparisons to hold.
QString Caption(QWidget* widget)
{
    if (auto* box = qobject_cast<QGroupBox*>(widget))
        return box->title();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    return {};
}

// Where the slider's thumb sits when the slider stands at `position`.
QPoint ThumbCentre(QSlider* slider, int position)
{
    // The option is filled by hand because QSlider's own initStyleOption is protected. It also
    // lets the style be asked about a position the slider does not hold, without moving it and so
    // without triggering a handler.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    // Both fields get the asked position, not the slider's current one. Everything else must match
    // the real slider, or the style would compute a handle rectangle different from the one on
    // screen and the clicks would miss. The upsideDown field keeps its default of false, which
    // fits a slider with its minimum on the left.
    option.sliderPosition = position;
    option.sliderValue = position;
    option.subControls = QStyle::SC_All;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

// Sends one half of a keystroke with the auto-repeat flag under the caller's control, which
// QTest::keyClick does not offer.
void SendKey(QWidget* widget, QEvent::Type type, int key, bool autoRepeat)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack.
    QApplication::sendEvent(widget, &event);
}

}  // namespace

// QtTest runs the private slots as tests. A slot whose name ends in _data is not a test itself: it
// runs first and fills the table for the slot of the same name without the suffix, which then runs
// once per row. The two names must therefore be kept in step. Each test builds its own joystick
// and fixture, so no state passes from one test or row to the next.
class JoystickFormTest : public QObject {
    Q_OBJECT

private slots:
    void windowAsStored();
    void componentsAsStored_data();
    void componentsAsStored();
    void loadingRunsNoHandler();
    void screenReaderNames_data();
    void screenReaderNames();
    void everyControlHeardByItsOwnName();
    void tabStopsAreTheCheckedButtons();
    void outputChoice_data();
    void outputChoice();
    void sameOutputOnBothSides();
    void reversedBoxChangesTheNextTick_data();
    void reversedBoxChangesTheNextTick();
    void sliderKeys_data();
    void sliderKeys();
    void sliderHeldKeyRepeats();
    void sliderPageClicks_data();
    void sliderPageClicks();
    void sliderHeldPageClick_data();
    void sliderHeldPageClick();
    void sliderDrag_data();
    void sliderDrag();
    void handlerErrorIsReported_data();
    void handlerErrorIsReported();
    void radioArrowKeys_data();
    void radioArrowKeys();
};

void JoystickFormTest::windowAsStored()
{
    // Declared before the fixture that is given it, so that it is destroyed after it. The other
    // tests keep the same order.
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    QWidget& form = f.form;

    QCOMPARE(form.windowTitle(), QString::fromUtf8(dorvane::kFormCaption));
    // Compared without showing the window, since a window manager may place a shown window
    // elsewhere.
    QCOMPARE(form.pos(), QPoint(dorvane::kFormLeft, dorvane::kFormTop));
    QCOMPARE(form.size(), QSize(dorvane::kFormClientWidth, dorvane::kFormClientHeight));
    // Equal minimum and maximum sizes are what make the window impossible to resize.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlags(Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testAnyFlags(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.font().family(), QString::fromUtf8(dorvane::kFormFontName));
    QCOMPARE(form.font().pointSize(), dorvane::kFormFontPoints);
    QCOMPARE(form.style()->name(), QStringLiteral("windows"));
    // Setting a style on a widget does not pass it on to its children, so each descendant is
    // checked by itself. The message names the widget that differs.
    for (QWidget* child : form.findChildren<QWidget*>())
        QVERIFY2(child->style() == form.style(), qPrintable(child->objectName()));
}

void JoystickFormTest::componentsAsStored_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QVariant>("tag");

    // One row per entry of the window table, so a control added to the table is tested without a
    // change here.
    for (const dorvane::StoredControl& control : dorvane::kWindowTable) {
        const dorvane::StoredRect& bounds = control.Bounds;
        // A control marked kNoTag expects an invalid QVariant, which is also what property()
        // returns for a property that was never set. A tag of 0 therefore stays distinct from no
        // tag at all.
        QTest::newRow(control.Name) << control.Name << control.Parent
                                    << QRect(bounds.Left, bounds.Top, bounds.Width, bounds.Height)
                                    << QString::fromUtf8(control.Caption)
                                    << (control.Tag == dorvane::kNoTag ? QVariant() : QVariant(control.Tag));
    }
}

void JoystickFormTest::componentsAsStored()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(QVariant, tag);
    ScriptedJoystick joystick;
    FormFixture f(joystick);

    QWidget* widget = f.Find(qPrintable(name));
    // QVERIFY leaves the test function on failure, so the lines below do not run with a null
    // pointer.
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    // The geometry is relative to the parent widget, which is why the parent is checked as well.
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(Caption(widget), caption);
    QCOMPARE(widget->property("Tag"), tag);
}

void JoystickFormTest::screenReaderNames_data()
{
    // Names the expected speech for a selection of controls. The side is part of each button's and
    // box's name, because output A or "reversed" alone would fit both halves of the window.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("heard");

    QTest::newRow("left group, unpadded") << "GroupBox1" << "Left Motor";
    QTest::newRow("left A") << "LMotorA" << "Left motor: output A";
    QTest::newRow("left C") << "LMotorC" << "Left motor: output C";
    QTest::newRow("left reversed") << "LReversed" << "Left motor: reversed";
    QTest::newRow("right group") << "GroupBox2" << "Right Motor";
    QTest::newRow("right B") << "RMotorB" << "Right motor: output B";
    QTest::newRow("right reversed") << "RReversed" << "Right motor: reversed";
    QTest::newRow("speed group") << "GroupBox3" << "Speed";
    QTest::newRow("speed slider") << "SpeedBar" << "Speed level";
}

// The captions stay as stored; what a screen reader hears tells the sides apart.
void JoystickFormTest::screenReaderNames()
{
    QFETCH(QString, name);
    QFETCH(QString, heard);
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    f.form.show();
    QWidget* widget = f.Find(qPrintable(name));
    QVERIFY(widget);
    QCOMPARE(dorvane::testing::AccessibleName(widget), heard);
    // A description is required just of widgets that can take the focus. A plain group box cannot,
    // so it is excused.
    if (widget->focusPolicy() != Qt::NoFocus)
        QVERIFY(!dorvane::testing::AccessibleText(widget, QAccessible::Description).isEmpty());
    // Guards against giving a control its spoken name by changing its caption: the visible text
    // must still equal the window table's.
    QCOMPARE(Caption(widget), QString::fromUtf8(dorvane::StoredControlNamed(qPrintable(name)).Caption));
}

void JoystickFormTest::everyControlHeardByItsOwnName()
{
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    f.form.show();
    const QStringList problems = dorvane::testing::NameProblems(f.form);
    // The problems found are joined into the failure message, so one run shows the whole list.
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    // The slider's position is its value.
    auto* speedBar = f.Find<QSlider>("SpeedBar");
    QCOMPARE(dorvane::testing::AccessibleText(speedBar, QAccessible::Value), QString("4"));
    // Moves the slider in code to prove that the spoken value follows it and is not a text fixed
    // at loading.
    speedBar->setValue(6);
    QCOMPARE(dorvane::testing::AccessibleText(speedBar, QAccessible::Value), QString("6"));
}

void JoystickFormTest::loadingRunsNoHandler()
{
    ScriptedJoystick joystick;
    FormFixture f(joystick);

    // The starting state that later tests count from: left on output A (0), right on output C (2),
    // nothing reversed, slider at 4 in a range of 0 to 7.
    QVERIFY(f.Find<QRadioButton>("LMotorA")->isChecked());
    QVERIFY(f.Find<QRadioButton>("RMotorC")->isChecked());
    for (const char* name : {"LMotorB", "LMotorC", "RMotorA", "RMotorB"})
        QVERIFY2(!f.Find<QRadioButton>(name)->isChecked(), name);
    QVERIFY(!f.Find<QCheckBox>("LReversed")->isChecked());
    QVERIFY(!f.Find<QCheckBox>("RReversed")->isChecked());
    auto* speedBar = f.Find<QSlider>("SpeedBar");
    QCOMPARE(speedBar->orientation(), Qt::Horizontal);
    QCOMPARE(speedBar->minimum(), 0);
    QCOMPARE(speedBar->maximum(), 7);
    QCOMPARE(speedBar->value(), 4);
    QCOMPARE(speedBar->singleStep(), 1);
    // With a page step of 2 and a maximum of 7, paging up from 6 is cut short at 7. The held page
    // clicks rely on this.
    QCOMPARE(speedBar->pageStep(), 2);
    QCOMPARE(speedBar->tickPosition(), QSlider::TicksBelow);
    QCOMPARE(speedBar->tickInterval(), 1);
    QCOMPARE(f.JoyTimer()->interval(), 100);
    QVERIFY(f.JoyTimer()->isActive());

    // Checking the buttons and placing the slider while loading must not reach the brick: the log
    // is still empty although the controls already hold their values.
    QCOMPARE(Calls(f.brick), QStringList());
    QCOMPARE(f.state.Settings.LeftMotor, 0);
    QCOMPARE(f.state.Settings.RightMotor, 2);
    QVERIFY(!f.state.Settings.LeftReversed);
    QVERIFY(!f.state.Settings.RightReversed);
}

void JoystickFormTest::tabStopsAreTheCheckedButtons()
{
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    QVERIFY(f.ShowAtRest());
    f.Find("LMotorA")->setFocus();

    QStringList visited;
    // Five presses go once round the window and back to the start. Each side contributes its
    // checked radio button and its reversed box, then comes the slider. An unchecked radio button
    // in the list would mean that Tab no longer skips it.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, QStringList({"LReversed", "RMotorC", "RReversed", "SpeedBar", "LMotorA"}));
}

void JoystickFormTest::outputChoice_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");  // 0: a mouse click
    QTest::addColumn<QString>("nowChecked");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("leftMotor");
    QTest::addColumn<int>("rightMotor");

    // The first number in the expected call is the newly chosen output alone, not both sides, and
    // the last is the slider's position. The last two columns are the settings afterwards: here
    // left becomes 1 and right stays 2.
    QTest::newRow("left B by mouse") << "LMotorB" << 0 << "LMotorB" << QStringList{"MotorsPower(1,2,6)"} << 1 << 2;
    QTest::newRow("left C by mouse") << "LMotorC" << 0 << "LMotorC" << QStringList{"MotorsPower(2,2,6)"} << 2 << 2;
    QTest::newRow("right A by mouse") << "RMotorA" << 0 << "RMotorA" << QStringList{"MotorsPower(0,2,6)"} << 0 << 0;
    QTest::newRow("left B by right arrow")
        << "LMotorA" << int(Qt::Key_Right) << "LMotorB" << QStringList{"MotorsPower(1,2,6)"} << 1 << 2;
    // The arrow goes from C to B on the right side, so the right setting drops from 2 to 1 while
    // the left one stays 0.
    QTest::newRow("right B by left arrow")
        << "RMotorC" << int(Qt::Key_Left) << "RMotorB" << QStringList{"MotorsPower(1,2,6)"} << 0 << 1;
    // Clicking the button that is already checked changes no choice, so nothing may be sent.
    QTest::newRow("left A clicked again") << "LMotorA" << 0 << "LMotorA" << QStringList() << 0 << 2;
    QTest::newRow("right C clicked again") << "RMotorC" << 0 << "RMotorC" << QStringList() << 0 << 2;
}

void JoystickFormTest::outputChoice()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(QString, nowChecked);
    QFETCH(QStringList, expected);
    QFETCH(int, leftMotor);
    QFETCH(int, rightMotor);
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    // A position other than the loaded 4 shows that a choice sends the slider's present value. The
    // expected lists have no entry for this move itself.
    f.Find<QSlider>("SpeedBar")->setValue(6);
    QVERIFY(f.ShowAtRest());

    auto* target = f.Find<QRadioButton>(qPrintable(button));
    if (key) {
        // Focus comes first, as the arrow keys move the choice on from the focused button.
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key));
    } else {
        QTest::mouseClick(target, Qt::LeftButton);
    }

    QVERIFY(f.Find<QRadioButton>(qPrintable(nowChecked))->isChecked());
    QCOMPARE(Calls(f.brick), expected);
    QCOMPARE(f.state.Settings.LeftMotor, leftMotor);
    QCOMPARE(f.state.Settings.RightMotor, rightMotor);
}

void JoystickFormTest::sameOutputOnBothSides()
{
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    QVERIFY(f.ShowAtRest());

    QTest::mouseClick(f.Find("LMotorC"), Qt::LeftButton);
    QTest::keyClick(f.Find("SpeedBar"), Qt::Key_Right);
    // The click sends output 2 alone at speed 4. After it both sides hold output 2, and the
    // slider's calls name it twice, as "22": the duplicate is not merged. Two such calls follow
    // because the key's press and its release each send one.
    QCOMPARE(Calls(f.brick), QStringList({"MotorsPower(2,2,4)", "MotorsPower(22,2,5)", "MotorsPower(22,2,5)"}));
}

void JoystickFormTest::reversedBoxChangesTheNextTick_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("tick");

    // With this reading an unreversed side goes forward. Reversing the left turns just output 0
    // backward, while output 2 still gets MotorsForward; the second row mirrors this.
    QTest::newRow("left reversed")
        << "LReversed" << QStringList{"MotorsBackward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"};
    QTest::newRow("right reversed")
        << "RReversed" << QStringList{"MotorsForward(0)", "MotorsOn(0)", "MotorsBackward(2)", "MotorsOn(2)"};
}

void JoystickFormTest::reversedBoxChangesTheNextTick()
{
    QFETCH(QString, box);
    QFETCH(QStringList, tick);
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    QVERIFY(f.ShowAtRest());

    QTest::mouseClick(f.Find(qPrintable(box)), Qt::LeftButton);
    // The box sends nothing when clicked. It has to be checked before the reading changes, since
    // from then on the timer's ticks add calls of their own.
    QCOMPARE(Calls(f.brick), QStringList());

    joystick.next = dorvane::JoyReading{32768, 0, 0, 0};
    QVERIFY(f.WaitForTicks());
    QCOMPARE(Calls(f.brick), tick);

    // Cleared again by keyboard: back to plain forward, nothing sent by the box.
    joystick.next = dorvane::JoyReading{32768, 32768, 0, 0};
    QVERIFY(f.WaitForTicks());
    // Throws away the calls caused by the new reading, so the empty list expected below speaks for
    // the box alone.
    Calls(f.brick);
    auto* checkBox = f.Find<QCheckBox>(qPrintable(box));
    checkBox->setFocus();
    QTest::keyClick(checkBox, Qt::Key_Space);
    QVERIFY(!checkBox->isChecked());
    QCOMPARE(Calls(f.brick), QStringList());
    QVERIFY(!f.state.Settings.LeftReversed && !f.state.Settings.RightReversed);
}

void JoystickFormTest::sliderKeys_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QList<int>>("positions");

    // Each key sends its step, then the end of the move on its release.
    QTest::newRow("right arrow") << QList<int>{Qt::Key_Right} << QList<int>{5, 5};
    QTest::newRow("down arrow steps up, as on the native control") << QList<int>{Qt::Key_Down} << QList<int>{5, 5};
    // From 4 the left arrow gives 3 on press and again on release, then the up arrow gives 2
    // twice.
    QTest::newRow("left and up arrows step down") << QList<int>{Qt::Key_Left, Qt::Key_Up} << QList<int>{3, 3, 2, 2};
    QTest::newRow("page down, then page up")
        << QList<int>{Qt::Key_PageDown, Qt::Key_PageUp} << QList<int>{6, 6, 4, 4};
    // Home and End jump to 0 and 7. The two rows after this one show that a key which cannot move
    // the slider any further still sends both its calls.
    QTest::newRow("home, then end") << QList<int>{Qt::Key_Home, Qt::Key_End} << QList<int>{0, 0, 7, 7};
    QTest::newRow("end at the end sends again") << QList<int>{Qt::Key_End, Qt::Key_End} << QList<int>{7, 7, 7, 7};
    QTest::newRow("left arrow at the start sends again")
        << QList<int>{Qt::Key_Home, Qt::Key_Left} << QList<int>{0, 0, 0, 0};
}

void JoystickFormTest::sliderKeys()
{
    QFETCH(QList<int>, keys);
    QFETCH(QList<int>, positions);
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    QVERIFY(f.ShowAtRest());
    QWidget* speedBar = f.Find("SpeedBar");
    speedBar->setFocus();

    // keyClick is a press and a release, which is why the lists hold two positions per key.
    for (int key : keys)
        QTest::keyClick(speedBar, Qt::Key(key));
    QCOMPARE(Calls(f.brick), SpeedCalls("02", positions));
}

void JoystickFormTest::sliderHeldKeyRepeats()
{
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    QVERIFY(f.ShowAtRest());
    QWidget* speedBar = f.Find("SpeedBar");
    speedBar->setFocus();

    // Held, the key repeats as release-press pairs flagged as auto-repeat.
    SendKey(speedBar, QEvent::KeyPress, Qt::Key_Right, false);
    for (int i = 0; i < 3; ++i) {
        SendKey(speedBar, QEvent::KeyRelease, Qt::Key_Right, true);
        SendKey(speedBar, QEvent::KeyPress, Qt::Key_Right, true);
    }
    SendKey(speedBar, QEvent::KeyRelease, Qt::Key_Right, false);
    // The first press gives 5, the three repeated presses give 6, 7 and 7 again at the maximum,
    // and the final release gives the last 7. The three releases flagged as auto-repeat add
    // nothing; treated as real ones they would end the move each time and lengthen the list.
    QCOMPARE(Calls(f.brick), SpeedCalls("02", {5, 6, 7, 7, 7}));
}

void JoystickFormTest::sliderPageClicks_data()
{
    QTest::addColumn<int>("side");  // which end of the channel is clicked, -1 or +1
    QTest::addColumn<QList<int>>("positions");

    // The page step on the press, the end of the move on the release.
    QTest::newRow("right of the thumb") << 1 << QList<int>{6, 6};
    QTest::newRow("left of the thumb") << -1 << QList<int>{2, 2};
}

void JoystickFormTest::sliderPageClicks()
{
    QFETCH(int, side);
    QFETCH(QList<int>, positions);
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    QVERIFY(f.ShowAtRest());
    auto* speedBar = f.Find<QSlider>("SpeedBar");

    // Just beside the thumb, so that the repeat of a held button has nowhere to go.
    const QPoint beside = ThumbCentre(speedBar, 4 + side);
    QTest::mouseClick(speedBar, Qt::LeftButton, {}, beside);
    QCOMPARE(Calls(f.brick), SpeedCalls("02", positions));
}

void JoystickFormTest::sliderHeldPageClick_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("pointer");  // the position whose thumb centre is pressed; 8: the far right end
    QTest::addColumn<QList<int>>("positions");

    // Pages until the thumb reaches the pointer, then stands; the release ends the move.
    QTest::newRow("to the far right end") << 0 << 8 << QList<int>{2, 4, 6, 7, 7};
    QTest::newRow("to the far left end") << 7 << -1 << QList<int>{5, 3, 1, 0, 0};
    // Pages of 2 cannot stop on 5: from 4 the thumb goes to 6, passes the pointer and must not
    // turn back. The second 6 is the release.
    QTest::newRow("overshooting the pointer by a page") << 0 << 5 << QList<int>{2, 4, 6, 6};
}

void JoystickFormTest::sliderHeldPageClick()
{
    QFETCH(int, from);
    QFETCH(int, pointer);
    QFETCH(QList<int>, positions);
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    auto* speedBar = f.Find<QSlider>("SpeedBar");
    // Set before the form is brought to rest. The expected lists start with the first page step
    // and have no entry for this move.
    speedBar->setValue(from);
    QVERIFY(f.ShowAtRest());

    // Pointers outside 0 to 7 stand for a spot one or two pixels inside the slider's edge, at the
    // thumb's height. Positions within the range use the thumb's own centre instead.
    QPoint at(pointer < 0 ? 1 : speedBar->width() - 2, ThumbCentre(speedBar, 0).y());
    if (pointer >= 0 && pointer <= 7)
        at = ThumbCentre(speedBar, pointer);
    QTest::mousePress(speedBar, Qt::LeftButton, {}, at);
    // The repeats of a held button come from a timer, so the test keeps processing events until
    // the final position is reached. Releasing earlier would cut the paging short.
    QTRY_COMPARE(speedBar->sliderPosition(), positions.last());
    QTest::mouseRelease(speedBar, Qt::LeftButton, {}, at);
    QCOMPARE(Calls(f.brick), SpeedCalls("02", positions));
}

void JoystickFormTest::sliderDrag_data()
{
    QTest::addColumn<QList<int>>("path");
    QTest::addColumn<QList<int>>("positions");

    // Each new position while dragging, then the thumb's release and the end of the move.
    QTest::newRow("4 to 6 through 5") << QList<int>{5, 6} << QList<int>{5, 6, 6, 6};
    QTest::newRow("there and back") << QList<int>{5, 4} << QList<int>{5, 4, 4, 4};
    QTest::newRow("pressed and let go in place") << QList<int>{} << QList<int>{4, 4};
}

void JoystickFormTest::sliderDrag()
{
    QFETCH(QList<int>, path);
    QFETCH(QList<int>, positions);
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    QVERIFY(f.ShowAtRest());
    auto* speedBar = f.Find<QSlider>("SpeedBar");

    // Pressing the thumb's centre grabs it instead of paging. Each later point is a thumb centre
    // too, so the thumb follows the pointer to exactly that position.
    QPoint at = ThumbCentre(speedBar, 4);
    QTest::mousePress(speedBar, Qt::LeftButton, {}, at);
    for (int position : path) {
        at = ThumbCentre(speedBar, position);
        QTest::mouseMove(speedBar, at);
    }
    // Released at the last point reached, so that the release itself does not move the thumb.
    QTest::mouseRelease(speedBar, Qt::LeftButton, {}, at);
    QCOMPARE(Calls(f.brick), SpeedCalls("02", positions));
    QCOMPARE(speedBar->value(), positions.last());
}

void JoystickFormTest::handlerErrorIsReported_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("report");

    // Covers the brick's own error type and two standard exceptions. The report is the exception's
    // text behind a fixed prefix, so std::bad_alloc appears under its what() string.
    QTest::newRow("brick error") << "brick" << "Report: Link lost.";
    QTest::newRow("out of memory") << "bad_alloc" << "Report: std::bad_alloc";
    QTest::newRow("error from a library") << "runtime_error" << "Report: Port driver failed.";
}

void JoystickFormTest::handlerErrorIsReported()
{
    QFETCH(QString, kind);
    QFETCH(QString, report);
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    QVERIFY(f.ShowAtRest());
    bool thrown = false;
    // Runs during the brick's calls and makes just the first MotorsPower fail. rfind with position
    // 0 tests for a prefix. Since || stops early, other calls leave the flag alone, and exchange
    // returns the old value while setting it, so the second MotorsPower already passes.
    f.brick.during = [&](const std::string& call) {
        if (call.rfind("MotorsPower", 0) != 0 || std::exchange(thrown, true))
            return;
        if (kind == "brick")
            throw dorvane::BrickError("Link lost.");
        if (kind == "bad_alloc")
            throw std::bad_alloc();
        throw std::runtime_error("Port driver failed.");
    };

    QTest::mouseClick(f.Find("LMotorB"), Qt::LeftButton);
    // The failed call is logged first and the report follows it. The exception has to be caught
    // before it gets back into Qt's event dispatch, which does not support exceptions passing
    // through.
    QCOMPARE(Calls(f.brick), QStringList({"MotorsPower(1,2,4)", report}));
    // The choice stands, and the window goes on working.
    QCOMPARE(f.state.Settings.LeftMotor, 1);
    QTest::keyClick(f.Find("SpeedBar"), Qt::Key_Left);
    // The motor list starts with 1, so the slider uses the output whose own call failed.
    QCOMPARE(Calls(f.brick), SpeedCalls("12", {3, 3}));
}

void JoystickFormTest::radioArrowKeys_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("tag");

    using dorvane::testing::ArrowKey;
    // The cases come from a shared table that knows nothing of Qt, so its arrow keys and output
    // numbers are turned into Qt key codes and widget names here.
    for (const dorvane::testing::RadioArrowKey& row : dorvane::testing::kRadioArrowKeys) {
        static const QMap<ArrowKey, int> keys = {{ArrowKey::Left, Qt::Key_Left},
                                                 {ArrowKey::Right, Qt::Key_Right},
                                                 {ArrowKey::Up, Qt::Key_Up},
                                                 {ArrowKey::Down, Qt::Key_Down}};
        // Builds the object name from the side and the output number: side L with 1 gives LMotorB,
        // as 'A' + 1 is 'B'.
        auto button = [&row](int tag) { return QStringLiteral("%1Motor%2").arg(row.side).arg(QChar(u'A' + tag)); };
        QTest::newRow(row.name) << button(row.from) << keys[row.key] << button(row.to) << row.to;
    }
}

void JoystickFormTest::radioArrowKeys()
{
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(QString, to);
    QFETCH(int, tag);
    ScriptedJoystick joystick;
    FormFixture f(joystick);
    QVERIFY(f.ShowAtRest());
    auto* start = f.Find<QRadioButton>(qPrintable(from));
    QTest::mouseClick(start, Qt::LeftButton);
    // The arrow key is only meaningful from a checked and focused button, so this is settled
    // before the key is sent.
    QVERIFY(start->isChecked() && start->hasFocus());
    // Drops the call that choosing the starting button may have sent.
    Calls(f.brick);

    QTest::keyClick(start, Qt::Key(key));
    auto* target = f.Find<QRadioButton>(qPrintable(to));
    QVERIFY(target->isChecked());
    QVERIFY(target->hasFocus());
    // Exactly one call is expected: focus and choice move together, and the button left behind
    // sends nothing when it is unchecked.
    QCOMPARE(Calls(f.brick), QStringList({QStringLiteral("MotorsPower(%1,2,4)").arg(tag)}));
    // The first letter of the button's name tells which side's setting has to hold the new output.
    QCOMPARE(from.startsWith(u'L') ? f.state.Settings.LeftMotor : f.state.Settings.RightMotor, tag);
}

// Supplies main() with a QApplication, which widgets need. The moc file is included after it
// because the class is declared in a source file, not in a header.
QTEST_MAIN(JoystickFormTest)
#include "JoystickFormTest.moc"
