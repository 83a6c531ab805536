/*
 * Exercises the Brick window from the outside: tests send brick commands or synthetic mouse and
 * key events, then find child widgets by object name and compare their texts, places or accessible
 * names. Two fixtures set up the brick, the window and, if asked for, an on-screen stick with a
 * reader, one over a simulated brick and one over a board brick joined to a fake Uno. Simulated
 * motion follows a clock that the fixture holds, so distances can be checked exactly. Tests that
 * put the main form in the path rely on its real poll ticks and wait for results instead. A test
 * with a matching _data function runs once for each row, with a new fixture each time.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <map>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QScreen>
#include <QScopeGuard>
#include <QGroupBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <SDL.h>

#include "core/DriveState.h"
#include "core/WindowTable.h"
#include "linux/sdl/SdlJoystick.h"
#include "linux/sdl/SdlVirtualStick.h"
#include "board/BoardBrick.h"
#include "sim/SimulatedBrick.h"
#include "tests/linux/qt/FormFixture.h"
#include "tests/linux/qt/Readable.h"
#include "tests/linux/qt/ScreenReader.h"
#include "tests/support/FakeBoard.h"
#include "tests/support/FirmataBytes.h"
#include "tests/support/StandInPorts.h"
#include "tests/support/VirtualJoystick.h"
#include "linux/qt/brick/BrickSearch.h"
#include "linux/qt/brick/BrickWindow.h"
#include "linux/qt/brick/Labels.h"
#include "linux/qt/brick/SimulationView.h"
#include "linux/qt/JoystickForm.h"
#include "linux/qt/brick/StickPad.h"
#include "linux/qt/TrackBar.h"
#include "linux/Translations.h"

using dorvane::BoardBrick;
using dorvane::BrickViewOf;
using dorvane::BrickWindow;
using dorvane::SdlJoystick;
using dorvane::SdlVirtualStick;
using dorvane::SimulatedBrick;
using dorvane::StickField;

namespace {

// The heading at the start and after a reset, in radians. Headings grow to the left: with the left
// track still and the right one running forward, the drivetrain test expects a positive turn.
constexpr double kFacingUp = std::numbers::pi / 2;
// The main window's frame at its stored place, as a window manager frames it.
const QRect kMainFrame(233, 96, 121, 237);

// Runs brick commands written as "OpenLink", "CloseLink", "ComPortNo 4", "Forward 02",
// "Backward 1", "On 02", "Off 2", "Power 02 3", "Button 3".
void Send(SimulatedBrick& brick, const QStringList& commands)
{
    // Commands run strictly in list order, which matters because those sent before "OpenLink" have
    // no effect on the outputs. QFAIL marks the test as failed but by default returns from Send
    // alone, so the calling test goes on to its own checks.
    for (const QString& command : commands) {
        const QStringList word = command.split(u' ');
        // "OpenLink" and "CloseLink" have no second word, so the outputs are read only if there is
        // one. For "Power 02 3" the words are "Power", "02" and "3": the outputs stay a string of
        // digits, and the level is converted further down. The other commands need their
        // arguments, since word[1] and word[2] are read there without a check.
        const std::u16string outputs = word.size() > 1 ? word[1].toStdU16String() : std::u16string();
        if (word[0] == "OpenLink")
            brick.OpenLink();
        else if (word[0] == "CloseLink")
            brick.CloseLink();
        else if (word[0] == "ComPortNo")
            brick.put_ComPortNo(word[1].toInt());
        else if (word[0] == "Forward")
            brick.MotorsForward(outputs);
        else if (word[0] == "Backward")
            brick.MotorsBackward(outputs);
        else if (word[0] == "On")
            brick.MotorsOn(outputs);
        else if (word[0] == "Off")
            brick.MotorsOff(outputs);
        else if (word[0] == "Power")
            brick.MotorsPower(outputs, dorvane::kMotorsPowerMode, static_cast<std::int16_t>(word[2].toInt()));
        else if (word[0] == "Button")
            brick.ButtonAction(static_cast<std::int16_t>(word[1].toInt()));
        else
            QFAIL(qPrintable("unknown command " + command));
    }
}

// An empty tag that selects the fixture's second constructor, written BrickFixture f{WithStick{}},
// so that a call shows what it asks for without a bare true.
struct WithStick {};

// The Brick window over a simulated brick whose vehicle runs on the test's clock;
// with an on-screen stick, a reader reads it as the first joystick.
struct BrickFixture {
    // The null stick makes the window show its note in place of the pad. BrickViewOf can take the
    // brick and the clock here because both now and brick are declared before window and so
    // already exist.
    BrickFixture() : window(BrickViewOf(brick, Clock()), nullptr) {}
    // The fixture owns the stick and the window gets a plain pointer to it, so the stick must be
    // made before the window and destroyed after it. The order of the members below sees to both.
    explicit BrickFixture(WithStick)
        : stick(std::make_unique<SdlVirtualStick>()), window(BrickViewOf(brick, Clock()), stick.get())
    {
        // The reader picks the stick by its SDL instance id, so a real joystick attached to the
        // machine running the test is not read in its place.
        reader.ReadAsFirst(stick->instanceId());
    }

    // Returns a function that reads now at the moment it is called, not a copy of its value, so a
    // test may also move time with f.now += 0.004 and draw no frame. The function holds this, so
    // it is good only while the fixture lives.
    dorvane::SimulationClock Clock()
    {
        return [this] { return now; };
    }
    // The clock moved on, and a frame drawn as the animation's timer draws one while
    // it runs: the world catches up to the clock.
    void Run(double seconds)
    {
        // The clock must move before the frame, or the frame would draw the old moment. Firing
        // timeout by name draws one frame at once without waiting for the real timer. If the
        // animation is idle, only the clock moves, and the world stays behind until something else
        // makes it catch up.
        now += seconds;
        if (Animation()->isActive())
            QVERIFY(QMetaObject::invokeMethod(Animation(), "timeout"));
    }
    // The clock moved on in frames a sixtieth of a second apart, whole steps of the
    // world or not.
    void RunFrames(double seconds)
    {
        // Rounding keeps the frame count right where the product falls just short of a whole
        // number: 0.2 s gives 12 frames and 0.7 s gives 42. The loop runs to its end even if the
        // animation stops on the way, so the clock moves by the full time.
        for (int frame = 0; frame < std::lround(seconds * 60); ++frame)
            Run(1.0 / 60);
    }

    // Returns null if no child has both the name and the type, which the tests use to check that a
    // widget is absent. Text uses the result without a check, so it must be given the name of a
    // label that exists.
    template <typename Widget = QWidget>
    Widget* Find(const QString& name)
    {
        return window.findChild<Widget*>(name);
    }
    QString Text(const QString& label) { return Find<QLabel>(label)->text(); }
    // One output as "forward running 4".
    QString Output(char name)
    {
        // 'A' becomes the suffix of three label names, so DirectionA, RunningA and PowerLevelA are
        // joined into one string that a single comparison covers.
        const QString suffix(QChar::fromLatin1(name));
        return Text("Direction" + suffix) + ' ' + Text("Running" + suffix) + ' ' + Text("PowerLevel" + suffix);
    }
    QTimer* Animation() { return Find<QTimer>("Animation"); }
    // Only for a window over a simulated brick, since simulation() is null over a board. World and
    // Pose hand out references into the window's own world, so a test that compares before and
    // after has to keep a copy of the pose.
    const dorvane::sim::World& World() { return window.simulation()->world(); }
    const dorvane::sim::Pose& Pose() { return World().pose(); }

    // Seconds on the world's clock.
    double now = 100;
    // The order from here down matters. Members are built from top to bottom and destroyed from
    // bottom to top, so the window goes first, while the brick it shows and the stick it points to
    // still exist.
    std::unique_ptr<SdlVirtualStick> stick;
    SdlJoystick reader;
    SimulatedBrick brick;
    BrickWindow window;
};

// The Brick window over a board brick whose port 1 is a fake Uno, with an
// on-screen stick if asked for.
struct BoardFixture {
    // The fake board is made first because the brick's only port is that board's device path.
    // Without a stick the window gets a null pointer and shows the note instead of the pad, and
    // the reader is left without a device.
    explicit BoardFixture(bool withStick = false)
        : stick(withStick ? std::make_unique<SdlVirtualStick>() : nullptr),
          board(dorvane::testing::FakeBoard::Behaviour{std::chrono::milliseconds(0), true, {},
                                                       dorvane::firmata::testbytes::UnoCapabilities()}),
          brick(dorvane::testing::MachinePorts(), {{board.device(), "Arduino Uno"}}, dorvane::firmata::BoardConfig::BuiltIn(), std::chrono::seconds(2)),
          window(BrickViewOf(brick), stick.get())
    {
        // Only a fixture with a stick has an instance id to hand over; without one this would
        // follow a null pointer.
        if (stick)
            reader.ReadAsFirst(stick->instanceId());
    }

    template <typename Widget = QWidget>
    Widget* Find(const QString& name)
    {
        return window.findChild<Widget*>(name);
    }
    QString Text(const QString& label) { return Find<QLabel>(label)->text(); }

    // As in the other fixture, the order is a rule: the window must go before the brick, and the
    // brick before the fake board whose device it may still have open.
    std::unique_ptr<SdlVirtualStick> stick;
    SdlJoystick reader;
    dorvane::testing::FakeBoard board;
    BoardBrick brick;
    BrickWindow window;
};

// Where each widget of a window stands and how large it is.
std::map<QString, QRect> Geometry(const QWidget& window)
{
    // Qt posts layout requests instead of acting on them at once, so a label's new text moves its
    // neighbours only when the posted events are delivered. Measured without this, a window about
    // to reflow would still look unchanged.
    QCoreApplication::sendPostedEvents();
    // The window's own size goes in under a name of its own, so that a window that grows is
    // noticed even if no widget in it moves.
    std::map<QString, QRect> where{{QStringLiteral("window"), window.rect()}};
    int unnamed = 0;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        // Widgets without an object name are numbered in the order findChildren lists them, as #1,
        // #2 and so on. Two maps can be compared only while the window keeps the same widgets,
        // since one more nameless widget shifts the numbers after it. Widgets that share a name
        // share one entry, which holds the last one found.
        const QString name = widget->objectName().isEmpty() ? QStringLiteral("#%1").arg(++unnamed) : widget->objectName();
        where[name] = QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    }
    return where;
}

// The name a desktop entry's action has in a language, as the menu shows it.
QString DesktopActionName(const QString& action, const QString& language)
{
    // The path starts from the test's source directory, so the result does not depend on where the
    // test is run. A file that cannot be opened gives an empty name, as does an action or a
    // language that is not in it, and the caller has to check for that.
    QFile entry(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../packaging/linux/org.dorvane.DorvaneJoystick.desktop"));
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // True while the lines read belong to the wanted action's group. The same key stands in
    // several groups of a desktop entry, so a match outside the group would give the name of
    // something else.
    bool inAction = false;
    for (const QString& line : QString::fromUtf8(entry.readAll()).split(u'\n')) {
        // Each group header sets the flag anew, so the group after the wanted one switches it off
        // again. For action "virtual-stick" and language "de", the line starting "Name[de]=" below
        // "[Desktop Action virtual-stick]" is taken, and the text after its first equals sign is
        // returned, including any further equals signs.
        if (line.startsWith(u'['))
            inAction = line == QStringLiteral("[Desktop Action %1]").arg(action);
        else if (inAction && line.startsWith(QStringLiteral("Name[%1]=").arg(language)))
            return line.section(u'=', 1);
    }
    return {};
}

// A reporter that any box would fail: the drive path must run without one.
class NoReports : public dorvane::Reporter {
public:
    // QFAIL works directly here because the function returns nothing. The test that owns the
    // reporter is marked as failed, and the form that reported carries on.
    void ShowError(const QString& text) override { QFAIL(qPrintable("report: " + text)); }
    void ShowJoystickMissing() override { QFAIL("Cannot find the joystick."); }
    dorvane::CloseChoice AskCloseAnyway(const QString& text) override
    {
        // QFAIL contains a return without a value, which would not compile in a function that
        // returns a CloseChoice. The lambda takes that return, and the function then answers
        // KeepOpen.
        [&] { QFAIL(qPrintable("close anyway: " + text)); }();
        return dorvane::CloseChoice::KeepOpen;
    }
};

}  // namespace

// QTest finds the tests through the meta object: each private slot is run as a test in the order
// declared, except that a slot ending in _data supplies the rows of the test it is named after.
// The pairing goes by name and not by place, so bothWindowsShowWholeOnEveryScreen_data works with
// another test declared in between. A new test must be declared here or it never runs.
class BrickWindowTest : public QObject {
    Q_OBJECT

private slots:
    void showsWhatTheBrickKnows_data();
    void showsWhatTheBrickKnows();
    void buttonCommandIsHighlightedForAMoment();
    void forwardThenOnDrivesTheVehicleUpTheFloor();
    void drivetrainDecidesWhichOutputMovesWhichTrack_data();
    void drivetrainDecidesWhichOutputMovesWhichTrack();
    void holdsStillWhateverItShows_data();
    void holdsStillWhateverItShows();
    void noFramesWhileNothingMoves();
    void keepsItsClock_data();
    void keepsItsClock();
    void restsPinnedAgainstAWall();
    void resetPutsTheVehicleBackInTheMiddle();
    void standsBesideTheMainWindow();
    void placedWhereTheScreenHasRoom_data();
    void placedWhereTheScreenHasRoom();
    void bothWindowsShowWholeOnEveryScreen_data();
    void oneWindowWhereWindowsCannotBePlaced();
    void bothWindowsShowWholeOnEveryScreen();
    void eitherCloseBoxEndsTheProgram_data();
    void eitherCloseBoxEndsTheProgram();
    void withoutPadSaysHowToDriveOnScreen_data();
    void withoutPadSaysHowToDriveOnScreen();
    void padDragsTheStickAndSpringsBack_data();
    void padDragsTheStickAndSpringsBack();
    void padArrowKeysPushTheStick_data();
    void padArrowKeysPushTheStick();
    void padHeldKeysSendNoCommandAfterTheFirst_data();
    void padHeldKeysSendNoCommandAfterTheFirst();
    void padKeyHeldIntoTheMainWindowChangesNoSetting_data();
    void padKeyHeldIntoTheMainWindowChangesNoSetting();
    void padButtonsByMouseAndByKey();
    void padKeepsTheKeysWhateverWasClicked_data();
    void padKeepsTheKeysWhateverWasClicked();
    void padDigitKeysByPlaceOnAnyLayout_data();
    void padDigitKeysByPlaceOnAnyLayout();
    void padSaysWhetherTheKeysDrive();
    void padSaysWhichJoystickIsRead();
    void drivingWithTheOnScreenStick();
    void boardWindowShowsTheBoardAndNoVehicle_data();
    void boardWindowShowsTheBoardAndNoVehicle();
    void boardWindowPadKeepsTheKeys_data();
    void boardWindowPadKeepsTheKeys();
    void boardWindowHoldsStillAsTheBoardDrives();
    void searchAgainFindsABoardPluggedInLate();
    void drivingTheBoardWithTheOnScreenStick();
    void everyControlHeardByItsOwnName_data();
    void everyControlHeardByItsOwnName();
    void screenReaderHearsWhatEachShows();
    void padPositionIsItsValue();
    void contrastAsWcagMeasuresIt_data();
    void contrastAsWcagMeasuresIt();
    void readableOnAnyPalette_data();
    void readableOnAnyPalette();
    void readableAfterThePaletteChanges();
    void germanForAGermanLocale();
};

// Each row gives the commands and the complete state they should leave. The link text and the port
// are separate columns because they can differ: the link names the port it was opened on, while
// the port label shows the number last written.
void BrickWindowTest::showsWhatTheBrickKnows_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("comPort");
    QTest::addColumn<QStringList>("outputs");  // A, B, C

    // An output as the brick powers up: forward, off, level 7. Rows use it for outputs that no
    // command reached, so a command that spills over onto another output is caught.
    const QString still = "forward off 7";
    QTest::newRow("as the brick powers up") << QStringList{} << "closed"
                                            << "1" << QStringList{still, still, still};
    QTest::newRow("no answer on port 4") << QStringList{"ComPortNo 4", "OpenLink"} << "closed"
                                         << "4" << QStringList{still, still, still};
    QTest::newRow("commands without a link change nothing")
        << QStringList{"Forward 0", "On 0", "Power 0 2"} << "closed"
        << "1" << QStringList{still, still, still};
    // The digits name the outputs: 0 is A, 1 is B and 2 is C. "Power 02 4" therefore sets A and C
    // to 4 and leaves B as it powered up.
    QTest::newRow("start-up, then stick forward")
        << QStringList{"ComPortNo 1", "OpenLink", "Power 02 4", "Forward 0", "On 0", "Forward 2", "On 2"}
        << "open on port 1"
        << "1" << QStringList{"forward running 4", still, "forward running 4"};
    // Level 0 is the lowest power and does not mean off, so B still shows as running. C is
    // switched on by "On 12" and off by "Off 2", which takes it back to the state of an untouched
    // output.
    QTest::newRow("B backward at 0, C stopped")
        << QStringList{"OpenLink", "Backward 1", "On 12", "Power 1 0", "Off 2"} << "open on port 1"
        << "1" << QStringList{still, "backward running 0", still};
    QTest::newRow("a second OpenLink keeps the link; the port shown is the last written")
        << QStringList{"OpenLink", "On 0", "ComPortNo 3", "OpenLink", "ComPortNo 2"} << "open on port 1"
        << "2" << QStringList{"forward running 7", still, still};
    // "Off 0" comes after the link is closed and so never reaches the brick. Output A must go on
    // showing as running at 7.
    QTest::newRow("link closed again: the outputs stay as they were")
        << QStringList{"OpenLink", "On 0", "CloseLink", "Off 0"} << "closed"
        << "1" << QStringList{"forward running 7", still, still};
}

void BrickWindowTest::showsWhatTheBrickKnows()
{
    QFETCH(QStringList, commands);
    QFETCH(QString, link);
    QFETCH(QString, comPort);
    QFETCH(QStringList, outputs);
    BrickFixture f;
    f.window.show();

    // The window is already on screen when the commands run, so the labels must follow each
    // change; a window that only read the brick's state when it was built would fail here.
    Send(f.brick, commands);
    QCOMPARE(f.Text("Link"), link);
    QCOMPARE(f.Text("Port"), comPort);
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    QCOMPARE((QStringList{f.Output('A'), f.Output('B'), f.Output('C')}), outputs);
    QCOMPARE(f.Text("LastButton"), QString("none"));
    // The level stands beside its bar, where the fill cannot cover it.
    for (const char* output : {"A", "B", "C"}) {
        // The bar and the label are separate widgets, so they are compared with each other and not
        // only with the row. The bar's own text has to stay off, or the level would be drawn
        // twice.
        const auto* bar = f.Find<QProgressBar>(QString("Power") + output);
        QCOMPARE(QString::number(bar->value()), f.Text(QString("PowerLevel") + output));
        QVERIFY(!bar->isTextVisible());
    }
}

void BrickWindowTest::buttonCommandIsHighlightedForAMoment()
{
    BrickFixture f;
    f.window.show();
    auto* lastButton = f.Find<QLabel>("LastButton");
    // Without a link the command never arrives.
    Send(f.brick, {"Button 3"});
    // The brick has no link yet, so the label must still show its starting text. This also makes
    // sure that the "3" below comes from the second command.
    QCOMPARE(lastButton->text(), QString("none"));

    Send(f.brick, {"OpenLink", "Button 3"});
    QCOMPARE(lastButton->text(), QString("3"));
    // The highlight is a style sheet on the label: present while lit, empty once it has faded. The
    // wait below allows three times the flash length, so a slow machine does not fail the test.
    QVERIFY(!lastButton->styleSheet().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(lastButton->styleSheet().isEmpty(), 3 * dorvane::labels::FlashLabel::kFlashMs);

    // The same button again is a new command, and lights up again.
    Send(f.brick, {"Button 3"});
    // The text was already "3" from the command before, so it cannot show that the new command
    // arrived. Only the returning style sheet can.
    QCOMPARE(lastButton->text(), QString("3"));
    QVERIFY(!lastButton->styleSheet().isEmpty());
}

void BrickWindowTest::forwardThenOnDrivesTheVehicleUpTheFloor()
{
    BrickFixture f;
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    Send(f.brick, {"OpenLink", "Power 02 4", "Forward 0", "Forward 2"});
    // Level and direction are set but no motor is on. Neither may start the animation, which runs
    // only while something moves.
    QVERIFY(!f.Animation()->isActive());

    Send(f.brick, {"On 02"});
    QCOMPARE(f.Output('A'), QString("forward running 4"));
    QCOMPARE(f.Output('C'), QString("forward running 4"));
    // Level 4 is expected to move a track at 0.25 m/s. The figures below rest on that: 12 frames
    // make 0.2 s, so the vehicle goes 0.05 m, from y 0.75 to 0.80, with x and heading unchanged
    // because both tracks run alike.
    QCOMPARE(f.Text("LeftSpeed"), QString("+0.25 m/s"));
    QVERIFY(f.Animation()->isActive());
    f.RunFrames(0.2);
    QCOMPARE(f.Pose().position.y, 0.75 + 0.25 * 0.2);
    QCOMPARE(f.Pose().position.x, 1.0);
    QCOMPARE(f.Pose().heading, kFacingUp);

    Send(f.brick, {"Off 02"});
    QVERIFY(!f.Animation()->isActive());
    const double stoppedAt = f.Pose().position.y;
    // Time goes on, and the world catches up to it as the window shows again.
    f.Run(5);
    // With the motors off the animation is idle, so Run(5) moved only the clock. Hiding and
    // showing the window makes the world catch up on those five seconds, and a vehicle that had
    // kept its speed would turn up somewhere else.
    f.window.hide();
    f.window.show();
    QCOMPARE(f.Pose().position.y, stoppedAt);
}

// The outputs are indexes into the combo boxes, with 0 for A, 1 for B and 2 for C. The turn is
// checked apart from the distance, because a vehicle can turn on the spot or turn while it
// advances.
void BrickWindowTest::drivetrainDecidesWhichOutputMovesWhichTrack_data()
{
    QTest::addColumn<int>("leftOutput");
    QTest::addColumn<bool>("leftReversed");
    QTest::addColumn<int>("rightOutput");
    QTest::addColumn<bool>("rightReversed");
    QTest::addColumn<QString>("leftSpeed");
    QTest::addColumn<QString>("rightSpeed");
    QTest::addColumn<int>("turn");  // the way the heading goes: +1 left, -1 right
    QTest::addColumn<bool>("advances");

    // A and C run forward at 4 in every row.
    QTest::newRow("defaults: A left, C right") << 0 << false << 2 << false << "+0.25 m/s"
                                               << "+0.25 m/s" << 0 << true;
    // Output B is off, so the left track stands while the right one runs forward. The vehicle
    // swings round its left side, which turns it left and still moves its middle; hence both a
    // turn and an advance.
    QTest::newRow("left track on B: it stands, the vehicle turns left")
        << 1 << false << 2 << false << "still"
        << "+0.25 m/s" << +1 << true;
    // The tracks run at the same speed in opposite directions, so the middle stays where it is and
    // only the heading changes. The expected text has a true minus sign, U+2212, and not a hyphen.
    QTest::newRow("right motor reversed: it spins right")
        << 0 << false << 2 << true << "+0.25 m/s"
        << "\u22120.25 m/s" << -1 << false;
    // A and C run alike here, so swapping them must change nothing in speed, turn or distance.
    QTest::newRow("tracks swapped: same as the defaults") << 2 << false << 0 << false << "+0.25 m/s"
                                                          << "+0.25 m/s" << 0 << true;
}

void BrickWindowTest::drivetrainDecidesWhichOutputMovesWhichTrack()
{
    QFETCH(int, leftOutput);
    QFETCH(bool, leftReversed);
    QFETCH(int, rightOutput);
    QFETCH(bool, rightReversed);
    QFETCH(QString, leftSpeed);
    QFETCH(QString, rightSpeed);
    QFETCH(int, turn);
    QFETCH(bool, advances);
    BrickFixture f;
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    // The motors are running before the drivetrain is rewired, so the choices below must act on
    // outputs already on, with no further command from the brick.
    Send(f.brick, {"OpenLink", "Power 02 4", "Forward 02", "On 02"});

    f.Find<QComboBox>("LeftOutput")->setCurrentIndex(leftOutput);
    f.Find<QComboBox>("RightOutput")->setCurrentIndex(rightOutput);
    if (leftReversed)
        QTest::mouseClick(f.Find("LeftReversed"), Qt::LeftButton);
    if (rightReversed)
        QTest::mouseClick(f.Find("RightReversed"), Qt::LeftButton);
    QCOMPARE(f.Text("LeftSpeed"), leftSpeed);
    QCOMPARE(f.Text("RightSpeed"), rightSpeed);

    // A copy, since the pose in the world changes with each frame. No time has passed on the
    // fixture's clock since the motors came on, so all of the motion measured falls after the
    // rewiring.
    const auto start = f.World().pose();
    f.RunFrames(0.3);
    const auto pose = f.Pose();
    const double turned = pose.heading - start.heading;
    // Turns the angle into -1, 0 or +1 so that it can be compared with the row. The 0.05 rad to
    // either side of zero keep rounding errors from counting as a turn.
    QCOMPARE(turned > 0.05 ? +1 : turned < -0.05 ? -1 : 0, turn);
    const double travelled = std::hypot(pose.position.x - start.position.x, pose.position.y - start.position.y);
    // Separates a vehicle that advances from one that spins in place. Driving straight at 0.25 m/s
    // for 0.3 s covers 0.075 m, well over the limit of 0.01 m.
    QCOMPARE(travelled > 0.01, advances);
}

// The rows make the labels swap texts of different widths: "forward" for "backward", "running" for
// "off", a speed for "still", another link text and a port number.
void BrickWindowTest::holdsStillWhateverItShows_data()
{
    QTest::addColumn<QStringList>("commands");

    QTest::newRow("start-up, then stick forward")
        << QStringList{"OpenLink", "Power 02 4", "Forward 02", "On 02"};
    QTest::newRow("backward at the top level on one track, the other still")
        << QStringList{"OpenLink", "Power 012 7", "Backward 0", "On 0", "Off 2"};
    QTest::newRow("spin, then stop") << QStringList{"OpenLink", "Power 02 0", "Backward 0", "Forward 2",
                                                    "On 02", "Off 02"};
    QTest::newRow("a button, a port without answer") << QStringList{"OpenLink", "Button 3", "ComPortNo 4"};
}

// Guards against labels whose new text reflows the window: the floor zooms,
// the pad and Reset move under the pointer, the window grows.
void BrickWindowTest::holdsStillWhateverItShows()
{
    QFETCH(QStringList, commands);
    BrickFixture f{WithStick{}};
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    const QStringList watched{"FloorView", "StickField", "StickButton1", "StickButton4", "Reset",
                              "LeftOutput", "RightReversed", "PowerC", "StickPosition"};
    // Describes the window's size and the place and size of each watched widget as text, so that a
    // failed comparison shows in pixels what moved. The posted events go out first, because a
    // layout still waiting to run would hide the very shift the test looks for.
    const auto layout = [&] {
        QCoreApplication::sendPostedEvents();
        QStringList where{QString("window %1x%2").arg(f.window.width()).arg(f.window.height())};
        for (const QString& name : watched) {
            const QWidget* widget = f.Find(name);
            where << name + ' ' +
                         QString("%1,%2 %3x%4").arg(widget->mapTo(&f.window, QPoint()).x())
                             .arg(widget->mapTo(&f.window, QPoint()).y()).arg(widget->width()).arg(widget->height());
        }
        return where;
    };
    const QStringList before = layout();

    for (const QString& command : commands) {
        // One command at a time with a measurement after each, since a shift caused by one text
        // could be undone by the next and go unnoticed at the end.
        Send(f.brick, {command});
        QCOMPARE(layout(), before);
    }
    QTest::mouseClick(f.Find("RightReversed"), Qt::LeftButton);
    QCOMPARE(layout(), before);
    auto* field = f.Find<StickField>("StickField");
    // Pressing at the far corner pushes the stick to X 65535, Y 0 and changes the position label.
    // The layout has to be measured while the button is held, because letting go brings the old
    // text back.
    QTest::mousePress(field, Qt::LeftButton, {}, field->KnobCentre({65535, 0}).toPoint());
    QCOMPARE(layout(), before);
    QTest::mouseRelease(field, Qt::LeftButton, {}, field->KnobCentre({65535, 0}).toPoint());
}

void BrickWindowTest::noFramesWhileNothingMoves()
{
    BrickFixture f;
    f.window.show();
    QVERIFY(!f.Animation()->isActive());
    // B runs, but no track is wired to it.
    Send(f.brick, {"OpenLink", "Forward 1", "On 1"});
    // In the default wiring A drives the left track and C the right, so B turns without moving the
    // vehicle and no frames are needed. The output's label must show it as running all the same.
    QVERIFY(!f.Animation()->isActive());
    QCOMPARE(f.Output('B'), QString("forward running 7"));

    // Index 1 is B, which is already running. Wiring a track to it must start the animation at
    // once, without a new command from the brick.
    f.Find<QComboBox>("RightOutput")->setCurrentIndex(1);
    QVERIFY(f.Animation()->isActive());
    // A hidden window draws nothing.
    f.window.hide();
    // Hiding stops the frames although the output is still on, and showing the window must start
    // them again by itself. Only the last command really stops the motion.
    QVERIFY(!f.Animation()->isActive());
    f.window.show();
    QVERIFY(f.Animation()->isActive());
    Send(f.brick, {"Off 1"});
    QVERIFY(!f.Animation()->isActive());
}

// The empty value means that the window stays on screen throughout. The other two rows put it out
// of sight by different routes, and both must stop the frames and catch up afterwards.
void BrickWindowTest::keepsItsClock_data()
{
    QTest::addColumn<QString>("meanwhile");

    QTest::newRow("on screen") << "";
    QTest::newRow("hidden for a while") << "hide";
    QTest::newRow("minimised for a while") << "minimise";
}

// Guards against simulated time running slow (part of a step dropped each frame),
// out of sight left behind, and a change acting a frame late.
void BrickWindowTest::keepsItsClock()
{
    QFETCH(QString, meanwhile);
    BrickFixture f;
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    Send(f.brick, {"OpenLink", "Power 02 0", "Forward 02", "On 02"});
    // The moment the motors came on. Distances are worked out from it and not from a count of
    // frames, so the expected value covers time spent out of sight as well.
    const double since = f.now;
    f.RunFrames(0.3);
    if (!meanwhile.isEmpty()) {
        if (meanwhile == "hide")
            f.window.hide();
        else
            f.window.showMinimized();
        QVERIFY2(!f.Animation()->isActive(), "no frames while out of sight");
        // Noted to show that the world really stands still while out of sight: Run(0.6) moves the
        // clock but finds the animation idle and draws nothing. Otherwise the check after showing
        // would not prove any catching up.
        const double hiddenAt = f.Pose().position.y;
        f.Run(0.6);
        QCOMPARE(f.Pose().position.y, hiddenAt);
        f.window.showNormal();
        QVERIFY(f.Animation()->isActive());
        // Showing the window alone must bring the world up to date, before the next frame. At
        // level 0 the vehicle moves at 0.05 m/s, so 0.3 s on screen and 0.6 s out of sight put it
        // at 0.75 + 0.045 = 0.795.
        QCOMPARE(f.Pose().position.y, 0.75 + 0.05 * (f.now - since));
    }
    f.RunFrames(0.7);
    // The change acts at its moment, between frames.
    f.now += 0.004;
    // The clock is 4 ms past the last frame and no frame has been drawn since. The brick's command
    // must itself bring the world to this moment before the motors stop, or those 4 ms, worth
    // 0.0002 m, would be missing.
    Send(f.brick, {"Off 02"});
    const double travelled = f.Pose().position.y - 0.75;
    // The row that stays on screen covers 1.004 s and 0.0502 m, the other two 1.604 s and 0.0802
    // m. The tolerance takes in only rounding errors; a single lost step of time would be far
    // larger.
    QVERIFY2(std::abs(travelled - 0.05 * (f.now - since)) < 1e-9,
             qPrintable(QString("%1 m in %2 s").arg(travelled).arg(f.now - since)));
}

// Guards against 60 frames a second drawn for a vehicle that cannot move.
void BrickWindowTest::restsPinnedAgainstAWall()
{
    BrickFixture f;
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    Send(f.brick, {"OpenLink", "Power 02 7", "Forward 02", "On 02"});
    QVERIFY(f.Animation()->isActive());
    // Up the floor in less than five seconds.
    for (int frame = 0; frame < 5 * 60 && f.Animation()->isActive(); ++frame)
        f.Run(1.0 / 60);
    // The loop above ends as soon as the animation stops, or after 300 frames. At 0.40 m/s the
    // 0.63 m from 0.75 to 1.38 take about 1.6 s, so a vehicle still being drawn at the end of the
    // loop was never recognised as stuck.
    QVERIFY(!f.Animation()->isActive());
    // The motors still push against the wall, so the output goes on showing as running. Only the
    // drawing rests, not the brick.
    QCOMPARE(f.Output('A'), QString("forward running 7"));
    QCOMPARE(f.Pose().position.y, 1.38);

    // Driven away, it moves again at once.
    Send(f.brick, {"Backward 0"});
    // Checked before any frame runs, because RunFrames only moves the clock while the animation is
    // idle. If the command did not wake it, the vehicle would never get going again.
    QVERIFY(f.Animation()->isActive());
    f.RunFrames(0.5);
    QVERIFY(f.Pose().heading < kFacingUp - 0.1);
}

void BrickWindowTest::resetPutsTheVehicleBackInTheMiddle()
{
    BrickFixture f;
    f.window.show();
    // Only the left track runs, so the vehicle turns as it moves. Position, heading and trail then
    // all differ from the start, and the reset has each of them to put back.
    Send(f.brick, {"OpenLink", "Forward 0", "On 0"});
    f.RunFrames(0.5);
    QVERIFY(f.World().trail().points().size() > 3);
    Send(f.brick, {"Off 0"});

    QTest::mouseClick(f.Find("Reset"), Qt::LeftButton);
    QCOMPARE(f.Pose().position.x, 1.0);
    QCOMPARE(f.Pose().position.y, 0.75);
    QCOMPARE(f.Pose().heading, kFacingUp);
    // The trail is cleared along with the pose and keeps a single point. Without that, a line
    // would lead from where the vehicle was to the middle.
    QCOMPARE(f.World().trail().points().size(), std::size_t(1));
}

void BrickWindowTest::standsBesideTheMainWindow()
{
    dorvane::testing::ScriptedJoystick joystick;
    dorvane::DriveState state;
    NoReports reporter;
    BrickFixture f;
    // Declared after the fixture, so the form is destroyed before the brick it drives.
    dorvane::TJoystickForm form(state, f.brick, joystick, reporter);

    // The offscreen screen is 800 x 600: room beside the main window at its left edge.
    const QRect available = form.screen()->availableGeometry();
    form.move(available.topLeft());
    form.show();
    // The form must be shown and in place first, because the Brick window is positioned from the
    // form's frame.
    f.window.ShowBeside(form);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QVERIFY(available.contains(f.window.frameGeometry()));
    QVERIFY(!f.window.frameGeometry().intersects(form.frameGeometry()));
    QVERIFY(f.window.frameGeometry().left() > form.frameGeometry().right());
    QCOMPARE(f.window.frameGeometry().top(), form.frameGeometry().top());
    // No command in this test opens the link. The main form does it on the shared brick, and the
    // Brick window shows the result.
    QCOMPARE(f.Text("Link"), QString("open on port 1"));
}

void BrickWindowTest::placedWhereTheScreenHasRoom_data()
{
    QTest::addColumn<QRect>("mainFrame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("placed");

    // Wanted 750 x 530 with its frame, 640 x 480 without scrolling, 200 x 150
    // at the least; 12 pixels apart.
    const QRect mainFrame(233, 96, 121, 237);
    // The place comes from the main window's right edge plus the gap: 233 + 121 + 12 = 366, with
    // the tops level. The full width ends at 1116, inside the 1280 of the screen.
    QTest::newRow("room on the right") << mainFrame << QRect(0, 0, 1280, 800) << QRect(366, 96, 750, 530);
    // From 366 to the screen's edge at 1024 there are 658 pixels. That is less than the 750 wanted
    // but more than the 640 that need no scrolling, so the window stays on the right and becomes
    // narrower.
    QTest::newRow("narrower to fit on the right")
        << mainFrame << QRect(0, 0, 1024, 768) << QRect(366, 96, 658, 530);
    // On the right the gap would end at 1033 and leave 247 pixels. On the left the window ends 12
    // pixels before 900, so it starts at 900 - 12 - 750 = 138.
    QTest::newRow("on the left where the right has no room")
        << QRect(900, 96, 121, 237) << QRect(0, 0, 1280, 800) << QRect(138, 96, 750, 530);
    // The right has 534 pixels and the left 221, both under 640. Below, the window starts at 96 +
    // 237 + 12 = 345, and it moves left to x 150 so that its 750 pixels end at the screen's edge.
    QTest::newRow("below where neither side has the width")
        << mainFrame << QRect(0, 0, 900, 1000) << QRect(150, 345, 750, 530);
    // Level with the main window it would reach from 400 to 930 on a screen 800 high. It is raised
    // to 800 - 530 = 270 and keeps its full height.
    QTest::newRow("low main window: raised just enough")
        << QRect(233, 400, 121, 237) << QRect(0, 0, 1280, 800) << QRect(366, 270, 750, 530);
    // The free area does not start at 0,0 here, so a calculation that took its width and height
    // for its edges would go wrong.
    QTest::newRow("second screen under a panel")
        << QRect(1300, 30, 121, 237) << QRect(1280, 24, 1024, 744) << QRect(1433, 30, 750, 530);
    // The height is 600 - 96 = 504, less than wanted but above the 480 that fit without scrolling,
    // so the window is not raised. Its width is what the right side has left: 800 - 366 = 434.
    QTest::newRow("no side holds it: the right shows most, scrolling")
        << mainFrame << QRect(0, 0, 800, 600) << QRect(366, 96, 434, 504);
    // Here 360 - 96 = 264 pixels below the main window's top would be too few for the content, so
    // the window goes up to 0 and takes the whole height.
    QTest::newRow("scale 3 on 1920 x 1080: raised to the top, scrolling")
        << mainFrame << QRect(0, 0, 640, 360) << QRect(366, 0, 274, 360);
    // The left has 460 - 12 = 448 pixels and the right only 800 - 593 = 207, so the larger side
    // wins although neither shows the content whole.
    QTest::newRow("the left shows most") << QRect(460, 96, 121, 237) << QRect(0, 0, 800, 600)
                                         << QRect(0, 96, 448, 504);
    // Left 138, right 117 and below 11 pixels all miss the least size of 200 x 150. Only then may
    // the window cover the main one, and it fills the screen.
    QTest::newRow("no room anywhere beside it: on the screen over it")
        << QRect(150, 40, 121, 237) << QRect(0, 0, 400, 300) << QRect(0, 0, 400, 300);
}

// Guards against a Brick window that runs off a small screen, or covers the main window.
void BrickWindowTest::placedWhereTheScreenHasRoom()
{
    QFETCH(QRect, mainFrame);
    QFETCH(QRect, available);
    QFETCH(QRect, placed);
    // The sizes passed in include the frame, as does the result. The function needs no window on
    // screen, so screens of any size can be tried.
    QCOMPARE(BrickWindow::PlaceBeside(mainFrame, QSize(750, 530), QSize(640, 480), QSize(200, 150), available), placed);
}

void BrickWindowTest::bothWindowsShowWholeOnEveryScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("board");

    // The filter drops the pairs where the main window would itself run off the screen. Its frame
    // reaches to 354 across and 333 down, so 1024 x 768 at scale 2, which is 512 x 384, is kept,
    // while 800 x 600 at scale 2, which is 400 x 300, is left out. At scale 3 only 1920 x 1080
    // remains.
    for (const QSize screen : {QSize(800, 600), QSize(1024, 768), QSize(1280, 800), QSize(1920, 1080)}) {
        for (const double scale : {1.0, 1.5, 2.0, 3.0}) {
            // Only where the screen holds the main window at its place.
            if (QRectF(QPointF(0, 0), screen.toSizeF() / scale).toRect().contains(kMainFrame))
                for (const bool board : {false, true})
                    QTest::addRow("%dx%d at %g, %s", screen.width(), screen.height(), scale,
                                  board ? "board" : "simulated")
                        << screen << scale << board;
        }
    }
}

// Guards against windows that cover each other's controls, and views squeezed
// until their texts are cut, on small screens and at large scale factors.
// A scale factor leaves the windows' sizes in their own pixels as they are,
// and makes the screen that many times smaller in them.
void BrickWindowTest::bothWindowsShowWholeOnEveryScreen()
{
    QFETCH(QSize, screen);
    QFETCH(double, scale);
    QFETCH(bool, board);
    // The scale is applied by dividing the screen's size and not by scaling the windows, so one
    // run can cover all the factors without restarting the program.
    const QRect available = QRectF(QPointF(0, 0), screen.toSizeF() / scale).toRect();
    SdlVirtualStick stick;
    SimulatedBrick simulated;
    // A network address among the ports, which is shown whole where there is room.
    BoardBrick boardBrick(dorvane::testing::MachinePorts(), {{"tcp://127.0.0.1:33333", ""}, {"/dev/ttyACM0", "Arduino Uno"}},
                          dorvane::firmata::BoardConfig::BuiltIn());
    BrickWindow window(board ? BrickViewOf(boardBrick) : BrickViewOf(simulated), &stick);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Framed as a window manager frames them: a title bar and thin borders.
    const QMargins frame(1, 20, 1, 1);
    // PlaceBeside works with framed sizes, so each of the window's three sizes is grown by the
    // frame first: 2 pixels in width and 21 in height. The same margins come off again before the
    // window's geometry is set.
    const QRect placed =
        BrickWindow::PlaceBeside(kMainFrame, window.sizeHint().grownBy(frame), window.fitSize().grownBy(frame),
                                 window.minimumSizeHint().grownBy(frame), available);
    QVERIFY2(available.contains(placed), qPrintable(QStringLiteral("placed at %1,%2 %3x%4")
                                                        .arg(placed.x()).arg(placed.y())
                                                        .arg(placed.width()).arg(placed.height())));
    QVERIFY(!placed.intersects(kMainFrame));
    window.setGeometry(placed.marginsRemoved(frame));
    // A window system may apply a new size late, so the size is waited for. Labels measured before
    // that would still have their old widths.
    QTRY_COMPARE(window.size(), placed.marginsRemoved(frame).size());
    QCoreApplication::sendPostedEvents();

    // Addresses may be shortened with an ellipsis when the window is narrower than it asks for. At
    // its full wanted size there is room, and then they must be shown whole.
    const bool whole = placed.size() == window.sizeHint().grownBy(frame);
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisible())
            continue;
        const QString name = label->objectName().isEmpty() ? label->text() : label->objectName();
        QVERIFY2(label->width() >= label->minimumSizeHint().width(), qPrintable(name + " is cut short"));
        // A label that wraps needs more height the narrower it is, so its height is asked for at
        // the width it really has. A label on one line has a fixed least height.
        const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->minimumSizeHint().height();
        QVERIFY2(label->height() >= needed, qPrintable(name + " is cut off below"));
        if (const auto* elided = dynamic_cast<const dorvane::labels::ElidedLabel*>(label); elided && whole)
            QCOMPARE(elided->text(), elided->fullText());
    }
    // Check boxes do not wrap their captions, so only the width can cut them short.
    for (const QCheckBox* box : window.findChildren<QCheckBox*>())
        QVERIFY2(box->width() >= box->minimumSizeHint().width(), qPrintable(box->text() + " is cut short"));
}

// Guards against windows that a compositor stacks one over the other: the
// main window's controls in the one window beside the views, each keeping its
// keys, and the one window closing as the main window does.
void BrickWindowTest::oneWindowWhereWindowsCannotBePlaced()
{
    BrickFixture f{WithStick{}};
    // Declared after the Brick window's fixture, so it goes first. The form becomes a child widget
    // of that window, and a parent still alive or destroyed earlier would otherwise try to delete
    // a form it did not allocate. The form here has a recording brick of its own, so its commands
    // do not reach f.brick.
    dorvane::testing::FormFixture main(f.reader);
    f.window.TakeIn(main.form);
    main.form.show();
    f.window.ShowBeside(main.form);
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));

    QCOMPARE(f.window.windowTitle(), QString("Dorvane Joystick"));
    QCOMPARE(main.form.window(), &f.window);
    // The same size as in a window of its own: the 121 x 237 of kMainFrame without the frame's 2
    // and 21 pixels. Being taken in must not stretch the form.
    QCOMPARE(main.form.size(), QSize(119, 216));
    // Both areas are converted to the window's coordinates, since each widget's own position
    // counts from its parent and could not be compared directly.
    const QRect form(main.form.mapTo(&f.window, QPoint()), main.form.size());
    QWidget* views = f.Find("BrickViews");
    const QRect shown(views->mapTo(&f.window, QPoint()), views->size());
    QVERIFY(f.window.rect().contains(form));
    QVERIFY(f.window.rect().contains(shown));
    QVERIFY(!form.intersects(shown));
    // expandedTo takes the larger value in each direction, so the result equals the screen's size
    // only if the window is no wider and no taller than the screen.
    QVERIFY(f.window.screen()->availableGeometry().size().expandedTo(f.window.size()) ==
            f.window.screen()->availableGeometry().size());

    // The pad's keys while the focus is on its side; the main window's own on its.
    auto* field = f.Find<StickField>("StickField");
    auto* speed = main.Find<QSlider>("SpeedBar");
    const StickField::Position centre{SdlVirtualStick::kCentre, SdlVirtualStick::kCentre};
    QVERIFY(field->hasFocus());
    QTest::keyPress(&f.window, Qt::Key_Up);
    // The key is sent to the window and not to the field, and still has to push the stick forward,
    // which is Y 0.
    QCOMPARE(field->position().y, 0u);
    // Still held as the main window's slider takes the focus: let go of, and its
    // repeats reach no control.
    speed->setFocus(Qt::MouseFocusReason);
    QCOMPARE(field->position(), centre);
    QVERIFY(!field->keysDrive());
    // An event marked as a repeat of the key still held down. Sent to the slider, it is what the
    // slider would get as the focus moves to it in mid-press, and the speed must stay at 4.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(speed, &repeat);
    QCOMPARE(speed->value(), 4);
    QTest::keyRelease(speed, Qt::Key_Up);
    // After the real release the slider's keys work as usual: one press of Right goes from 4 to 5
    // and leaves the stick at its centre.
    QTest::keyClick(speed, Qt::Key_Right);
    QCOMPARE(speed->value(), 5);
    QCOMPARE(field->position(), centre);
    field->setFocus(Qt::MouseFocusReason);
    QVERIFY(field->keysDrive());

    // Earlier calls are dropped, so that the count below covers the closing alone. Exactly one
    // CloseLink shows that the window and the form inside it do not both close the link.
    main.brick.calls.clear();
    QVERIFY(f.window.close());
    QVERIFY(main.form.closed());
    QVERIFY(std::ranges::count(main.brick.calls, std::string("CloseLink()")) == 1);
}

void BrickWindowTest::eitherCloseBoxEndsTheProgram_data()
{
    QTest::addColumn<bool>("brickWindowClosed");
    QTest::addColumn<bool>("closeLinkFails");
    QTest::addColumn<int>("lostLinkChoice");  // -1: the link is not lost; else the CloseChoice
    QTest::addColumn<bool>("board");  // the window over the board brick

    // Must differ from both choices. The test takes any value from 0 up as a lost link and
    // converts it to a CloseChoice.
    constexpr int kNotLost = -1;
    constexpr int kCloseAnyway = int(dorvane::CloseChoice::CloseAnyway);
    constexpr int kKeepOpen = int(dorvane::CloseChoice::KeepOpen);
    QTest::newRow("the main window's close box") << false << false << kNotLost << false;
    QTest::newRow("the Brick window's close box") << true << false << kNotLost << false;
    QTest::newRow("the Brick window's, CloseLink failing: both stay") << true << true << kNotLost << false;
    QTest::newRow("the main window's, CloseLink failing: both stay") << false << true << kNotLost << false;
    QTest::newRow("board: the Brick window's close box") << true << false << kNotLost << true;
    QTest::newRow("board: the Brick window's, CloseLink failing: both stay") << true << true << kNotLost << true;
    QTest::newRow("board: the Brick window's, link lost, Close Anyway") << true << true << kCloseAnyway << true;
    QTest::newRow("board: the Brick window's, link lost, Keep Open: both stay")
        << true << true << kKeepOpen << true;
}

// Guards against the Brick window hiding for good, taking the on-screen stick
// with it, while the program runs on.
void BrickWindowTest::eitherCloseBoxEndsTheProgram()
{
    QFETCH(bool, brickWindowClosed);
    QFETCH(bool, closeLinkFails);
    QFETCH(int, lostLinkChoice);
    QFETCH(bool, board);
    dorvane::testing::ScriptedJoystick joystick;
    dorvane::testing::FormFixture main(joystick);
    dorvane::testing::ScriptedCare care;
    care.lost = lostLinkChoice >= 0;
    if (care.lost)
        main.reporter.closeChoice = dorvane::CloseChoice(lostLinkChoice);
    main.form.SetLinkCare(&care);
    // Works out the expected outcome from the row: a link that closes without error always lets
    // the program end, and one that fails does so only if the answer to the question is to close
    // anyway.
    const bool closes = !closeLinkFails || main.reporter.closeChoice == dorvane::CloseChoice::CloseAnyway;
    SimulatedBrick simulated;
    BoardBrick boardBrick(dorvane::testing::MachinePorts(), {}, dorvane::firmata::BoardConfig::BuiltIn());
    const auto window = board ? std::make_unique<BrickWindow>(BrickViewOf(boardBrick), nullptr)
                              : std::make_unique<BrickWindow>(BrickViewOf(simulated), nullptr);
    if (closeLinkFails)
        main.brick.Fail("CloseLink");
    // Set up before any window is shown or closed, so that the one signal expected cannot be
    // missed.
    QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);
    main.form.show();
    window->ShowBeside(main.form);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // Closing windows ends the program only from the running event loop.
    bool closed = false;
    bool bothStayed = false;
    bool timedOut = false;
    // A delay of 0 queues the closing, so it runs once exec below has started the event loop.
    // Closed before that, the last window would not end the program and exec would run until the
    // guard fires.
    QTimer::singleShot(0, window.get(), [&] {
        closed = brickWindowClosed ? window->close() : main.form.close();
        // Noted inside the loop, right after the attempt, because quitting closes the windows once
        // more and would spoil a check made after exec returns.
        bothStayed = main.form.isVisible() && window->isVisible() && lastWindowClosed.isEmpty();
        // If both windows stay, nothing ends the event loop by itself, so the test does. The 50 ms
        // leave time for a late close to show up.
        if (!closes)
            QTimer::singleShot(50, qApp, &QCoreApplication::quit);
    });
    // A timer of this test's own, so that it never fires into a later test.
    QTimer guard;
    // Ends the loop after five seconds if the program does not quit as it should, and timedOut
    // tells that case from a proper end. Being a local object, the timer is gone once the test
    // returns.
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    guard.start(5000);
    QApplication::exec();
    QVERIFY(!timedOut);
    QCOMPARE(closed, closes);
    QCOMPARE(bothStayed, !closes);
    // At least one and not exactly one, because quitting with the windows still open can try to
    // close the link again.
    QVERIFY(std::ranges::count(main.brick.calls, std::string("CloseLink()")) >= 1);
    // The question is put only if the link was lost, and then just once, even though quitting may
    // run through the closing again.
    QCOMPARE(std::ranges::count(main.brick.calls, std::string("Ask: The brick failed.")), care.lost ? 1 : 0);
    // Quitting closes the windows again, so only a close that went through counts here.
    if (closes)
        QCOMPARE(lastWindowClosed.count(), 1);
}

void BrickWindowTest::withoutPadSaysHowToDriveOnScreen_data()
{
    QTest::addColumn<bool>("board");
    QTest::addColumn<bool>("installed");
    QTest::newRow("simulated brick") << false << true;
    QTest::newRow("board brick") << true << true;
    QTest::newRow("simulated brick, from a checkout") << false << false;
    QTest::newRow("board brick, from a checkout") << true << false;
}

void BrickWindowTest::withoutPadSaysHowToDriveOnScreen()
{
    QFETCH(bool, board);
    QFETCH(bool, installed);
    SimulatedBrick simulated;
    // No ports are listed, since this test only reads the text and never opens a link.
    BoardBrick boardBrick(dorvane::testing::MachinePorts(), {}, dorvane::firmata::BoardConfig::BuiltIn());
    // Started by the checkout's run script, which has no entry in the desktop's menu.
    const dorvane::StartCommand startedAs =
        installed ? dorvane::StartCommand{} : dorvane::StartCommand{"'my checkout/scripts/run.sh'", false};
    const auto window = board ? std::make_unique<BrickWindow>(BrickViewOf(boardBrick), nullptr, startedAs)
                              : std::make_unique<BrickWindow>(BrickViewOf(simulated), nullptr, startedAs);
    QVERIFY(!window->findChild<QWidget*>("StickPad"));
    // Without a pad the window has no keys to receive, so it may appear without taking the
    // keyboard from the main window.
    QVERIFY(window->testAttribute(Qt::WA_ShowWithoutActivating));
    const QString text = window->findChild<QLabel*>("NoPad")->text();
    // The menu's action and the option for the same brick: a board's user is
    // not sent to the simulated brick.
    const QString action = board ? "<b>Drive a Board with the On-Screen Stick</b>" : "<b>Drive with the On-Screen Stick</b>";
    // Spaces become non-breaking ones, so a command is not broken across lines in the note. The
    // quotes round a path with a space in it must stay, or the command would not run when typed
    // in.
    const QString program = installed ? "dorvane-joystick" : "'my&nbsp;checkout/scripts/run.sh'";
    const QString command = program + (board ? "&nbsp;--brick&nbsp;board&nbsp;--virtual-stick" : "&nbsp;--virtual-stick");
    QVERIFY2(text.contains("No joystick is read") && text.contains("<tt>" + command + "</tt>"), qPrintable(text));
    // Works in both directions: an installed program must name the menu's action, and one started
    // from a checkout must not, because there is no such entry to find.
    QVERIFY2(text.contains(action) == installed, qPrintable(text));
}

// Positions run from 0 to 65535 with the centre at 32768. Forward is Y 0 and back is Y 65535, so
// up on the screen is the smaller number.
void BrickWindowTest::padDragsTheStickAndSpringsBack_data()
{
    QTest::addColumn<uint>("x");
    QTest::addColumn<uint>("y");
    QTest::addColumn<QPoint>("beyond");  // pixels past the target
    QTest::addColumn<uint>("readX");
    QTest::addColumn<uint>("readY");

    QTest::newRow("forward") << 32768u << 0u << QPoint() << 32768u << 0u;
    QTest::newRow("back and right") << 65535u << 65535u << QPoint() << 65535u << 65535u;
    // The reader must report 30000 as it stands. A dead band is for the code that uses the
    // reading, not for the pad or the reader.
    QTest::newRow("left, inside the dead band") << 0u << 30000u << QPoint() << 0u << 30000u;
    // The pointer leaves the field by 40 pixels each way. The stick has to stop at its limit of 0
    // and not wrap round or go negative.
    QTest::newRow("past the field's corner") << 0u << 0u << QPoint(-40, -40) << 0u << 0u;
}

void BrickWindowTest::padDragsTheStickAndSpringsBack()
{
    QFETCH(uint, x);
    QFETCH(uint, y);
    QFETCH(QPoint, beyond);
    QFETCH(uint, readX);
    QFETCH(uint, readY);
    BrickFixture f{WithStick{}};
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    auto* field = f.Find<StickField>("StickField");
    const QPoint centre = field->KnobCentre(field->position()).toPoint();
    // KnobCentre turns a stick position into the pixel where the knob is drawn, so the test aims
    // through the field's own geometry and does not depend on its size.
    const QPoint target = field->KnobCentre({x, y}).toPoint() + beyond;

    QTest::mousePress(field, Qt::LeftButton, {}, centre);
    // A stop halfway makes it a drag with several moves, as a hand would make it, and not one jump
    // to the target.
    QTest::mouseMove(field, (centre + target) / 2);
    QTest::mouseMove(field, target);
    auto reading = f.reader.Read();
    QVERIFY(reading);
    // A pixel of the field spans a few hundred steps of travel.
    const auto near = [](std::uint32_t read, uint expected) { return std::abs(int(read) - int(expected)) < 500; };
    QVERIFY2(near(reading->wXpos, readX) && near(reading->wYpos, readY),
             qPrintable(QString("%1,%2").arg(reading->wXpos).arg(reading->wYpos)));
    // The label is compared with the field's exact position and not with the row, because rounding
    // to whole pixels can put the stick a little off the target.
    QCOMPARE(f.Text("StickPosition"),
             QString("X %1   Y %2").arg(field->position().x).arg(field->position().y));

    QTest::mouseRelease(field, Qt::LeftButton, {}, target);
    reading = f.reader.Read();
    QVERIFY(reading);
    QCOMPARE(reading->wXpos, 32768u);
    QCOMPARE(reading->wYpos, 32768u);
}

void BrickWindowTest::padArrowKeysPushTheStick_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<uint>("x");
    QTest::addColumn<uint>("y");

    QTest::newRow("up: forward") << QList<int>{Qt::Key_Up} << 32768u << 0u;
    QTest::newRow("down: back") << QList<int>{Qt::Key_Down} << 32768u << 65535u;
    QTest::newRow("left: spin left") << QList<int>{Qt::Key_Left} << 0u << 32768u;
    QTest::newRow("up and right: forward right") << QList<int>{Qt::Key_Up, Qt::Key_Right} << 65535u << 0u;
    // Opposite keys add up to nothing and do not let the last one pressed win, so the stick stays
    // at its centre with both held.
    QTest::newRow("left and right cancel") << QList<int>{Qt::Key_Left, Qt::Key_Right} << 32768u << 32768u;
}

void BrickWindowTest::padArrowKeysPushTheStick()
{
    QFETCH(QList<int>, keys);
    QFETCH(uint, x);
    QFETCH(uint, y);
    BrickFixture f{WithStick{}};
    f.window.show();
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    auto* field = f.Find<StickField>("StickField");
    // The field must have the focus as soon as the window is active, without a click, so that the
    // keys drive from the start.
    QVERIFY(field->hasFocus());

    for (int key : keys)
        QTest::keyPress(field, Qt::Key(key));
    // A held key repeats as release and press pairs; they change nothing.
    for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
        // The last argument marks the event as a repeat. Taken for a real release, the first of
        // the pair would let the stick spring back while the key is still down.
        QKeyEvent repeat(type, keys.first(), Qt::NoModifier, QString(), true);
        QApplication::sendEvent(field, &repeat);
        const auto held = f.reader.Read();
        QVERIFY(held);
        QCOMPARE(held->wXpos, x);
    }
    auto reading = f.reader.Read();
    QVERIFY(reading);
    QCOMPARE(reading->wXpos, x);
    QCOMPARE(reading->wYpos, y);

    for (int key : keys)
        QTest::keyRelease(field, Qt::Key(key));
    reading = f.reader.Read();
    QVERIFY(reading);
    QCOMPARE(reading->wXpos, 32768u);
    QCOMPARE(reading->wYpos, 32768u);
}

void BrickWindowTest::padHeldKeysSendNoCommandAfterTheFirst_data()
{
    // The order is part of the case. The keys are pressed with no event loop running in between,
    // so the first poll sees the sum of them all.
    QTest::addColumn<QList<int>>("keys");  // pressed in this order and held
    QTest::addColumn<bool>("drives");  // whether the first commands set anything going

    QTest::newRow("Up") << QList<int>{Qt::Key_Up} << true;
    QTest::newRow("Up, Right") << QList<int>{Qt::Key_Up, Qt::Key_Right} << true;
    QTest::newRow("Down, Right, Up") << QList<int>{Qt::Key_Down, Qt::Key_Right, Qt::Key_Up} << true;
    QTest::newRow("Left, Up, Right") << QList<int>{Qt::Key_Left, Qt::Key_Up, Qt::Key_Right} << true;
    // All four keys cancel out in both directions, so the stick stays at its centre and no command
    // goes out, neither on pressing nor on letting go.
    QTest::newRow("all four") << QList<int>{Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up} << false;
    QTest::newRow("Up, Left and key 2") << QList<int>{Qt::Key_Up, Qt::Key_Left, Qt::Key_2} << true;
}

// Guards against a drive that flaps while keys are held with key repeat on:
// each held key repeats as a release and a press at one moment, marked as a
// repeat or, as X does with several keys down, not marked at all.
void BrickWindowTest::padHeldKeysSendNoCommandAfterTheFirst()
{
    QFETCH(QList<int>, keys);
    QFETCH(bool, drives);
    BrickFixture f{WithStick{}};
    dorvane::testing::FormFixture main(f.reader);
    QVERIFY(main.ShowAtRest());
    f.window.show();
    auto* field = f.Find<StickField>("StickField");
    // Time for the events' stamps, kept apart from the real clock. It gives the release and the
    // press of one repeat the same stamp and sets the following pair 33 ms later.
    quint64 now = 1000;
    // Builds the event by hand because QTest's key functions cannot mark a repeat or take a chosen
    // time stamp in the way needed here.
    const auto send = [&](QEvent::Type type, int key, bool autoRepeat) {
        QKeyEvent event(type, key, Qt::NoModifier, 0, 0, 0, QString(), autoRepeat);
        event.setTimestamp(now);
        QApplication::sendEvent(field, &event);
    };

    for (int key : keys) {
        send(QEvent::KeyPress, key, false);
        now += 40;
    }
    QVERIFY(main.WaitForTicks(2));
    // Two polls after the presses, the commands have gone out where the keys drive anything.
    // Checking them here takes them off the record, which the empty list expected after the
    // repeats relies on.
    QCOMPARE(dorvane::testing::Calls(main.brick).isEmpty(), !drives);
    const StickField::Position held = field->position();

    for (int round = 0; round < 12; ++round) {
        for (int key : keys) {
            // Even rounds send marked repeats and odd rounds bare pairs, so both kinds alternate
            // within one hold of the keys.
            const bool marked = round % 2 == 0;
            send(QEvent::KeyRelease, key, marked);
            send(QEvent::KeyPress, key, marked);
            now += 33;
            // Lets real time pass, so that the main window's poll timer and any timer of the field
            // can run between the repeats. Without it, a short drop back to the centre would never
            // be polled.
            QTest::qWait(10);
        }
        // True in rounds 3, 7 and 11, so that polls are sure to fall among the repeats and not
        // only after them.
        if (round % 4 == 3)
            QVERIFY(main.WaitForTicks(1));
        QCOMPARE(field->position(), held);
    }
    QVERIFY(main.WaitForTicks(2));
    QCOMPARE(dorvane::testing::Calls(main.brick), QStringList{});

    // Let go for real, the stick springs back and the drive stops.
    for (int key : keys)
        send(QEvent::KeyRelease, key, false);
    // Waited for and not compared at once, since a bare release looks just like the first half of
    // a repeat and the field may need a moment to tell them apart.
    QTRY_COMPARE(field->position(), (StickField::Position{SdlVirtualStick::kCentre, SdlVirtualStick::kCentre}));
    QVERIFY(main.WaitForTicks(2));
    QCOMPARE(dorvane::testing::Calls(main.brick).isEmpty(), !drives);
}

void BrickWindowTest::padKeyHeldIntoTheMainWindowChangesNoSetting_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("clicked");  // the main window's control that takes the focus
    QTest::addColumn<bool>("marked");  // the repeats marked as such, or bare pairs as X may send

    QTest::newRow("Up onto the speed slider") << int(Qt::Key_Up) << "SpeedBar" << true;
    QTest::newRow("Up onto the speed slider, unmarked repeats") << int(Qt::Key_Up) << "SpeedBar" << false;
    QTest::newRow("Down onto the speed slider") << int(Qt::Key_Down) << "SpeedBar" << true;
    QTest::newRow("Up onto the right motor's radios") << int(Qt::Key_Up) << "RMotorC" << true;
    QTest::newRow("Left onto the left motor's radios, unmarked") << int(Qt::Key_Left) << "LMotorA" << false;
}

// Guards against a key held on the pad whose repeats, once the main window has
// the focus, move the speed or cycle the outputs there.
void BrickWindowTest::padKeyHeldIntoTheMainWindowChangesNoSetting()
{
    QFETCH(int, key);
    QFETCH(QString, clicked);
    QFETCH(bool, marked);
    BrickFixture f{WithStick{}};
    dorvane::testing::FormFixture main(f.reader);
    QVERIFY(main.ShowAtRest());
    f.window.ShowBeside(main.form);
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    auto* field = f.Find<StickField>("StickField");
    quint64 now = 1000;
    // The target is a parameter because the focus moves in mid-press: the press goes to the pad,
    // and the repeats after it go to whatever has the focus by then.
    const auto send = [&](QWidget* to, QEvent::Type type, bool autoRepeat) {
        QKeyEvent event(type, key, Qt::NoModifier, 0, 0, 0, QString(), autoRepeat);
        event.setTimestamp(now);
        QApplication::sendEvent(to, &event);
    };
    // Everything a stray arrow key could change in the main window: Up or Down would move the
    // slider, and any arrow would move the choice within a group of radio buttons.
    const auto settings = [&] {
        return QStringList{QString::number(main.Find<QSlider>("SpeedBar")->value()),
                           QString::number(main.form.findChild<QRadioButton*>("LMotorA")->isChecked()),
                           QString::number(main.form.findChild<QRadioButton*>("RMotorC")->isChecked())};
    };
    const QStringList before = settings();

    send(field, QEvent::KeyPress, false);
    QVERIFY(field->position() != (StickField::Position{SdlVirtualStick::kCentre, SdlVirtualStick::kCentre}));
    // The click on the main window: it takes the focus, and the pad lets go.
    QWidget* control = main.form.findChild<QWidget*>(clicked);
    control->setFocus(Qt::MouseFocusReason);
    main.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main.form));
    // Losing the focus must bring the stick back to its centre, although the key's release has not
    // arrived and will go to another widget.
    QCOMPARE(field->position(), (StickField::Position{SdlVirtualStick::kCentre, SdlVirtualStick::kCentre}));
    // A poll may have caught the stick while it was pushed, and losing the focus may have stopped
    // the motors. Those commands are dropped so that only the repeats are judged.
    main.brick.calls.clear();

    for (int repeat = 0; repeat < 10; ++repeat) {
        now += 33;
        // The focus is looked up for each event, as the window system would deliver it, so a
        // repeat that moved the focus would send the next one elsewhere.
        send(QApplication::focusWidget(), QEvent::KeyRelease, marked);
        send(QApplication::focusWidget(), QEvent::KeyPress, marked);
    }
    QCOMPARE(settings(), before);
    QCOMPARE(dorvane::testing::Calls(main.brick), QStringList{});

    // Let go, the key works there again.
    now += 33;
    // A release without the repeat mark, which by itself could be half of a bare repeat. The 400
    // ms before the next press make it clear that the key was really let go, and the press must
    // then change a setting again.
    send(QApplication::focusWidget(), QEvent::KeyRelease, false);
    now += 400;
    send(QApplication::focusWidget(), QEvent::KeyPress, false);
    QVERIFY(settings() != before);
}

void BrickWindowTest::padButtonsByMouseAndByKey()
{
    BrickFixture f{WithStick{}};
    f.window.show();
    auto* field = f.Find<StickField>("StickField");
    auto* button2 = f.Find<QPushButton>("StickButton2");
    auto* button4 = f.Find<QPushButton>("StickButton4");
    // A failed reading gives 0xFF, which matches none of the values expected below, so it shows up
    // as a wrong value and not as no button pressed.
    const auto buttons = [&] {
        const auto reading = f.reader.Read();
        return reading ? reading->wButtons : 0xFFu;
    };

    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));

    QTest::mousePress(button2, Qt::LeftButton);
    QVERIFY2(field->hasFocus(), "the buttons leave the focus on the field, for the keys");
    QTest::keyPress(field, Qt::Key_4);
    // Button n sets bit n - 1, so buttons 2 and 4 together give 0b1010. One is held by the mouse
    // and the other by a key.
    QCOMPARE(buttons(), 0b1010u);
    QVERIFY(button4->isDown());

    // Held by mouse and key at once, it stays down until both let go.
    QTest::keyPress(field, Qt::Key_2);
    QTest::mouseRelease(button2, Qt::LeftButton);
    QCOMPARE(buttons(), 0b1010u);
    QTest::keyRelease(field, Qt::Key_2);
    QTest::keyRelease(field, Qt::Key_4);
    QCOMPARE(buttons(), 0u);
    QVERIFY(!button4->isDown());

    // Guards against a quick click or tap between two polls going unseen.
    QTest::mouseClick(button2, Qt::LeftButton);
    // The press and the release are both over before the first reading, so the press has to be
    // remembered until it has been read once. Each call to buttons() is one reading: the first
    // reports the click and the second no longer does.
    QCOMPARE(buttons(), 0b0010u);
    QCOMPARE(buttons(), 0u);
    QTest::keyClick(field, Qt::Key_Up);
    auto tapped = f.reader.Read();
    QVERIFY(tapped);
    // The same holds for the stick: a short tap of Up is reported once as fully forward, and the
    // next reading is back at the centre.
    QCOMPARE(tapped->wYpos, 0u);
    tapped = f.reader.Read();
    QVERIFY(tapped);
    QCOMPARE(tapped->wYpos, 32768u);
}

// Clicks and tabs are given separately, because a click on a button should leave the focus on the
// field while Tab really moves it to another control.
void BrickWindowTest::padKeepsTheKeysWhateverWasClicked_data()
{
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<int>("tabs");  // then Tab pressed so often

    QTest::newRow("Reset") << "Reset" << 0;
    QTest::newRow("a mounted-backwards box") << "LeftReversed" << 0;
    QTest::newRow("a stick button") << "StickButton3" << 0;
    QTest::newRow("Tab onto a drivetrain control") << "FloorView" << 1;
    QTest::newRow("Tab onwards") << "FloorView" << 3;
}

// Guards against a click on Reset taking the keyboard, so that Up rewired a track.
void BrickWindowTest::padKeepsTheKeysWhateverWasClicked()
{
    QFETCH(QString, clicked);
    QFETCH(int, tabs);
    BrickFixture f{WithStick{}};
    f.window.show();
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QTest::mouseClick(f.Find(clicked), Qt::LeftButton);
    // Each Tab goes to the widget that has the focus at that moment, so three of them move three
    // steps on.
    for (int i = 0; i < tabs; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    if (tabs > 0)
        QVERIFY2(focus->objectName() != "StickField", "Tab reaches the other controls");

    // Sent to whatever control has the focus, a combo box for instance, which would by itself use
    // Up to change its choice. The pad has to get these keys before the control does.
    QTest::keyPress(focus, Qt::Key_Up);
    QTest::keyPress(focus, Qt::Key_Left);
    QTest::keyPress(focus, Qt::Key_2);
    auto reading = f.reader.Read();
    QVERIFY(reading);
    QCOMPARE(reading->wXpos, 0u);
    QCOMPARE(reading->wYpos, 0u);
    QCOMPARE(reading->wButtons, 0b0010u);
    // The default wiring, A on the left and C on the right, has to survive the arrow keys. A
    // changed index would mean that a drive key had rewired a track.
    QCOMPARE(f.Find<QComboBox>("LeftOutput")->currentIndex(), 0);
    QCOMPARE(f.Find<QComboBox>("RightOutput")->currentIndex(), 2);
    // The box may be checked in the one row that clicks it, and in no other.
    QVERIFY(!f.Find<QCheckBox>("LeftReversed")->isChecked() || clicked == "LeftReversed");
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Left, Qt::Key_2})
        QTest::keyRelease(QApplication::focusWidget(), key);
    reading = f.reader.Read();
    QVERIFY(reading);
    QCOMPARE(reading->wXpos, 32768u);
    QCOMPARE(reading->wButtons, 0u);
}

void BrickWindowTest::padDigitKeysByPlaceOnAnyLayout_data()
{
    // The key is what the layout makes of the press, and the scan code tells which key was
    // pressed. On some layouts the digits need Shift, so the key alone would not do.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<uint>("scanCode");
    QTest::addColumn<uint>("buttons");

    QTest::newRow("AZERTY 1 without Shift: &") << int(Qt::Key_Ampersand) << 0 << 10u << 0b0001u;
    QTest::newRow("AZERTY 2 without Shift: é") << int(Qt::Key_Eacute) << 0 << 11u << 0b0010u;
    QTest::newRow("AZERTY 4 with Shift") << int(Qt::Key_4) << int(Qt::ShiftModifier) << 13u << 0b1000u;
    // The code 89 lies outside the row of 10 to 13, so here the digit itself decides.
    QTest::newRow("keypad 3") << int(Qt::Key_3) << int(Qt::KeypadModifier) << 89u << 0b0100u;
    QTest::newRow("no key code known: by its digit") << int(Qt::Key_2) << 0 << 0u << 0b0010u;
    // Code 14 comes right after that of button 4, so this row checks the upper end of the range.
    QTest::newRow("5 is no button") << int(Qt::Key_5) << 0 << 14u << 0u;
    // The scan code fits button 1, but with Ctrl the press is a shortcut and must not reach the
    // stick.
    QTest::newRow("Ctrl+1 stays with the window") << int(Qt::Key_1) << int(Qt::ControlModifier) << 10u << 0u;
}

void BrickWindowTest::padDigitKeysByPlaceOnAnyLayout()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(uint, scanCode);
    QFETCH(uint, buttons);
    BrickFixture f{WithStick{}};
    f.window.show();
    auto* field = f.Find<StickField>("StickField");
    const auto send = [&](QEvent::Type type) {
        // The scan code goes in as the event's native code, the only part that tells the key's
        // place on the keyboard. The native key and modifiers stay 0.
        QKeyEvent event(type, key, Qt::KeyboardModifiers(modifiers), scanCode, 0, 0);
        QApplication::sendEvent(field, &event);
    };

    send(QEvent::KeyPress);
    auto reading = f.reader.Read();
    QVERIFY(reading);
    QCOMPARE(reading->wButtons, buttons);
    send(QEvent::KeyRelease);
    reading = f.reader.Read();
    QVERIFY(reading);
    QCOMPARE(reading->wButtons, 0u);
}

void BrickWindowTest::padSaysWhetherTheKeysDrive()
{
    BrickFixture f{WithStick{}};
    QWidget other;
    f.window.show();
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QVERIFY2(f.Text("KeysDrive").startsWith("Keys drive"), qPrintable(f.Text("KeysDrive")));
    auto* field = f.Find<StickField>("StickField");
    QTest::keyPress(field, Qt::Key_Down);

    // A second window of the same program takes the activation while Down is still held. The
    // release would then go to that window, so the pad cannot wait for it.
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY2(f.Text("KeysDrive").startsWith("Keys do not drive"), qPrintable(f.Text("KeysDrive")));
    // The key held when the window went inactive is let go.
    QVERIFY(f.reader.Read());
    // This is the second reading. The one before it may still report the press, since a press is
    // kept until it has been read once; this one shows where the stick is now.
    const auto reading = f.reader.Read();
    QVERIFY(reading);
    QCOMPARE(reading->wYpos, 32768u);
}

void BrickWindowTest::padSaysWhichJoystickIsRead()
{
    BrickFixture f{WithStick{}};
    f.window.show();
    QCOMPARE(f.Text("StickRead"), QString("Read as the first joystick."));

    // A second device attached while the first is being read. It must stay alive until the text
    // has been compared, as its destruction would detach it.
    dorvane::testing::VirtualJoystick other;
    QVERIFY2(other.ok(), SDL_GetError());
    QTest::mouseClick(f.Find("StickButton1"), Qt::LeftButton);
    QVERIFY2(f.Text("StickRead").startsWith("Read as the first joystick; also attached and not read: "),
             qPrintable(f.Text("StickRead")));
}

// The whole path: the knob dragged forward, the SDL virtual device, the SDL
// reader, real poll ticks, the simulated brick, and the vehicle on its floor.
void BrickWindowTest::drivingWithTheOnScreenStick()
{
    SimulatedBrick brick;
    SdlJoystick reader;
    SdlVirtualStick stick;
    // Done before the form exists, so the form's polls read the on-screen stick from the start.
    reader.ReadAsFirst(stick.instanceId());
    dorvane::DriveState state;
    NoReports reporter;
    dorvane::TJoystickForm form(state, brick, reader, reporter);
    BrickWindow window(BrickViewOf(brick), &stick);
    form.show();
    window.ShowBeside(form);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto text = [&](const char* name) { return window.findChild<QLabel*>(name)->text(); };
    auto* field = window.findChild<StickField*>("StickField");

    const QPoint centre = field->KnobCentre(field->position()).toPoint();
    const QPoint forward = field->KnobCentre({SdlVirtualStick::kCentre, 0}).toPoint();
    QTest::mousePress(field, Qt::LeftButton, {}, centre);
    QTest::mouseMove(field, (centre + forward) / 2);
    QTest::mouseMove(field, forward);

    // The commands come from the main window's poll timer, so the texts change some ticks after
    // the drag and have to be waited for.
    QTRY_COMPARE(text("RunningA"), QString("running"));
    QTRY_COMPARE(text("RunningC"), QString("running"));
    QCOMPARE(text("DirectionA"), QString("forward"));
    QCOMPARE(text("DirectionC"), QString("forward"));
    // This window has no clock from the test, so the world moves in real time and the distance is
    // waited for too. From 0.75, this is 0.10 m up the floor.
    QTRY_VERIFY(window.simulation()->world().pose().position.y > 0.85);
    // The left output goes on a moment before the right one, and the world
    // keeps that moment: a hair of a turn.
    QVERIFY(std::abs(window.simulation()->world().pose().position.x - 1.0) < 0.002);
    QVERIFY(std::abs(window.simulation()->world().pose().heading - kFacingUp) < 0.02);

    QTest::mouseRelease(field, Qt::LeftButton, {}, forward);
    QTRY_COMPARE(text("RunningA"), QString("off"));
    // Compared without waiting: once A shows as off, C must be off as well, so both motors stop
    // together.
    QCOMPARE(text("RunningC"), QString("off"));
    QVERIFY(!window.findChild<QTimer*>("Animation")->isActive());
}

void BrickWindowTest::boardWindowShowsTheBoardAndNoVehicle_data()
{
    QTest::addColumn<bool>("withStick");
    QTest::newRow("with the on-screen stick") << true;
    QTest::newRow("without it") << false;
}

// The floor and the vehicle belong to the simulated brick: over a board, the
// window shows the board, and the pad or the note as over the simulated brick.
void BrickWindowTest::boardWindowShowsTheBoardAndNoVehicle()
{
    QFETCH(bool, withStick);
    BoardFixture f(withStick);
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QCOMPARE(f.window.windowTitle(), QString("Brick"));
    // Null over a board. Whoever uses simulation() has to check for that, or know that the brick
    // is simulated.
    QVERIFY(!f.window.simulation());
    for (const char* simulatedOnly : {"FloorView", "Reset", "LeftOutput", "RightReversed", "LeftSpeed", "BrickPanel"})
        QVERIFY2(!f.Find(simulatedOnly), simulatedOnly);
    QVERIFY(!f.Find<QTimer>("Animation"));
    QVERIFY(f.Find("BoardPanel"));
    // The pad and the note stand in for each other, so exactly one of them is there, depending on
    // whether a stick was given.
    QCOMPARE(bool(f.Find("StickField")), withStick);
    QCOMPARE(bool(f.Find("NoPad")), !withStick);

    QCOMPARE(f.Text("Link"), QString("closed"));
    QCOMPARE(f.Text("Finding1"), QString("not tried"));
    // Called directly on the brick and not through a form, so that only the panel's reaction to
    // the brick is tested.
    f.brick.OpenLink();
    f.brick.MotorsBackward(u"0");
    f.brick.MotorsOn(u"0");
    f.brick.ButtonAction(2);
    QCOMPARE(f.Text("Link"), QString("open on port 1"));
    QCOMPARE(f.Text("LinkDevice"), QString::fromStdString(f.board.device()) + " \u2014 Arduino Uno");
    QCOMPARE(f.Text("Firmware"), QString("StandardFirmata.ino 2.3"));
    // Output A shows level 7 although no power was set, the same level as a simulated brick has
    // when it powers up.
    QCOMPARE(f.Text("DirectionA") + ' ' + f.Text("RunningA") + ' ' + f.Text("PowerLevelA"), QString("backward running 7"));
    QVERIFY(f.Text("PinsA").startsWith("direction "));
    QVERIFY(f.Text("LastButton").startsWith("2, "));
}

void BrickWindowTest::boardWindowPadKeepsTheKeys_data()
{
    QTest::addColumn<QString>("clicked");

    QTest::newRow("nothing") << "";
    QTest::newRow("a port's finding, selectable text") << "Finding1";
    QTest::newRow("a stick button") << "StickButton3";
}

// Guards against the keys going to a selectable label of the board panel.
void BrickWindowTest::boardWindowPadKeepsTheKeys()
{
    QFETCH(QString, clicked);
    BoardFixture f(true);
    f.window.show();
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    if (!clicked.isEmpty())
        QTest::mouseClick(f.Find(clicked), Qt::LeftButton);
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    // A label whose text can be selected takes the focus when clicked, unlike a stick button. The
    // row for the finding therefore checks that the keys reach the pad from a label too.
    QCOMPARE(focus->objectName(), clicked.startsWith("Finding") ? clicked : QString("StickField"));

    // Sent to the widget with the focus. A selectable label uses arrow keys for its text cursor,
    // so the pad must take them first.
    QTest::keyPress(focus, Qt::Key_Up);
    QTest::keyPress(focus, Qt::Key_Right);
    QTest::keyPress(focus, Qt::Key_1);
    auto reading = f.reader.Read();
    QVERIFY(reading);
    QCOMPARE(reading->wXpos, 65535u);
    QCOMPARE(reading->wYpos, 0u);
    QCOMPARE(reading->wButtons, 0b0001u);
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Right, Qt::Key_1})
        QTest::keyRelease(focus, key);
    reading = f.reader.Read();
    QVERIFY(reading);
    QCOMPARE(reading->wYpos, 32768u);
    QCOMPARE(reading->wButtons, 0u);
}

// Guards against labels of the board panel whose new text reflows the window,
// moving the pad under the pointer.
void BrickWindowTest::boardWindowHoldsStillAsTheBoardDrives()
{
    BoardFixture f(true);
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    const auto before = Geometry(f.window);
    // Each step carries the name that a failure reports. The functions refer to the fixture and
    // run later, in the loop, so the list must not outlive it.
    const std::vector<std::pair<QString, std::function<void()>>> steps{
        {"OpenLink", [&] { f.brick.OpenLink(); }},
        {"Power 02 0", [&] { f.brick.MotorsPower(u"02", dorvane::kMotorsPowerMode, 0); }},
        {"Backward 0", [&] { f.brick.MotorsBackward(u"0"); }},
        {"On 02", [&] { f.brick.MotorsOn(u"02"); }},
        {"Button 4", [&] { f.brick.ButtonAction(4); }},
        {"Off 2", [&] { f.brick.MotorsOff(u"2"); }},
        {"CloseLink", [&] { f.brick.CloseLink(); }},
        {"ComPortNo 3", [&] { f.brick.put_ComPortNo(3); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        // Delivers what the step has queued, such as answers from the board and new layouts, so
        // that the measurement sees its full effect.
        QApplication::processEvents();
        const auto after = Geometry(f.window);
        // Goes by the names found at the start, so a widget that has gone missing makes at() throw
        // and does not pass unnoticed.
        for (const auto& [widget, rect] : before)
            QVERIFY2(after.at(widget) == rect, qPrintable(widget + " moved at " + name));
    }
    // Output A was on when the link was closed, and no command switched it off. Over a board,
    // closing the link has to show the motor as off, whereas the simulated brick's outputs stay as
    // they were.
    QCOMPARE(f.Text("RunningA"), QString("off"));
}

// The whole path over a board: the knob dragged forward and a pad button
// clicked, real poll ticks, the board brick on a fake Uno, and its panel.
void BrickWindowTest::drivingTheBoardWithTheOnScreenStick()
{
    BoardFixture f(true);
    dorvane::DriveState state;
    NoReports reporter;
    dorvane::TJoystickForm form(state, f.brick, f.reader, reporter);
    form.show();
    f.window.ShowBeside(form);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    // The form opened the link as it came up, as in the program itself; the test never calls
    // OpenLink.
    QCOMPARE(f.Text("Link"), QString("open on port 1"));
    auto* field = f.Find<StickField>("StickField");

    const QPoint centre = field->KnobCentre(field->position()).toPoint();
    const QPoint forward = field->KnobCentre({SdlVirtualStick::kCentre, 0}).toPoint();
    QTest::mousePress(field, Qt::LeftButton, {}, centre);
    QTest::mouseMove(field, (centre + forward) / 2);
    QTest::mouseMove(field, forward);
    QTRY_COMPARE(f.Text("RunningA"), QString("running"));
    QTRY_COMPARE(f.Text("RunningC"), QString("running"));
    QCOMPARE(f.Text("DirectionA"), QString("forward"));
    QTest::mouseRelease(field, Qt::LeftButton, {}, forward);
    QTRY_COMPARE(f.Text("RunningA"), QString("off"));

    // Press and release may both fall between two polls. The button command must still go out,
    // because the stick keeps a click until it has been read.
    QTest::mouseClick(f.Find("StickButton1"), Qt::LeftButton);
    QTRY_VERIFY2(f.Text("LastButton").startsWith("1, "), qPrintable(f.Text("LastButton")));
    form.close();
}

// No board at start-up: the window says so and offers the search again, which
// the main window runs as the program wires it, and which finds a board plugged
// in since. A request while a search runs starts none.
void BrickWindowTest::searchAgainFindsABoardPluggedInLate()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Only a name so far: nothing exists at this path, so the first search finds no board. Later a
    // link with this name stands for the board being plugged in.
    const std::string device = dir.filePath("ttyACM0").toStdString();
    SdlVirtualStick stick;
    SdlJoystick reader;
    reader.ReadAsFirst(stick.instanceId());
    BoardBrick brick(dorvane::testing::MachinePorts(), {{device, "Arduino Uno"}}, dorvane::firmata::BoardConfig::BuiltIn(), std::chrono::milliseconds(700));
    BrickWindow window(BrickViewOf(brick), &stick);
    dorvane::DriveState state;
    NoReports reporter;
    dorvane::TJoystickForm form(state, brick, reader, reporter);
    dorvane::BrickSearch& search = window.search();
    // Wired here because the window only asks for a search and the form carries it out. SetRunning
    // is called on both sides of the search, so the button is disabled and the text changes while
    // it lasts. With the form as context, the connection ends when the form does.
    connect(&search, &dorvane::BrickSearch::requested, &form, [&search, &form] {
        search.SetRunning(true);
        form.SearchAgain();
        search.SetRunning(false);
    });
    const auto text = [&window](const char* name) { return window.findChild<QLabel*>(name)->text(); };
    auto* searchAgain = window.findChild<QPushButton*>("SearchAgain");
    QVERIFY(searchAgain);

    form.show();
    window.ShowBeside(form);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(text("Link"), QString("No board answered on ports 1 to 4"));
    QVERIFY(searchAgain->isVisible());
    QVERIFY(searchAgain->isEnabled());
    QCOMPARE(text("KeysDrive"), QString("Keys do not drive: no\u00a0board"));
    // Taken while the search button is visible. The same map is expected at the end, when the
    // button is hidden, so its place must stay reserved and the pad must not move.
    const auto before = Geometry(window);

    QSignalSpy requests(&search, &dorvane::BrickSearch::requested);
    // Set by hand to look at the state during a search, since a real one blocks the test until it
    // is over.
    search.SetRunning(true);
    QVERIFY(!searchAgain->isEnabled());
    QCOMPARE(text("Link"), QString("searching ports 1 to 4\u2026"));
    search.Request();
    QCOMPARE(requests.count(), 0);
    search.SetRunning(false);
    QVERIFY(searchAgain->isEnabled());

    dorvane::testing::FakeBoard board(dorvane::testing::FakeBoard::Behaviour{
        std::chrono::milliseconds(0), true, {}, dorvane::firmata::testbytes::UnoCapabilities()});
    // The brick was told the link's name at the start and cannot learn a new one, so the fake
    // board's real device is made reachable under that name.
    QVERIFY(QFile::link(QString::fromStdString(board.device()), QString::fromStdString(device)));
    // Changed after the failed start, so that the search has to send the current speed and not the
    // one set when the program started.
    form.findChild<dorvane::TrackBar*>("SpeedBar")->setValue(6);
    QTest::mouseClick(searchAgain, Qt::LeftButton);
    QCOMPARE(requests.count(), 1);
    QCOMPARE(text("Link"), QString("open on port 1"));
    // The first power command went out with the speed of now.
    QCOMPARE(text("PowerLevelA"), QString("6"));
    QCOMPARE(text("PowerLevelC"), QString("6"));
    // Once a board has answered there is nothing left to search for, so the button goes away and
    // the keys start to drive.
    QVERIFY(searchAgain->isHidden());
    QVERIFY2(text("KeysDrive").startsWith("Keys drive"), qPrintable(text("KeysDrive")));
    QCOMPARE(Geometry(window), before);
    form.close();
}

void BrickWindowTest::everyControlHeardByItsOwnName_data()
{
    QTest::addColumn<bool>("board");
    QTest::addColumn<bool>("withStick");
    QTest::addColumn<bool>("driving");
    QTest::addColumn<bool>("oneWindow");

    // Two bricks, with and without the pad, at the start and while driving make eight rows. One
    // more row for each brick has the main window taken in, which makes ten.
    for (bool board : {false, true}) {
        for (bool withStick : {false, true}) {
            for (bool driving : {false, true}) {
                QTest::addRow("%s, %s, %s", board ? "board" : "simulated", withStick ? "pad" : "no pad",
                              driving ? "linked and driving" : "at start")
                    << board << withStick << driving << false;
            }
        }
        QTest::addRow("%s, pad, the main window taken in", board ? "board" : "simulated") << board << true << true << true;
    }
}

// Every control and every value of the window is named, and no two alike:
// each side's "mounted backwards", each output's bar and values, each port's finding.
void BrickWindowTest::everyControlHeardByItsOwnName()
{
    QFETCH(bool, board);
    QFETCH(bool, withStick);
    QFETCH(bool, driving);
    QFETCH(bool, oneWindow);
    // As with a screen reader running: each widget's events reach it from the start.
    QAccessible::setActive(true);
    // Only one of the two is created, depending on the row, and the plain window pointer below
    // serves both from then on.
    std::unique_ptr<BrickFixture> simulated;
    std::unique_ptr<BoardFixture> boardFixture;
    QWidget* window = nullptr;
    if (board) {
        boardFixture = std::make_unique<BoardFixture>(withStick);
        window = &boardFixture->window;
        if (driving) {
            boardFixture->brick.OpenLink();
            boardFixture->brick.MotorsForward(u"02");
            boardFixture->brick.MotorsOn(u"02");
            boardFixture->brick.ButtonAction(1);
        }
    } else {
        simulated = withStick ? std::make_unique<BrickFixture>(WithStick{}) : std::make_unique<BrickFixture>();
        window = &simulated->window;
        if (driving)
            Send(simulated->brick, {"OpenLink", "Forward 02", "On 02", "Button 3"});
    }
    // Declared after the fixtures so that it is destroyed before them. The form sits inside the
    // Brick window by then and must be gone before that window deletes its children.
    std::unique_ptr<dorvane::testing::FormFixture> main;
    if (oneWindow) {
        main = std::make_unique<dorvane::testing::FormFixture>(board ? boardFixture->reader : simulated->reader);
        static_cast<BrickWindow*>(window)->TakeIn(main->form);
        main->form.show();
    }
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The problems are collected first and checked after accessibility is switched off again,
    // because a failing check returns at once and would leave it on for the tests that follow.
    QStringList problems = dorvane::testing::NameProblems(*window);
    QAccessible::setActive(false);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QVERIFY(dorvane::testing::AccessibleName(window->findChild<QLabel*>("LastButton")).startsWith("Last button: "));
}

// A value is heard with what it is, and again as it changes; a box by its caption.
void BrickWindowTest::screenReaderHearsWhatEachShows()
{
    using dorvane::testing::AccessibleName;
    using dorvane::testing::AccessibleText;
    BrickFixture f{WithStick{}};
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));

    // A label's accessible name joins what it is with what it shows. Read out alone, "closed"
    // would not say what is closed.
    QCOMPARE(AccessibleName(f.Find("Link")), QString("Link: closed"));
    QCOMPARE(AccessibleName(f.Find("RunningB")), QString("Output B motor: off"));
    auto* leftOutput = f.Find<QComboBox>("LeftOutput");
    QCOMPARE(dorvane::testing::HeardName(leftOutput), QString("Left track"));
    // A combo box keeps its name and its value apart, unlike the labels, so the choice is found
    // under Value and not in the name.
    QCOMPARE(AccessibleText(leftOutput, QAccessible::Value), QString("output A"));
    QCOMPARE(AccessibleName(f.Find("LeftReversed")), QString("Left track: motor mounted backwards"));
    QCOMPARE(AccessibleName(f.Find("RightReversed")), QString("Right track: motor mounted backwards"));
    QVERIFY(!AccessibleText(f.Find("LeftReversed"), QAccessible::Description).isEmpty());

    Send(f.brick, {"OpenLink", "Power 1 5", "Backward 1", "On 1"});
    QCOMPARE(AccessibleName(f.Find("Link")), QString("Link: open on port 1"));
    QCOMPARE(AccessibleName(f.Find("DirectionB")), QString("Output B direction: backward"));
    QCOMPARE(AccessibleName(f.Find("RunningB")), QString("Output B motor: running"));
    auto* power = f.Find<QProgressBar>("PowerB");
    QCOMPARE(AccessibleName(power), QString("Output B power"));
    // The bar's level is read as a number through the value interface, which is where a screen
    // reader looks for it.
    QCOMPARE(QAccessible::queryAccessibleInterface(power)->valueInterface()->currentValue().toInt(), 5);
}

// The pad's value says how the stick drives, and its two axes where it stands.
void BrickWindowTest::padPositionIsItsValue()
{
    BrickFixture f{WithStick{}};
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    auto* field = f.Find<StickField>("StickField");
    QAccessibleInterface* pad = QAccessible::queryAccessibleInterface(field);
    QVERIFY(pad);
    QCOMPARE(pad->text(QAccessible::Name), QString("Stick"));
    QVERIFY(!pad->text(QAccessible::Description).isEmpty());
    QCOMPARE(pad->childCount(), 2);
    // Puts both axes into one string, such as "Stick X 32768; Stick Y 32768; ". It also checks the
    // links in both directions, from the pad to the child and back; a broken one adds "unlinked; "
    // and so fails the comparison.
    const auto axes = [&] {
        QString values;
        for (int axis = 0; axis < pad->childCount(); ++axis) {
            QAccessibleInterface* child = pad->child(axis);
            values += QString("%1 %2; ").arg(child->text(QAccessible::Name)).arg(child->valueInterface()->currentValue().toUInt());
            if (pad->indexOfChild(child) != axis || child->parent() != pad)
                values += "unlinked; ";
        }
        return values;
    };
    QCOMPARE(pad->text(QAccessible::Value), QString("centre: X 32768, Y 32768"));
    QCOMPARE(axes(), QString("Stick X 32768; Stick Y 32768; "));

    // Five pixels past the corner, so that rounding cannot leave the stick a few steps short of
    // it. The position is then exactly 0 on both axes.
    QTest::mousePress(field, Qt::LeftButton, {}, field->KnobCentre({0, 0}).toPoint() - QPoint(5, 5));
    QCOMPARE(pad->text(QAccessible::Value), QString("forward, left: X 0, Y 0"));
    QCOMPARE(axes(), QString("Stick X 0; Stick Y 0; "));
    QTest::mouseRelease(field, Qt::LeftButton, {}, field->KnobCentre({0, 0}).toPoint());

    QTest::keyPress(field, Qt::Key_Right);
    // The words change with the way the vehicle moves: sideways alone is a spin, while forward and
    // left together are named as two directions.
    QCOMPARE(pad->text(QAccessible::Value), QString("spinning right: X 65535, Y 32768"));
    QTest::keyRelease(field, Qt::Key_Right);
    QCOMPARE(pad->text(QAccessible::Value), QString("centre: X 32768, Y 32768"));
}

void BrickWindowTest::contrastAsWcagMeasuresIt_data()
{
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<double>("contrast");

    // The highest ratio there is. The measure divides the lighter luminance plus 0.05 by the
    // darker plus 0.05, so white on black gives 1.05 / 0.05 = 21, and two equal colours give 1.
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("alike") << QColor(0x35, 0x35, 0x35) << QColor(0x35, 0x35, 0x35) << 1.0;
    // The palest greys that read on white, and the darkest that do not.
    QTest::newRow("#767676 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
    QTest::newRow("#777777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
    // Since the lighter colour is always the one on top, swapping text and background must give
    // the same ratio.
    QTest::newRow("either way round") << QColor(Qt::white) << QColor(0x77, 0x77, 0x77) << 4.48;
}

void BrickWindowTest::contrastAsWcagMeasuresIt()
{
    QFETCH(QColor, text);
    QFETCH(QColor, background);
    QFETCH(double, contrast);
    // Rounded to two places, as the rows are given, because the exact ratio has many more digits.
    QCOMPARE(std::round(dorvane::labels::ContrastRatio(text, background) * 100) / 100, contrast);
    // A colour is mended only as far as it must be, to the least contrast and no further.
    const QColor readable = dorvane::labels::ReadableOn(text, background);
    QVERIFY(dorvane::labels::ContrastRatio(readable, background) >= dorvane::labels::kLeastTextContrast);
    if (contrast >= dorvane::labels::kLeastTextContrast)
        QCOMPARE(readable, text);
}

void BrickWindowTest::readableOnAnyPalette_data()
{
    dorvane::testing::AddPaletteRows();
}

// Running, off, lit up, and the pad's keys driving or not, on light and dark desktops.
void BrickWindowTest::readableOnAnyPalette()
{
    QFETCH(QPalette, palette);
    // The palette is in place before the window is built and is held by a local object for the
    // length of the test.
    dorvane::testing::PaletteInUse inUse(palette);
    BrickFixture f{WithStick{}};
    // Takes the name of the state, so that a failure says when a text could not be read. Its
    // QVERIFY2 returns from the lambda only, so the later states are still checked.
    const auto readable = [&](const QString& state) {
        const QStringList problems = dorvane::testing::UnreadableTexts(f.window);
        QVERIFY2(problems.isEmpty(), qPrintable(state + ":\n" + problems.join('\n')));
    };
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    readable("at start");
    Send(f.brick, {"OpenLink", "Forward 0", "On 0", "Button 2"});
    QCOMPARE(f.Output('A'), QString("forward running 7"));
    readable("running, a button lit up");
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    // Makes sure that the pad really is in the state the next check is named after. Otherwise the
    // colours for driving keys would go unmeasured.
    QVERIFY(f.Find<StickField>("StickField")->keysDrive());
    readable("the keys drive");
}

// A desktop that turns dark while the program runs, and light again.
void BrickWindowTest::readableAfterThePaletteChanges()
{
    const QPalette light = dorvane::testing::DesktopPalette(QColor(0xef, 0xef, 0xef), Qt::black, QColor(0x30, 0x8c, 0xc6));
    const QPalette dark = dorvane::testing::DesktopPalette(QColor(0x35, 0x35, 0x35), Qt::white, QColor(0x2a, 0x82, 0xda));
    dorvane::testing::PaletteInUse inUse(light);
    BoardFixture f(true);
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.brick.OpenLink();
    f.brick.MotorsOn(u"0");
    // Dark first and then light again, so that colours worked out once for either palette and kept
    // are found out.
    for (const QPalette& palette : {dark, light}) {
        inUse.Use(palette);
        const QStringList problems = dorvane::testing::UnreadableTexts(f.window);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        // The tone depends on the background, so it must be worked out again for the new palette.
        // A readable colour left over from the old one would pass the check above but not this
        // one.
        QCOMPARE(f.Find<QLabel>("RunningA")->palette().color(QPalette::WindowText),
                 dorvane::labels::ToneColour(dorvane::labels::Tone::Running, palette, palette.color(QPalette::Window)));
    }
}

// The program's own texts and numbers in German, the texts it shares with the
// Windows build in English, as stored.
void BrickWindowTest::germanForAGermanLocale()
{
    const QLocale german(QLocale::German, QLocale::Germany);
    QLocale::setDefault(german);
    // Runs however the test ends, also when a failing check returns early. The default locale
    // belongs to the whole process, and a German one would change the number texts that other
    // tests compare.
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    // Must exist before the windows are built and stay until the end, since their texts are looked
    // up in it.
    const dorvane::Translations translations(german);
    QVERIFY(translations.translated());

    BrickFixture f{WithStick{}};
    QCOMPARE(f.window.windowTitle(), QString("Baustein"));
    QCOMPARE(f.Text("Link"), QString("geschlossen"));
    QCOMPARE(dorvane::testing::AccessibleName(f.Find("Link")), QString("Verbindung: geschlossen"));
    // The group boxes are searched by title and not by object name, so all titles are collected
    // and shown if the expected one is missing.
    QStringList boxes;
    for (const QGroupBox* box : f.window.findChildren<QGroupBox*>())
        boxes << box->title();
    QVERIFY2(boxes.contains("Fahrzeug auf einem Boden von 2 m × 1,5 m"), qPrintable(boxes.join(", ")));
    Send(f.brick, {"OpenLink", "Forward 02", "On 02"});
    QCOMPARE(f.Text("Link"), QString("offen an Port 1"));
    QCOMPARE(f.Output('A'), QString("vorwärts läuft 7"));
    // The locale changes the number too: the decimal separator is a comma. No power was set, so
    // this is the speed at level 7.
    QCOMPARE(f.Text("LeftSpeed"), QString("+0,40 m/s"));

    dorvane::testing::ScriptedJoystick joystick;
    dorvane::testing::FormFixture form(joystick);
    // Here the visible texts stay in English while the accessible name below is German, so the two
    // must not come from the same source.
    QCOMPARE(form.form.windowTitle(), QString::fromUtf8(dorvane::kFormCaption));
    QCOMPARE(form.Find<QGroupBox>("GroupBox1")->title(), QString(" Left Motor "));
    QCOMPARE(form.Find<QCheckBox>("LReversed")->text(), QString("Reversed"));
    QCOMPARE(dorvane::testing::AccessibleName(form.Find("LMotorA")), QString("Linker Motor: Ausgang A"));

    // The note names the menu's action as a German desktop's menu shows it.
    SimulatedBrick simulated;
    BoardBrick boardBrick(dorvane::testing::MachinePorts(), {}, dorvane::firmata::BoardConfig::BuiltIn());
    // The second of each pair is the action's key in the desktop entry. The translated name is
    // read from that file and looked for in the note, so a change to one translation without the
    // other is caught.
    for (const auto& [view, action] : {std::pair{BrickViewOf(simulated), "virtual-stick"},
                                       std::pair{BrickViewOf(boardBrick), "board-virtual-stick"}}) {
        const BrickWindow noPad(view, nullptr);
        const QString text = noPad.findChild<QLabel*>("NoPad")->text();
        const QString name = DesktopActionName(action, "de");
        QVERIFY2(!name.isEmpty() && text.contains("<b>" + name + "</b>"), qPrintable(text));
    }
}

// Creates the QApplication and runs the test slots. The moc file has to be included below because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(BrickWindowTest)
#include "BrickWindowTest.moc"
