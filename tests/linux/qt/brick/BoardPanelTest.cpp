#include <chrono>
#include <cstdint>
#include <string>
#include <map>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "board/BoardBrick.h"
#include "tests/support/FakeBoard.h"
#include "tests/support/FirmataBytes.h"
#include "tests/support/StandInPorts.h"
#include "tests/linux/qt/Readable.h"
#include "linux/qt/brick/BoardPanel.h"
#include "linux/qt/brick/Labels.h"
#include "linux/qt/brick/Tones.h"

using dorvane::BoardBrick;
using dorvane::BoardPanel;
using dorvane::BrickError;
using dorvane::SerialDevice;
using dorvane::testing::FakeBoard;
namespace firmata = dorvane::firmata;

namespace {

using namespace std::chrono_literals;

// How long a search waits on each port: every silent port costs all of it, and a fake board
// that answers at once may still answer late on a loaded machine.
constexpr auto kAnswerWait = 3s;

// A wiring with every kind of output and one button pin, all of which an Uno can do.
constexpr std::string_view kWiring = R"(
[A]
driver = direction-pwm
direction = 12
pwm = 3
brake = 9

[C]
driver = two-inputs
in1 = 7
in2 = 8
enable = 5

[buttons]
1 = 4
)";

firmata::Capabilities UnoWithoutPwmOn3()
{
    firmata::Capabilities capabilities = firmata::testbytes::UnoCapabilities();
    capabilities.pins[3].pop_back();
    return capabilities;
}

// In the colour and weight of the tone, on the palette around the label.
bool ShownIn(const QLabel* label, dorvane::labels::Tone tone)
{
    const QPalette& around = label->parentWidget()->palette();
    return label->font().bold() &&
           label->palette().color(QPalette::WindowText) == dorvane::labels::ToneColour(tone, around, around.color(QPalette::Window));
}

bool ShownAsTrouble(const QLabel* label)
{
    return ShownIn(label, dorvane::labels::Tone::Trouble);
}

// A loopback port nobody listens on: bound for a moment to learn a free one.
std::uint16_t ClosedTcpPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The board panel over a board brick whose ports 1 to 4 are the devices
// named: "uno" (a fake Uno), "replug" (a fake Uno that can be plugged in again
// under its path), "ours" (a fake Uno running our own firmware, with its failsafe), "no-pwm-3" (an Uno whose pin 3 has no PWM), "silent" (a fake device that never answers),
// "missing" (a path with nothing there), "refused" (a network port nobody
// listens on) or "none" (the port has no device).
struct PanelFixture {
    explicit PanelFixture(const QStringList& kinds, const firmata::BoardConfig& wiring = firmata::BoardConfig::BuiltIn())
        : brick(dorvane::testing::MachinePorts(), Devices(kinds), wiring, kAnswerWait), panel(brick)
    {
    }

    std::vector<SerialDevice> Devices(const QStringList& kinds)
    {
        std::vector<SerialDevice> devices;
        for (const QString& kind : kinds) {
            std::unique_ptr<FakeBoard> board;
            if (kind == "uno")
                board = std::make_unique<FakeBoard>(FakeBoard::Behaviour{0ms, true, {}, firmata::testbytes::UnoCapabilities()});
            else if (kind == "ours")
                board = std::make_unique<FakeBoard>(FakeBoard::Behaviour{
                    .capabilities = firmata::testbytes::UnoCapabilities(), .failsafe = true});
            else if (kind == "no-pwm-3")
                board = std::make_unique<FakeBoard>(FakeBoard::Behaviour{0ms, true, {}, UnoWithoutPwmOn3()});
            else if (kind == "replug")
                board = std::make_unique<FakeBoard>(
                    FakeBoard::Behaviour{0ms, true, {}, firmata::testbytes::UnoCapabilities(), true});
            else if (kind == "silent")
                board = std::make_unique<FakeBoard>(FakeBoard::Behaviour{0ms, false, {}, {}});
            if (board)
                devices.push_back({board->device(), "Arduino Uno"});
            else if (kind == "missing")
                devices.push_back({"/dev/dorvane-no-such-device", ""});
            else if (kind == "refused")
                devices.push_back({"tcp://127.0.0.1:" + std::to_string(ClosedTcpPort()), ""});
            else
                devices.push_back({});
            boards.push_back(std::move(board));
        }
        return devices;
    }

    // Runs brick commands written as "Search" (ports 1 to 4 in turn until one
    // opens, as the program looks for the brick), "OpenLink", "CloseLink",
    // "ComPortNo 2", "Forward 02", "Backward 1", "On 02", "Off 2", "Power 02 3",
    // "Button 3", and for the test's own doing "Hold 1" (another program opens
    // port 1's device), "Vanish 1" (port 1's board is unplugged), "ComeBack 1"
    // (plugged in again), "Tick 1500" (the poll ticks of 1.5 s) and "Freeze 1" (the
    // program hears and sends nothing until port 1's failsafe stops it). A command
    // the brick fails goes on to the next, as the program does after its report.
    void Send(const QStringList& commands)
    {
        for (const QString& command : commands) {
            const QStringList word = command.split(u' ');
            const std::u16string outputs = word.size() > 1 ? word[1].toStdU16String() : std::u16string();
            try {
                if (word[0] == "Search") {
                    for (std::int32_t port = 1; port <= 4; ++port) {
                        brick.put_ComPortNo(port);
                        if (brick.OpenLink())
                            break;
                    }
                } else if (word[0] == "OpenLink") {
                    brick.OpenLink();
                } else if (word[0] == "CloseLink") {
                    brick.CloseLink();
                } else if (word[0] == "ComPortNo") {
                    brick.put_ComPortNo(word[1].toInt());
                } else if (word[0] == "Forward") {
                    brick.MotorsForward(outputs);
                } else if (word[0] == "Backward") {
                    brick.MotorsBackward(outputs);
                } else if (word[0] == "On") {
                    brick.MotorsOn(outputs);
                } else if (word[0] == "Off") {
                    brick.MotorsOff(outputs);
                } else if (word[0] == "Power") {
                    brick.MotorsPower(outputs, dorvane::kMotorsPowerMode, static_cast<std::int16_t>(word[2].toInt()));
                } else if (word[0] == "Button") {
                    brick.ButtonAction(static_cast<std::int16_t>(word[1].toInt()));
                } else if (word[0] == "Hold") {
                    holder = std::make_unique<BoardBrick>(dorvane::testing::MachinePorts(), std::vector<SerialDevice>{{Path(word[1].toInt()).toStdString(), ""}},
                                                          firmata::BoardConfig::BuiltIn(), kAnswerWait);
                    QVERIFY(holder->OpenLink());
                } else if (word[0] == "Silent") {
                    boards.at(word[1].toInt() - 1)->FallSilent();
                } else if (word[0] == "Vanish") {
                    boards.at(word[1].toInt() - 1)->Vanish();
                } else if (word[0] == "ComeBack") {
                    boards.at(word[1].toInt() - 1)->ComeBack();
                } else if (word[0] == "Tick") {
                    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(word[1].toInt());
                         std::chrono::steady_clock::now() < end;) {
                        QTest::qWait(100);
                        brick.Care();
                        brick.TakeReport();
                    }
                } else if (word[0] == "Freeze") {
                    FakeBoard& board = *boards.at(word[1].toInt() - 1);
                    QVERIFY(board.WaitForTrips(board.Trips() + 1, 20s));
                    QVERIFY(QTest::qWaitFor([&] {
                        brick.Care();
                        brick.TakeReport();
                        return brick.trippedAt().has_value();
                    }, 5000));
                } else if (word[0] == "Restart") {
                    // Past the handshake's late answers (the set-up's check answered),
                    // the board restarts and the link's care reads it.
                    FakeBoard& board = *boards.at(word[1].toInt() - 1);
                    QVERIFY(QTest::qWaitFor([&] {
                        brick.Care();
                        return board.PinQuestionsHeard() > 0;
                    }, 5000));
                    const int restarts = brick.restarts();
                    const int questions = board.PinQuestionsHeard();
                    board.Restart();
                    QVERIFY(QTest::qWaitFor([&] {
                        brick.Care();
                        brick.TakeReport();
                        return brick.restarts() > restarts && board.PinQuestionsHeard() > questions;
                    }, 5000));
                } else {
                    QFAIL(qPrintable("unknown command " + command));
                }
            } catch (const BrickError&) {
                // The panel shows what the brick made of it.
            }
        }
    }

    QString Path(int port) const { return QString::fromStdString(brick.ports().at(port - 1).device.path); }
    // The text with {1} to {4} standing for the device paths of ports 1 to 4,
    // and {since} for the time the link has been reconnecting since.
    QString Expand(QString text) const
    {
        for (int port = 1; port <= 4; ++port)
            text.replace(QStringLiteral("{%1}").arg(port), Path(port));
        if (const auto& reconnecting = brick.reconnecting()) {
            const auto since = std::chrono::system_clock::to_time_t(reconnecting->since);
            text.replace(QStringLiteral("{since}"), QDateTime::fromSecsSinceEpoch(since).toString("HH:mm:ss"));
        }
        return text;
    }
    QStringList Expand(const QStringList& texts) const
    {
        QStringList expanded;
        for (const QString& text : texts)
            expanded << Expand(text);
        return expanded;
    }

    template <typename Widget = QLabel>
    Widget* Find(const QString& name)
    {
        auto* widget = panel.findChild<Widget*>(name);
        if (!widget)
            qFatal("no widget %s", qPrintable(name));
        return widget;
    }
    QString Text(const QString& name) { return Find(name)->text(); }
    // One output as "backward running 7 | direction 12, PWM 3, brake 9".
    QString Output(char name)
    {
        const QString suffix(QChar::fromLatin1(name));
        const int bar = Find<QProgressBar>("Power" + suffix)->value();
        const QString level = Text("PowerLevel" + suffix);
        if (level != QString::number(bar))
            return "bar " + QString::number(bar) + " but level " + level;
        return Text("Direction" + suffix) + ' ' + Text("Running" + suffix) + ' ' + level;
    }
    QStringList Column(const QString& name)
    {
        QStringList texts;
        for (int port = 1; port <= 4; ++port)
            texts << Text(name + QString::number(port));
        return texts;
    }

    std::vector<std::unique_ptr<FakeBoard>> boards;
    std::unique_ptr<BoardBrick> holder;
    BoardBrick brick;
    BoardPanel panel;
};

// Heard after the panel: what the panel's findings read each time a port
// waits for its board, and whether the waiting port's finding was painted
// there and then, with no event loop running.
class SearchWatcher : public dorvane::BrickObserver, public QObject {
public:
    explicit SearchWatcher(PanelFixture& f) : f_(f)
    {
        for (QLabel* finding : f.panel.findChildren<QLabel*>(QRegularExpression("^Finding")))
            finding->installEventFilter(this);
        f.brick.AddObserver(*this);
    }
    ~SearchWatcher() override { f_.brick.RemoveObserver(*this); }

    QList<QStringList> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted_ << watched->objectName();
        return false;
    }

private:
    void BrickChanged(dorvane::BrickChange change) override
    {
        const auto& ports = f_.brick.ports();
        const auto waiting = std::ranges::find(ports, BoardBrick::PortFinding::Waiting, &BoardBrick::PortStatus::finding);
        if (change != dorvane::BrickChange::Link || waiting == ports.end())
            return;
        const QString label = QStringLiteral("Finding%1").arg(waiting - ports.begin() + 1);
        QStringList shown = f_.Column("Finding");
        if (!painted_.contains(label))
            shown << "not painted";
        seen << shown;
        painted_.clear();
    }

    PanelFixture& f_;
    QStringList painted_;
};

// Where each widget of the panel stands, in the panel's own coordinates.
std::map<QString, QRect> Geometry(const QWidget& panel)
{
    std::map<QString, QRect> where{{QStringLiteral("panel"), panel.rect()}};
    int unnamed = 0;
    for (const QWidget* widget : panel.findChildren<QWidget*>()) {
        const QString name = widget->objectName().isEmpty() ? QStringLiteral("#%1").arg(++unnamed) : widget->objectName();
        where[name] = QRect(widget->mapTo(&panel, QPoint(0, 0)), widget->size());
    }
    return where;
}

}  // namespace

class BoardPanelTest : public QObject {
    Q_OBJECT

private slots:
    void showsWhatTheBoardBrickKnows_data();
    void showsWhatTheBoardBrickKnows();
    void showsThePinsOfTheWiringAndTheLastButton();
    void aLongFindingIsCutShortWithTheWholeTextAsItsTooltip();
    void showsTheSearchWhileItWaits_data();
    void showsTheSearchWhileItWaits();
    void showsTheBoardsRestarts();
    void holdsStillWhileTheBrickChanges_data();
    void holdsStillWhileTheBrickChanges();
    void showsALinkBeingReconnected();
    void showsASilentBoardSinceWhen();
    void readableOnAnyPalette_data();
    void readableOnAnyPalette();
    void showsWhetherTheBoardHasAFailsafe_data();
    void showsWhetherTheBoardHasAFailsafe();
    void showsTheBatteryAndWarnsOnceItIsLow();
};

void BoardPanelTest::showsWhatTheBoardBrickKnows_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("linkDevice");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QStringList>("found");  // ports 1 to 4
    QTest::addColumn<QStringList>("outputs");  // A, B, C

    const QString still = "forward off 7";
    const QStringList stillAll{still, still, still};
    const QString none = "\u2014";
    const QString firmware = "StandardFirmata.ino 2.3";
    const QString noBoard = "No board answered on ports 1 to 4";
    QTest::newRow("before any search") << QStringList{"uno"} << QStringList{} << "closed" << none << none
                                       << QStringList{"not tried", "not tried", "not tried", "not tried"} << stillAll;
    QTest::newRow("no devices at all")
        << QStringList{} << QStringList{"Search"} << noBoard << none << none
        << QStringList{"no device", "no device", "no device", "no device"} << stillAll;
    QTest::newRow("port 1 no answer, port 2 open")
        << QStringList{"silent", "uno"} << QStringList{"Search"} << "open on port 2" << "{2} \u2014 Arduino Uno" << firmware
        << QStringList{"no answer: no Firmata board answered", "link open", "not tried", "not tried"} << stillAll;
    QTest::newRow("a network port that refuses, then no device")
        << QStringList{"refused"} << QStringList{"Search"} << noBoard << none << none
        << QStringList{"no answer: the connection was refused", "no device", "no device", "no device"} << stillAll;
    QTest::newRow("a device unplugged since the list was made, then no device")
        << QStringList{"missing"} << QStringList{"Search"} << noBoard << none << none
        << QStringList{"device not there (unplugged?)", "no device", "no device", "no device"} << stillAll;
    QTest::newRow("a device another program holds")
        << QStringList{"uno"} << QStringList{"Hold 1", "OpenLink"} << noBoard << none << none
        << QStringList{"failed: Cannot open {1}: it is busy, another program is using it.", "not tried", "not tried",
                       "not tried"}
        << stillAll;
    QTest::newRow("driving")
        << QStringList{"uno"} << QStringList{"Search", "Backward 0", "On 02", "Power 2 3"} << "open on port 1"
        << "{1} \u2014 Arduino Uno" << firmware << QStringList{"link open", "not tried", "not tried", "not tried"}
        // B, off, shows the level the program last drove at.
        << QStringList{"backward running 7", "forward off 3", "forward running 3"};
    QTest::newRow("the board unplugged while driving")
        << QStringList{"uno"} << QStringList{"Search", "On 0", "Vanish 1", "Off 0"}
        << "reconnecting on port 1 since {since}, 0 attempts"
        << "{1} \u2014 Arduino Uno" << firmware
        << QStringList{"link lost: The board on {1} has gone away (unplugged?).", "not tried", "not tried", "not tried"}
        // The stop never reached the board: "off" would claim what nobody knows.
        << QStringList{"forward unknown 7", "forward unknown 7", "forward unknown 7"};
    // Nothing could be stopped: the link is still tried, to stop the board once it answers.
    QTest::newRow("closing after the board was unplugged: still lost, tried again")
        << QStringList{"uno"} << QStringList{"Search", "On 0", "Vanish 1", "Off 0", "CloseLink"}
        << "reconnecting on port 1 since {since}, 0 attempts" << "{1} \u2014 Arduino Uno" << firmware
        << QStringList{"link lost: The board on {1} has gone away (unplugged?).", "not tried", "not tried", "not tried"}
        << QStringList{"forward unknown 7", "forward unknown 7", "forward unknown 7"};
    QTest::newRow("the board restarted while driving: brought back")
        << QStringList{"uno"} << QStringList{"Search", "On 0", "Restart 1"} << "open on port 1"
        << "{1} \u2014 Arduino Uno" << firmware << QStringList{"link open", "not tried", "not tried", "not tried"}
        << QStringList{"forward running 7", still, still};
    QTest::newRow("closed after driving: every output stopped")
        << QStringList{"uno"} << QStringList{"Search", "Backward 0", "On 02", "CloseLink"} << "closed" << none << none
        << QStringList{"link closed", "not tried", "not tried", "not tried"}
        << QStringList{"backward off 7", still, still};
}

void BoardPanelTest::showsWhatTheBoardBrickKnows()
{
    QFETCH(QStringList, devices);
    QFETCH(QStringList, commands);
    QFETCH(QString, link);
    QFETCH(QString, linkDevice);
    QFETCH(QString, firmware);
    QFETCH(QStringList, found);
    QFETCH(QStringList, outputs);
    PanelFixture f(devices);
    f.panel.show();

    f.Send(commands);
    QCOMPARE(f.Text("Link"), f.Expand(link));
    QCOMPARE(f.Text("LinkDevice"), f.Expand(linkDevice));
    QCOMPARE(f.Text("Firmware"), firmware);
    QCOMPARE(f.Column("Finding"), f.Expand(found));
    for (QLabel* finding : f.panel.findChildren<QLabel*>(QRegularExpression("^Finding")))
        QVERIFY2(finding->toolTip().isEmpty(), "shown whole, not cut short");
    QCOMPARE((QStringList{f.Output('A'), f.Output('B'), f.Output('C')}), outputs);

    QStringList shownDevices;
    for (int port = 1; port <= 4; ++port) {
        const QString kind = port <= devices.size() ? devices[port - 1] : QString();
        const QString path = "{" + QString::number(port) + "}";
        shownDevices << (kind.isEmpty()        ? "no device"
                         : kind == "missing"   ? "/dev/dorvane-no-such-device"
                         : kind == "refused"   ? path
                                               : path + " \u2014 Arduino Uno");
    }
    QCOMPARE(f.Column("Device"), f.Expand(shownDevices));
}

void BoardPanelTest::showsThePinsOfTheWiringAndTheLastButton()
{
    PanelFixture f({"uno"}, firmata::ParseBoardConfig(kWiring, "/home/user/board.conf"));
    f.panel.show();
    QCOMPARE(f.Text("Wiring"), QString("/home/user/board.conf"));
    QCOMPARE(f.Text("PinsA"), QString("direction 12, PWM 3, brake 9"));
    QCOMPARE(f.Text("PinsB"), QString("no pins"));
    QCOMPARE(f.Text("PinsC"), QString("in1 7, in2 8, enable 5"));
    QCOMPARE(f.Text("ButtonPins"), QString("1 toggles pin 4"));

    auto* lastButton = f.Find("LastButton");
    // Without a link the command never reaches the board.
    f.Send({"Button 1"});
    QCOMPARE(lastButton->text(), QString("none"));

    f.Send({"Search", "Button 1"});
    QCOMPARE(lastButton->text(), QString("1, toggles pin 4"));
    QVERIFY(!lastButton->styleSheet().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(lastButton->styleSheet().isEmpty(), 3 * dorvane::labels::FlashLabel::kFlashMs);

    f.Send({"Button 2"});
    QCOMPARE(lastButton->text(), QString("2, no pin"));
    QVERIFY(!lastButton->styleSheet().isEmpty());
}

void BoardPanelTest::aLongFindingIsCutShortWithTheWholeTextAsItsTooltip()
{
    const std::string file = "/home/a-user-with-a-long-name/.config/dorvane-joystick/boards/the-workshop-vehicle.conf";
    PanelFixture f({"no-pwm-3"}, firmata::ParseBoardConfig(kWiring, file));
    f.panel.show();
    f.Send({"Search"});
    const std::string& failure = f.brick.ports()[0].failure;
    QVERIFY(failure.find(file) != std::string::npos);

    QLabel* finding = f.Find("Finding1");
    const QString whole = "failed: " + QString::fromStdString(failure);
    QCOMPARE(finding->toolTip(), whole);
    // Cut in its middle: the start says what failed, the end why.
    const QStringList ends = finding->text().split(u'\u2026');
    QCOMPARE(ends.size(), 2);
    QVERIFY(!ends[0].isEmpty() && !ends[1].isEmpty());
    QVERIFY(whole.startsWith(ends[0]));
    QVERIFY(whole.endsWith(ends[1]));
    QVERIFY(whole.size() > ends[0].size() + ends[1].size());
    // Cut no shorter than its lines need: a long word (the path) is broken
    // within, not pushed out whole, leaving its line short.
    const int shownWidth = finding->fontMetrics().horizontalAdvance(finding->text());
    QVERIFY2(shownWidth > (BoardPanel::kFindingLines - 1) * finding->contentsRect().width() + finding->contentsRect().width() / 2,
             qPrintable(finding->text()));
}

void BoardPanelTest::showsTheSearchWhileItWaits_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QList<QStringList>>("seen");  // the findings of ports 1 to 4, each time a port waits

    const QString waiting = "waiting for an answer\u2026";
    QTest::newRow("a board on port 1") << QStringList{"uno"}
                                       << QList<QStringList>{{waiting, "not tried", "not tried", "not tried"}};
    QTest::newRow("no answer on port 1, no device on 2, a board on 3")
        << QStringList{"silent", "none", "uno"}
        << QList<QStringList>{{waiting, "not tried", "not tried", "not tried"},
                              {"no answer: no Firmata board answered", "no device", waiting, "not tried"}};
    QTest::newRow("no port to wait on") << QStringList{"missing"} << QList<QStringList>{};
}

// Guards against a start-up search that leaves the panel blank or stale for
// seconds: it runs on the GUI thread, so each wait must be painted at once.
void BoardPanelTest::showsTheSearchWhileItWaits()
{
    QFETCH(QStringList, devices);
    QFETCH(QList<QStringList>, seen);
    PanelFixture f(devices);
    f.panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.panel));
    QApplication::processEvents();
    SearchWatcher watcher(f);

    f.Send({"Search"});
    QCOMPARE(watcher.seen, seen);
    QVERIFY2(!f.Column("Finding").contains("waiting for an answer\u2026"), "no port waits once the search is over");
}

void BoardPanelTest::showsTheBoardsRestarts()
{
    PanelFixture f({"uno"});
    f.panel.show();
    f.Send({"Search", "On 0"});
    QCOMPARE(f.Text("Restarts"), QString("\u2014"));
    f.Send({"Restart 1"});
    QVERIFY2(f.Text("Restarts").startsWith("1, last "), qPrintable(f.Text("Restarts")));
    // Restored once the board answered a check of its pins as they were sent.
    QVERIFY(QTest::qWaitFor([&] {
        f.brick.Care();
        return f.Text("Restarts").endsWith(": restored");
    }, 5000));
    QCOMPARE(f.Output('A'), QString("forward running 7"));
    // Three within ten seconds: the motors are kept stopped, and the window says so.
    f.Send({"Restart 1", "Restart 1"});
    QVERIFY2(f.Text("Restarts").startsWith("3, last ") && f.Text("Restarts").endsWith(": motors stopped"),
             qPrintable(f.Text("Restarts")));
    // Restarting until the board answers a check of its stopped pins, then held.
    QVERIFY(QTest::qWaitFor([&] {
        f.brick.Care();
        return f.Output('A') == QString("forward held stopped 7");
    }, 5000));
    QVERIFY2(f.Text("Motors").contains("restarts again and again"), qPrintable(f.Text("Motors")));
    f.Send({"Backward 0"});
    // Only what a command starts runs.
    QCOMPARE(f.Output('A'), QString("backward off 7"));
    f.Send({"On 0"});
    QCOMPARE(f.Output('A'), QString("backward running 7"));
}

void BoardPanelTest::holdsStillWhileTheBrickChanges_data()
{
    QTest::addColumn<int>("pointSize");  // 0: the font the panel was built with
    QTest::newRow("the font it was built with") << 0;
    QTest::newRow("a larger font given afterwards") << 16;
}

// Guards against a panel that jumps about as the board drives: labels that
// grow with their text, a power level covered by its bar's fill, room kept
// for a font that is no longer the panel's.
void BoardPanelTest::holdsStillWhileTheBrickChanges()
{
    QFETCH(int, pointSize);
    PanelFixture f({"ours", "uno"}, firmata::ParseBoardConfig(kWiring, "board.conf"));
    if (pointSize > 0) {
        QFont font = f.panel.font();
        font.setPointSize(pointSize);
        f.panel.setFont(font);
    }
    f.panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.panel));
    const auto before = Geometry(f.panel);

    const QStringList steps{"Search", "Power 012 0", "Backward 012", "On 012", "Button 1", "Power 0 7", "Button 4",
                            "Forward 1", "Off 2", "Button 2", "Tick 300", "Freeze 1", "On 0", "CloseLink", "ComPortNo 2147483647", "ComPortNo 2",
                            "OpenLink", "On 0", "Restart 2", "Restart 2", "Restart 2", "Vanish 2", "Off 0",
                            "Tick 1200"};
    for (const QString& step : steps) {
        f.Send({step});
        QApplication::processEvents();
        const auto after = Geometry(f.panel);
        for (const auto& [name, rect] : before) {
            QVERIFY2(after.at(name) == rect, qPrintable(QStringLiteral("%1 moved at %2: (%3,%4 %5x%6) to (%7,%8 %9x%10)")
                                                            .arg(name, step)
                                                            .arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())
                                                            .arg(after.at(name).x()).arg(after.at(name).y())
                                                            .arg(after.at(name).width()).arg(after.at(name).height())));
        }
        for (const char name : {'A', 'B', 'C'}) {
            const QString suffix(QChar::fromLatin1(name));
            QVERIFY(!f.Find<QProgressBar>("Power" + suffix)->isTextVisible());
            QLabel* level = f.Find("PowerLevel" + suffix);
            QVERIFY(level->fontMetrics().horizontalAdvance(level->text()) <= level->contentsRect().width());
        }
    }
    const int attempts = f.brick.reconnecting() ? f.brick.reconnecting()->attempts : 0;
    QVERIFY(attempts >= 1);
    QCOMPARE(f.Text("Link"), f.Expand("reconnecting on port 2 since {since}, %1 %2")
                                 .arg(attempts)
                                 .arg(attempts == 1 ? "attempt" : "attempts"));
}

// A lost link tells how long it has been tried again, and how often, as it goes.
void BoardPanelTest::showsALinkBeingReconnected()
{
    PanelFixture f({"replug"});
    f.panel.show();
    f.Send({"Search", "On 0", "Vanish 1", "Tick 2500"});
    const auto& reconnecting = f.brick.reconnecting();
    QVERIFY(reconnecting && reconnecting->attempts >= 2);
    QCOMPARE(f.Text("Link"), f.Expand("reconnecting on port 1 since {since}, %1 attempts").arg(reconnecting->attempts));
    QVERIFY(ShownAsTrouble(f.Find("Link")));
    QCOMPARE(f.Find("Link")->toolTip(), f.Expand("The board on {1} has gone away (unplugged?)."));
    QCOMPARE(f.Output('A'), QString("forward unknown 7"));

    f.Send({"ComeBack 1", "Tick 2500"});
    QCOMPARE(f.Text("Link"), QString("open on port 1"));
    QVERIFY(f.Find("Link")->toolTip().isEmpty());
    QCOMPARE(f.Column("Finding"), (QStringList{"link open", "not tried", "not tried", "not tried"}));
    // Back stopped, until a command starts it.
    QCOMPARE(f.Output('A'), QString("forward held stopped 7"));
    QVERIFY2(f.Text("Motors").contains("back after a lost link"), qPrintable(f.Text("Motors")));
    f.Send({"On 0"});
    QCOMPARE(f.Output('A'), QString("forward running 7"));
}

// A board behind a serial device that falls silent may be booting: the link stays open,
// and the window says since when it has heard nothing.
void BoardPanelTest::showsASilentBoardSinceWhen()
{
    PanelFixture f({"uno"});
    f.panel.show();
    f.Send({"Search", "Silent 1", "Tick 2500"});
    const auto silent = f.brick.silentSince();
    QVERIFY(silent.has_value());
    const QString since = QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(*silent)).toString("HH:mm:ss");
    QCOMPARE(f.Text("Link"), QString("open on port 1, silent since %1").arg(since));
    QVERIFY(ShownAsTrouble(f.Find("Link")));
}

void BoardPanelTest::readableOnAnyPalette_data()
{
    dorvane::testing::AddPaletteRows();
}

// Every state the board's texts colour, on light and dark desktops alike.
void BoardPanelTest::readableOnAnyPalette()
{
    QFETCH(QPalette, palette);
    dorvane::testing::PaletteInUse inUse(palette);
    const auto readable = [](QWidget& panel, const QString& state) {
        const QStringList problems = dorvane::testing::UnreadableTexts(panel);
        QVERIFY2(problems.isEmpty(), qPrintable(state + ":\n" + problems.join('\n')));
    };

    PanelFixture nothing({"silent"});
    nothing.panel.show();
    readable(nothing.panel, "not tried");
    nothing.Send({"Search"});
    QCOMPARE(nothing.Text("Link"), QString("No board answered on ports 1 to 4"));
    readable(nothing.panel, "no board");

    PanelFixture f({"uno", "none", "uno"});
    f.panel.show();
    f.Send({"Hold 1", "OpenLink", "ComPortNo 3", "OpenLink", "Forward 0", "On 0"});
    QCOMPARE(f.Text("Link"), QString("open on port 3"));
    QVERIFY(f.Text("Finding1").startsWith("failed: "));
    readable(f.panel, "open, one port failed");
    f.Send({"Button 1"});
    readable(f.panel, "a button lit up");
    f.Send({"Vanish 3", "Tick 1500"});
    QVERIFY(f.brick.linkLost());
    readable(f.panel, "lost");
}

void BoardPanelTest::showsWhetherTheBoardHasAFailsafe_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("failsafe");
    QTest::addColumn<QString>("outputA");

    const QString armed = "failsafe: stops 0.5 s after the link goes quiet";
    QTest::newRow("no link") << QStringList{"ours"} << QStringList{} << "\u2014" << "forward off 7";
    QTest::newRow("just found: asked") << QStringList{"ours"} << QStringList{"Search"} << "failsafe: asking the board\u2026"
                                       << "forward off 7";
    QTest::newRow("our firmware: armed") << QStringList{"ours"} << QStringList{"Search", "On 0", "Tick 300"} << armed
                                         << "forward running 7";
    // Known once every try of the short Arm went unanswered.
    QTest::newRow("StandardFirmata: none, by the name it gave")
        << QStringList{"uno"} << QStringList{"Search", "Tick 5000"} << "no failsafe: StandardFirmata.ino" << "forward off 7";
    QTest::newRow("stopped by the failsafe, and held")
        << QStringList{"ours"} << QStringList{"Search", "Backward 0", "On 0", "Tick 300", "Freeze 1", "Tick 300"}
        << "failsafe stopped the motors at {tripped}" << "forward held stopped 7";
    QTest::newRow("a command after the stop drives again")
        << QStringList{"ours"} << QStringList{"Search", "On 0", "Tick 300", "Freeze 1", "On 0", "Tick 300"} << armed
        << "forward running 7";
    QTest::newRow("closed") << QStringList{"ours"} << QStringList{"Search", "Tick 300", "CloseLink"} << "\u2014"
                            << "forward off 7";
}

// Whether the board stops by itself when the program goes quiet, and when it did.
void BoardPanelTest::showsWhetherTheBoardHasAFailsafe()
{
    QFETCH(QStringList, devices);
    QFETCH(QStringList, commands);
    QFETCH(QString, failsafe);
    QFETCH(QString, outputA);
    PanelFixture f(devices);
    f.panel.show();
    f.Send(commands);
    if (const auto& tripped = f.brick.trippedAt())
        failsafe.replace("{tripped}", QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(*tripped)).toString("HH:mm:ss"));
    QCOMPARE(f.Text("Failsafe"), failsafe);
    QCOMPARE(f.Output('A'), outputA);
    if (failsafe.contains("stopped"))
        QVERIFY(ShownAsTrouble(f.Find("Failsafe")));
    // A board that keeps its last levels when the program hangs is a risk to know of.
    if (failsafe.startsWith("no failsafe"))
        QVERIFY(ShownIn(f.Find("Failsafe"), dorvane::labels::Tone::Warning));
}

// The battery's line says what the status decided: no reading until the board reports, the
// volts and level, and low in the warning tone once below empty long enough, with one box.
void BoardPanelTest::showsTheBatteryAndWarnsOnceItIsLow()
{
    PanelFixture f({"uno"}, firmata::ParseBoardConfig("[battery]\npin = A0\ndivider = 3\nfull = 8.4\nempty = 6.6\n", "b.conf"));
    f.panel.show();
    QCOMPARE(f.Text("Battery"), QString("no reading"));
    f.Send({"Search", "Tick 300"});
    QCOMPARE(f.Text("Battery"), QString("no reading"));
    const auto report = [&](std::uint16_t reading) { f.boards[0]->SendUnasked({0xE0, static_cast<std::uint8_t>(reading & 0x7F), static_cast<std::uint8_t>(reading >> 7)}); };
    QStringList boxes;
    const auto care = [&](auto done) {
        return QTest::qWaitFor([&] {
            f.brick.Care();
            if (const auto box = f.brick.TakeReport())
                boxes << QString::fromStdString(*box);
            return done();
        }, 10000);
    };
    report(512);  // 7.51 V
    QVERIFY(care([&] { return f.Text("Battery") == "7.51 V, 50%"; }));
    QVERIFY(!ShownIn(f.Find("Battery"), dorvane::labels::Tone::Warning));
    // Below empty, reported every half second as the board does.
    auto next = std::chrono::steady_clock::now();
    QVERIFY(care([&] {
        if (std::chrono::steady_clock::now() >= next) {
            report(436);  // 6.39 V
            next += 500ms;
        }
        return f.Text("Battery") == "6.39 V, 0%: low";
    }));
    QVERIFY(ShownIn(f.Find("Battery"), dorvane::labels::Tone::Warning));
    QVERIFY(care([&] { return !boxes.isEmpty(); }));
    QCOMPARE(boxes, QStringList{"The vehicle's battery is low: 6.39 V, below the 6.60 V the wiring calls empty. "
                                "Bring the vehicle back and charge it."});
    QCOMPARE(f.Find("Battery")->toolTip(), QString("On A0 through a divider of 3; full at 8.40 V, empty at 6.60 V. A battery "
                                                    "below empty for 2 s is low, and told of once."));
}

QTEST_MAIN(BoardPanelTest)
#include "BoardPanelTest.moc"
