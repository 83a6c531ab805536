/*
 * Shows the state of the board link as a Qt panel: a box for the board, a table of outputs, a row
 * for each port and, if a search was passed in, a button to search again. The text functions at
 * the top turn status values into sentences, and the panel uses them twice: ReserveRoom measures
 * them to size the labels, and the Show methods fill the labels in. The constructor builds the
 * widgets, reserves their room, shows the first state and then observes the watch. From then on
 * StatusChanged either flashes the last button or redraws the whole panel from the watch's current
 * status.
 */
#include "linux/qt/brick/BoardPanel.h"

#include <algorithm>
#include <climits>
#include <optional>

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include "firmata/Driver.h"
#include "linux/qt/brick/Accessible.h"
#include "linux/qt/brick/BrickSearch.h"
#include "linux/qt/brick/Labels.h"
#include "linux/qt/brick/OutputsTable.h"
#include "linux/qt/brick/Tones.h"

namespace dorvane {

namespace {

using Finding = BoardBrick::PortFinding;
using labels::OutputName;
using labels::SetTone;
using labels::Tone;
// Stands for a value there is none of, such as the device or firmware without a link. It is also
// among the texts ReserveRoom measures.
const QString kNone = QStringLiteral("\u2014");

// Room for the longer texts, in average characters of the font: enough for
// the usual ones, and a long device path or file name is cut in its middle.
constexpr int kFirmwareChars = 30;
constexpr int kFindingChars = 50;
constexpr int kDeviceLineChars = 40;
constexpr int kPortDeviceChars = 30;

// Shared by ShowLink and ReserveRoom, so the room kept for the label is measured on the very text
// it shows later. The L in %L1 writes the number in the locale's digits.
QString NoBoardText()
{
    return BoardPanel::tr("No board answered on ports %L1 to %L2").arg(kFirstComPort).arg(kLastComPort);
}

QString SearchingText()
{
    return BoardPanel::tr("searching ports %L1 to %L2\u2026").arg(kFirstComPort).arg(kLastComPort);
}

// The bytes are read as UTF-8, which is what QString::fromStdString expects.
QString FromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// Plain text is forced because a QLabel otherwise guesses the format: a device description or a
// failure text that contains tags would be drawn as rich text instead of as it reads.
QLabel* Named(QLabel* label, const QString& name)
{
    label->setTextFormat(Qt::PlainText);
    return labels::Named(label, name);
}

QLabel* Caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    SetTone(label, Tone::Off);
    return label;
}

// Without a path there is no device, whatever the description says. The two-argument arg() fills
// both places in one pass, so a "%2" inside a path is left as it is and not replaced by the
// description.
QString DeviceLine(const SerialDevice& device)
{
    if (device.path.empty())
        return BoardPanel::tr("no device");
    if (device.description.empty())
        return FromStd(device.path);
    return QStringLiteral("%1 \u2014 %2").arg(FromStd(device.path), FromStd(device.description));
}

// The drivers' names for their pins, for the translations.
[[maybe_unused]] constexpr const char* kPinRoles[] = {
    QT_TRANSLATE_NOOP("PinRole", "direction"), QT_TRANSLATE_NOOP("PinRole", "PWM"), QT_TRANSLATE_NOOP("PinRole", "brake"),
    QT_TRANSLATE_NOOP("PinRole", "in1"),       QT_TRANSLATE_NOOP("PinRole", "in2"), QT_TRANSLATE_NOOP("PinRole", "enable"),
    QT_TRANSLATE_NOOP("PinRole", "standby"),   QT_TRANSLATE_NOOP("PinRole", "servo"),
    QT_TRANSLATE_NOOP("PinRole", "latch"),     QT_TRANSLATE_NOOP("PinRole", "clock"), QT_TRANSLATE_NOOP("PinRole", "data"),
};

// Gives a list such as "direction 12, PWM 3". Each role's name is looked up in the "PinRole"
// translation context, so it has to match an entry of the table above letter for letter to be
// translated; a name not found there is shown untranslated.
QString PinsText(const firmata::OutputPins& pins)
{
    QStringList roles;
    for (const firmata::PinRole& role : firmata::PinRoles(pins))
        roles << QStringLiteral("%1 %L2").arg(QCoreApplication::translate("PinRole", std::string(role.name).c_str())).arg(role.pin);
    return roles.isEmpty() ? BoardPanel::tr("no pins") : roles.join(QStringLiteral(", "));
}

// The pin is optional: a button with no pin still gets a text, since pressing it is shown all the
// same.
QString ButtonText(const BoardStatus& status, std::int16_t button)
{
    const auto pin = status.buttonPin(button);
    return pin ? BoardPanel::tr("%L1, toggles pin %L2").arg(button).arg(*pin) : BoardPanel::tr("%L1, no pin").arg(button);
}

QString ButtonPinsText(const BoardStatus& status)
{
    QStringList wired;
    // Buttons count from 1 up to and including kButtonCount. Those without a pin are passed over,
    // and only if all are does the line say that none has one.
    for (std::int16_t button = 1; button <= kButtonCount; ++button) {
        if (const auto pin = status.buttonPin(button))
            wired << BoardPanel::tr("%L1 toggles pin %L2").arg(button).arg(*pin);
    }
    return wired.isEmpty() ? BoardPanel::tr("none has a pin") : wired.join(QStringLiteral(", "));
}

QString WiringText(const firmata::BoardConfig& wiring)
{
    return wiring.source.empty() ? BoardPanel::tr("built-in (Arduino motor shield)") : FromStd(wiring.source);
}

// A firmware without a name is told by its Firmata protocol version, as "unnamed, Firmata 2.5";
// one with a name shows the firmware's own version instead. ShowLink puts the protocol version of
// either in the tooltip.
QString FirmwareText(const BoardBrick::Firmware& firmware)
{
    if (firmware.name.empty())
        return BoardPanel::tr("unnamed, Firmata %1.%2").arg(firmware.protocolMajor).arg(firmware.protocolMinor);
    return QStringLiteral("%1 %2.%3").arg(FromStd(firmware.name)).arg(firmware.major).arg(firmware.minor);
}

// Local time on a 24-hour clock, without the date. The text has eight characters whatever the
// time, so any moment can stand in for another when room is measured.
QString TimeText(const std::chrono::system_clock::time_point& when)
{
    return QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(when)).toString(QStringLiteral("HH:mm:ss"));
}

// "0.5 s", in the user's digits.
QString SecondsText(std::chrono::milliseconds time)
{
    // The shortest form that still gives the number exactly: 500 ms becomes "0.5" and 2000 ms
    // becomes "2", without trailing zeros.
    return BoardPanel::tr("%1 s").arg(QLocale().toString(static_cast<double>(time.count()) / 1000, 'g',
                                                         QLocale::FloatingPointShortest));
}

QString ArmedText(std::chrono::milliseconds timeout)
{
    return BoardPanel::tr("failsafe: stops %1 after the link goes quiet").arg(SecondsText(timeout));
}

QString NoFailsafeText(const QString& firmwareName)
{
    return BoardPanel::tr("no failsafe: %1").arg(firmwareName);
}

QString TrippedText(const QString& when)
{
    return BoardPanel::tr("failsafe stopped the motors at %1").arg(when);
}

QString AskingFailsafeText()
{
    return BoardPanel::tr("failsafe: asking the board\u2026");
}

// One text for each finding. The switch has no default, so a compiler that checks enum switches
// can point out a finding added later without a text; the empty string at the end serves a value
// outside the enumerators.
QString FindingText(const BoardBrick::PortStatus& status)
{
    switch (status.finding) {
    case Finding::NotTried:
        return BoardPanel::tr("not tried");
    case Finding::NoDevice:
        // An empty path means that the port has no device set; with a path, the device is set but
        // was not there.
        return status.device.path.empty() ? BoardPanel::tr("no device") : BoardPanel::tr("device not there (unplugged?)");
    case Finding::Waiting:
        return BoardPanel::tr("waiting for an answer\u2026");
    case Finding::NoAnswer:
        // A port on the network says why it could not be reached.
        return BoardPanel::tr("no answer: %1")
            .arg(status.failure.empty() ? BoardPanel::tr("no Firmata board answered") : FromStd(status.failure));
    case Finding::Failed:
        return BoardPanel::tr("failed: %1").arg(FromStd(status.failure));
    case Finding::Open:
        return BoardPanel::tr("link open");
    case Finding::Closed:
        return BoardPanel::tr("link closed");
    case Finding::Lost:
        return BoardPanel::tr("link lost: %1").arg(FromStd(status.failure));
    }
    return {};
}

// Keeps the status free of widget terms: it says how much a value matters, and here that becomes a
// tone for the labels. Two pairs differ in name: Busy becomes Strong and Failed becomes Bad.
Tone ToneOf(BoardStatus::Emphasis emphasis)
{
    using Emphasis = BoardStatus::Emphasis;
    switch (emphasis) {
    case Emphasis::Plain:
        return Tone::Plain;
    case Emphasis::Busy:
        return Tone::Strong;
    case Emphasis::Off:
        return Tone::Off;
    case Emphasis::Good:
        return Tone::Good;
    case Emphasis::Running:
        return Tone::Running;
    case Emphasis::Warning:
        return Tone::Warning;
    case Emphasis::Trouble:
        return Tone::Trouble;
    case Emphasis::Failed:
        return Tone::Bad;
    }
    return Tone::Plain;
}

// A selectable label lays out its text as a document does: at word
// boundaries, or anywhere within a word too long for a line (a device path).
bool FitsLines(const QFont& font, const QString& text, int width, int lines)
{
    // Lays the text out with the same wrapping as the label and counts the lines. Each line needs
    // its width before the next is created, as the width decides where the next one starts;
    // createLine returns an invalid line once the text is used up.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int used = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++used;
    }
    layout.endLayout();
    return used <= lines;
}

// The first and last `kept` characters of the text about an ellipsis.
QString CutMiddle(const QString& text, qsizetype kept)
{
    // An odd count gives the extra character to the start: of 7 kept, 4 come from the front and 3
    // from the end. With 0 kept, only the ellipsis is left.
    return text.left(kept - kept / 2) + QChar(u'\u2026') + text.right(kept / 2);
}

// The text as it fits wrapped in `lines` lines of `width`, cut in its middle
// if it must be: a failure's start says what failed, its end why.
QString FitLines(const QFont& font, const QString& text, int width, int lines)
{
    if (FitsLines(font, text, width, lines))
        return text;
    // Bisects for the number of characters to keep. `fits` is the largest count found to fit, or
    // 0, and `tooLong` is one that does not: the whole text failed above, and an ellipsis only
    // adds to it. If 60 of 100 characters fit, the tries are 50, 75, 62, 56, 59, 60 and 61, and 60
    // remains. An empty text or one of a single character skips the loop and gives the ellipsis
    // alone.
    qsizetype fits = 0;
    qsizetype tooLong = text.size();
    while (tooLong - fits > 1) {
        const qsizetype kept = (fits + tooLong) / 2;
        if (FitsLines(font, CutMiddle(text, kept), width, lines))
            fits = kept;
        else
            tooLong = kept;
    }
    return CutMiddle(text, fits);
}

// "reconnecting on port 1 since 18:42:07, 3 attempts"; "lost on port 1" before any is under way.
QString LostText(std::int32_t port, const std::optional<BoardBrick::Reconnecting>& reconnecting)
{
    // Without a reconnection under way there is neither a start time nor a count to tell, so only
    // the port is named.
    if (!reconnecting)
        return BoardPanel::tr("lost on port %L1").arg(port);
    const QString since = QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(reconnecting->since))
                              .toString(QStringLiteral("HH:mm:ss"));
    // English has no translation to take its plural from: one attempt, or more.
    return (reconnecting->attempts == 1 ? BoardPanel::tr("reconnecting on port %L1 since %2, %L3 attempt")
                                        : BoardPanel::tr("reconnecting on port %L1 since %2, %L3 attempts"))
        .arg(port)
        .arg(since)
        .arg(reconnecting->attempts);
}

// "open on port 1, silent since 18:42:07": a board that boots after a restart, or out of range.
QString OpenText(std::int32_t port, const std::optional<std::chrono::system_clock::time_point>& silentSince)
{
    // An empty time means that the board is answering. ShowLink passes none for the open state and
    // the link's own time for the silent one.
    if (!silentSince)
        return BoardPanel::tr("open on port %L1").arg(port);
    return BoardPanel::tr("open on port %L1, silent since %2")
        .arg(port)
        .arg(QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(*silentSince)).toString(QStringLiteral("HH:mm:ss")));
}

// "2, last 14:03:21: restored"; "…: restoring…" until its pins are back, and
// while a restart loop keeps the board stopped, so.
QString RestartsText(const BoardStatus::Restarts& restarts)
{
    const QString last = restarts.last ? TimeText(*restarts.last) : QString();
    // Stopped is asked first and outranks restored: while the motors are kept stopped, the text
    // says so even if the pins are back.
    if (restarts.stopped)
        return BoardPanel::tr("%L1, last %2: motors stopped").arg(restarts.count).arg(last);
    if (!restarts.restored)
        return BoardPanel::tr("%L1, last %2: restoring\u2026").arg(restarts.count).arg(last);
    return BoardPanel::tr("%L1, last %2: restored").arg(restarts.count).arg(last);
}

// Each text begins with the time the hold began and ends with its cause. ReserveRoom goes through
// these same four causes to find the widest, so a new cause has to be added there too.
QString HoldText(const BoardStatus::Hold& hold)
{
    using Cause = BoardStatus::HoldCause;
    const QString since = TimeText(hold.since);
    switch (hold.cause) {
    case Cause::Comeback:
        return BoardPanel::tr("held stopped since %1: the board is back after a lost link").arg(since);
    case Cause::Failsafe:
        return BoardPanel::tr("held stopped since %1: the board's failsafe stopped them").arg(since);
    case Cause::RestartLoop:
        return BoardPanel::tr("held stopped since %1: the board restarts again and again").arg(since);
    case Cause::Suspend:
        return BoardPanel::tr("held stopped since %1: the computer went to sleep").arg(since);
    }
    return {};
}

// Two decimals whatever the value, so the text does not change its length as the voltage moves:
// 7420 mV reads "7.42 V" and 7000 mV reads "7.00 V".
QString VoltsText(std::uint32_t millivolts)
{
    return BoardPanel::tr("%1 V").arg(QLocale().toString(static_cast<double>(millivolts) / 1000, 'f', 2));
}

// "7.42 V, 76%", "6.48 V, 0%: low", "no reading".
QString BatteryText(const BoardStatus::Battery& battery)
{
    // Level and voltage are looked at only in the Reading state; in any other they are not shown
    // at all.
    if (battery.state != BoardStatus::BatteryState::Reading)
        return BoardPanel::tr("no reading");
    if (battery.low)
        return BoardPanel::tr("%1, %L2%: low").arg(VoltsText(battery.millivolts)).arg(battery.level);
    // The last percent sign is not followed by a digit, so arg() takes it as text and it stays:
    // level 76 gives "76%".
    return BoardPanel::tr("%1, %L2%").arg(VoltsText(battery.millivolts)).arg(battery.level);
}

// The divider is held in thousandths: 3000 reads "3" and 3200 reads "3.2".
QString DividerText(std::uint32_t milli)
{
    return QLocale().toString(static_cast<double>(milli) / 1000, 'g', QLocale::FloatingPointShortest);
}

// The pin is written the way it was named in the wiring: "A0" for an analog name, "pin 14" for a
// plain number.
QString BatteryTip(const firmata::Battery& wired)
{
    const QString input = wired.analogName ? QStringLiteral("A%1").arg(wired.pin) : BoardPanel::tr("pin %L1").arg(wired.pin);
    return BoardPanel::tr("On %1 through a divider of %2; full at %3, empty at %4. A battery below empty for %L5 s "
                          "is low, and told of once.")
        .arg(input, DividerText(wired.dividerMilli), VoltsText(wired.fullMv), VoltsText(wired.emptyMv))
        .arg(BoardStatus::kBatteryLowFor.count());
}

// Off leaves the switch and shares the last return with any value outside the enumerators, so an
// unexpected one is drawn as off.
OutputsTable::Motion MotionOf(BoardStatus::Motion motion)
{
    using Motion = BoardStatus::Motion;
    switch (motion) {
    case Motion::Running:
        return OutputsTable::Motion::Running;
    case Motion::Off:
        break;
    case Motion::Held:
        return OutputsTable::Motion::HeldStopped;
    case Motion::Restarting:
        return OutputsTable::Motion::Restarting;
    case Motion::Unknown:
        return OutputsTable::Motion::Unknown;
    }
    return OutputsTable::Motion::Off;
}

}  // namespace

// The order matters. The boxes create the labels that ReserveRoom sizes, and Show cuts its texts
// to those sizes, so it comes after. Observing starts last, so that no StatusChanged finds a label
// missing. Both besideBoard and search may be null: the board's box then has the row to itself, or
// there is no search button.
BoardPanel::BoardPanel(const BoardBrick& brick, QWidget* besideBoard, BrickSearch* search, QWidget* parent)
    : QWidget(parent), watch_(brick), search_(search)
{
    setObjectName(QStringLiteral("BoardPanel"));

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(BuildBoardBox(), 0, 0);
    if (besideBoard) {
        // The panel becomes the parent, and so deletes this widget along with its other children.
        besideBoard->setParent(this);
        layout->addWidget(besideBoard, 0, 1);
    }
    // The box spans the columns in use by now, one or two, so it has to be added after the widget
    // beside the board.
    layout->addWidget(BuildPortsBox(), 1, 0, 1, layout->columnCount());
    if (search_) {
        layout->addLayout(BuildSearchRow(), 2, 0, 1, layout->columnCount());
        // The panel is the context of the connection, so the lambda is not called once the panel
        // is gone.
        connect(search_, &BrickSearch::runningChanged, this, [this] { watch_.SetSearching(search_->running()); });
    }
    layout->setColumnStretch(0, 1);

    ReserveRoom();
    Show();
    lastButton_->setText(tr("none"));
    watch_.AddObserver(*this);
}

// The watch holds a reference to this panel as its observer, so it is taken back before the
// panel's members go.
BoardPanel::~BoardPanel()
{
    watch_.RemoveObserver(*this);
}

// Wiring, output pins and button pins are read here once, while building: the battery line and the
// table's pin texts are not built again when the status changes.
QWidget* BoardPanel::BuildBoardBox()
{
    auto* box = new QGroupBox(tr("Board"), this);
    // The outputs table between two grids of lines, so that its columns leave
    // the lines' captions alone.
    auto* upper = new QGridLayout;
    auto* lower = new QGridLayout;
    QStringList captions;
    const auto addLine = [&](QGridLayout* grid, const QString& caption, QWidget* value, Qt::Alignment align = {}) {
        // An empty grid already counts one row, so the first line lands in row 1 and each later
        // one below the last. Row 0 stays empty and takes no height.
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(caption, box), row, 0);
        grid->addWidget(value, row, 1, align);
        // A value without a caption says what it is itself.
        if (auto* label = qobject_cast<QLabel*>(value); label && !caption.isEmpty())
            accessible::NameByCaption(label, caption);
        captions << caption;
        return value;
    };
    link_ = Named(new QLabel(box), QStringLiteral("Link"));
    linkDevice_ = new labels::ElidedLabel(QStringLiteral("LinkDevice"), box);
    firmware_ = Named(new QLabel(box), QStringLiteral("Firmware"));
    failsafe_ = Named(new QLabel(box), QStringLiteral("Failsafe"));
    motors_ = Named(new QLabel(box), QStringLiteral("Motors"));
    restarts_ = Named(new QLabel(box), QStringLiteral("Restarts"));
    restarts_->setToolTip(tr("How often the board restarted behind the open link, and when last"));
    port_ = Named(new QLabel(box), QStringLiteral("Port"));
    port_->setToolTip(tr("The port the program asks the board to be found on"));
    wiring_ = new labels::ElidedLabel(QStringLiteral("Wiring"), box);
    addLine(upper, tr("Link"), link_);
    addLine(upper, tr("Device"), linkDevice_);
    addLine(upper, tr("Firmware"), firmware_);
    // Its text says what it is, under the firmware that has it or not.
    addLine(upper, QString(), failsafe_);
    addLine(upper, tr("Motors"), motors_);
    addLine(upper, tr("Restarts"), restarts_);
    // The line exists only if the wiring names a battery. Without one battery_ stays null, which
    // ReserveRoom and ShowBattery check for.
    if (const auto& wired = Status().wiring().battery) {
        battery_ = Named(new QLabel(box), QStringLiteral("Battery"));
        battery_->setToolTip(BatteryTip(*wired));
        addLine(upper, tr("Battery"), battery_);
    }
    addLine(upper, tr("Port"), port_);
    addLine(upper, tr("Wiring"), wiring_);

    QStringList pins;
    for (std::size_t output = 0; output < kOutputCount; ++output)
        pins << PinsText(Status().output(output).pins);
    outputs_ = new OutputsTable(pins, box);
    lastButton_ = new labels::FlashLabel(QStringLiteral("LastButton"), box);
    addLine(lower, tr("Last button"), lastButton_, Qt::AlignLeft);
    addLine(lower, tr("Button pins"),
            Named(new QLabel(ButtonPinsText(Status()), box), QStringLiteral("ButtonPins")));

    // The two grids know nothing of each other's columns. The widest caption of both becomes the
    // least width of each first column, so that the values above and below the table line up.
    int captionWidth = 0;
    for (const QString& caption : captions)
        captionWidth = std::max(captionWidth, fontMetrics().horizontalAdvance(caption));
    for (QGridLayout* grid : {upper, lower}) {
        grid->setColumnMinimumWidth(0, captionWidth);
        // Room to spare goes beyond the values, whose labels may have fixed widths.
        grid->setColumnStretch(2, 1);
    }
    auto* layout = new QVBoxLayout(box);
    layout->addLayout(upper);
    layout->addWidget(outputs_);
    layout->addLayout(lower);
    layout->addStretch(1);
    return box;
}

// Port numbers count from 1 and ports_ from 0: index 0 is port 1, which sits in grid row 1 because
// row 0 holds the captions. The texts come later, the devices from ReserveRoom and the findings
// from ShowPorts.
QWidget* BoardPanel::BuildPortsBox()
{
    auto* box = new QGroupBox(tr("Ports"), this);
    box->setToolTip(tr("What the last try to open the link found on each port"));
    auto* grid = new QGridLayout(box);
    grid->addWidget(Caption(tr("Port"), box), 0, 0);
    grid->addWidget(Caption(tr("Device"), box), 0, 1);
    grid->addWidget(Caption(tr("Found"), box), 0, 2);
    for (std::size_t index = 0; index < ports_.size(); ++index) {
        const int row = static_cast<int>(index) + 1;
        const QString number = QString::number(row);
        const SerialDevice& device = Status().ports()[index].device;
        PortRow& shown = ports_[index];
        shown.device = new labels::ElidedLabel(QStringLiteral("Device") + number, box);
        if (device.path.empty())
            SetTone(shown.device, Tone::Off);
        shown.finding = Named(new QLabel(box), QStringLiteral("Finding") + number);
        shown.finding->setWordWrap(true);
        // An error's text can be copied into a report.
        shown.finding->setTextInteractionFlags(Qt::TextSelectableByMouse);
        shown.finding->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The captions stand over the columns, so a label's own name has to carry the port number
        // as well: "Port 2 device".
        accessible::NameByCaption(shown.device, tr("Port %L1 device").arg(row));
        accessible::NameByCaption(shown.finding, tr("Port %L1 found").arg(row));
        grid->addWidget(new QLabel(QLocale().toString(row), box), row, 0, Qt::AlignTop);
        grid->addWidget(shown.device, row, 1, Qt::AlignTop);
        grid->addWidget(shown.finding, row, 2, Qt::AlignTop);
    }
    // Room to spare goes beside the findings, not between the columns.
    grid->setColumnStretch(3, 1);
    return box;
}

// A board plugged in late, or one that was busy, is found without a restart.
QLayout* BoardPanel::BuildSearchRow()
{
    // Needs search_, which is connected to the click here; the constructor calls this only when
    // there is one.
    searchAgain_ = new QPushButton(tr("Search again"), this);
    searchAgain_->setObjectName(QStringLiteral("SearchAgain"));
    searchAgain_->setToolTip(tr("Look for the board on ports %L1 to %L2 once more").arg(kFirstComPort).arg(kLastComPort));
    // Shown or not, its room stays, so the window keeps its size.
    QSizePolicy policy = searchAgain_->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    searchAgain_->setSizePolicy(policy);
    connect(searchAgain_, &QPushButton::clicked, search_, &BrickSearch::Request);
    auto* row = new QHBoxLayout;
    row->addWidget(searchAgain_);
    row->addStretch(1);
    return row;
}

// Sizes each label for the texts it may come to show, so that the window does not shift as the
// status changes. It runs when the panel is built and again for a new font, as all the widths come
// from font metrics. A new text for one of these labels belongs in its list here too.
void BoardPanel::ReserveRoom()
{
    const QFontMetrics metrics = fontMetrics();

    QStringList links{tr("closed"), NoBoardText(), SearchingText()};
    QStringList devices{kNone};
    for (std::size_t index = 0; index < ports_.size(); ++index) {
        const auto port = static_cast<std::int32_t>(index + 1);
        // Any time serves for measuring, so the clock's zero point is used. The 99999 attempts
        // stand for a count longer than is likely.
        links << OpenText(port, std::chrono::system_clock::time_point{}) << LostText(port, std::nullopt)
              << LostText(port, BoardBrick::Reconnecting{{}, 99999});
        devices << DeviceLine(Status().ports()[index].device);
    }
    labels::ReserveWidth(link_, links, true);
    linkDevice_->Reserve(devices, metrics.averageCharWidth() * kDeviceLineChars);
    firmware_->setMinimumWidth(metrics.averageCharWidth() * kFirmwareChars);
    // The firmware's name is not known beforehand, so a run of 30 x's takes its place.
    // ShowFailsafe cuts a text that comes out wider.
    labels::ReserveWidth(failsafe_,
                         {kNone, AskingFailsafeText(), ArmedText(Status().wiring().failsafeTimeout),
                          NoFailsafeText(QString(kFirmwareChars, QLatin1Char('x'))), TrippedText(QStringLiteral("23:59:59"))},
                         true);
    QStringList restarts{kNone};
    QStringList motors{kNone, tr("not known: the link is lost"), tr("the board is restarting"), tr("as commanded")};
    for (const bool stopped : {false, true}) {
        for (const bool restored : {false, true})
            restarts << RestartsText({.count = 99, .last = {}, .restored = restored, .stopped = stopped});
    }
    for (const auto cause : {BoardStatus::HoldCause::Comeback, BoardStatus::HoldCause::Failsafe,
                             BoardStatus::HoldCause::RestartLoop, BoardStatus::HoldCause::Suspend})
        motors << HoldText({cause, {}});
    labels::ReserveWidth(restarts_, restarts, true);
    labels::ReserveWidth(motors_, motors, true);
    if (battery_) {
        // Made to give a long text: 88888 mV and level 100 read "88.89 V, 100%: low".
        BoardStatus::Battery widest{.state = BoardStatus::BatteryState::Reading, .millivolts = 88888, .level = 100, .low = true};
        labels::ReserveWidth(battery_, {BatteryText({}), BatteryText(widest)}, true);
    }
    // The largest int, with the locale's group separators, as Show writes the port the same way.
    port_->setMinimumWidth(metrics.horizontalAdvance(QLocale().toString(INT_MAX)));

    QStringList buttons{tr("none")};
    for (std::int16_t button = 1; button <= kButtonCount; ++button)
        buttons << ButtonText(Status(), button);
    // Fixed to the largest it asks for, and a pixel more each way, which it
    // asks for while it is lit up by its style sheet.
    const QString shown = lastButton_->text();
    QSize room;
    for (const QString& text : buttons) {
        lastButton_->setText(text);
        room = room.expandedTo(lastButton_->sizeHint());
    }
    lastButton_->setText(shown);
    lastButton_->setFixedSize(room + QSize(1, 1));

    // A long file name is shortened in its middle, where its folders are.
    wiring_->Reserve({WiringText(Status().wiring())}, metrics.averageCharWidth() * kDeviceLineChars);
    // The wiring's text is set only here, not in Show, since it is not part of the changing
    // status. Setting it after Reserve has it shortened for the new width, also after a font
    // change.
    wiring_->SetText(WiringText(Status().wiring()), tr("Which board pins outputs A, B and C and the buttons drive"));

    for (std::size_t index = 0; index < ports_.size(); ++index) {
        PortRow& shown = ports_[index];
        const SerialDevice& device = Status().ports()[index].device;
        // Every row reserves for the devices of all ports, so the labels in this column ask for
        // the same room.
        shown.device->Reserve(devices, metrics.averageCharWidth() * kPortDeviceChars);
        shown.device->SetText(DeviceLine(device));
        // One line, or more for a failure's text.
        shown.finding->setFixedSize(metrics.averageCharWidth() * kFindingChars, metrics.lineSpacing() * kFindingLines);
    }
}

// A new font changes the room as well as where texts are cut, so both are done again, room first.
// link_ is checked because a font change may come before the labels are built.
void BoardPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && link_) {
        ReserveRoom();
        ShowLink();
        ShowPorts();
    }
}

void BoardPanel::StatusChanged(BoardWatch::Change change)
{
    // A button press changes nothing else on the panel, so only its label is lit and the rest is
    // not redrawn.
    if (change == BoardWatch::Change::Button)
        return lastButton_->Flash(ButtonText(Status(), Status().lastButton()));
    Show();
}

// Draws everything from the watch's current status and keeps nothing from the call before, so it
// can be called at any time once the widgets are built and sized.
void BoardPanel::Show()
{
    port_->setText(QLocale().toString(watch_.comPort()));
    ShowLink();
    ShowOutputs();
    // OpenLink waits for the board on this thread, and runs the event loop
    // only between slices of its wait, if at all: the search is painted at once.
    if (Status().waiting())
        repaint();
}

// Sets the link's own lines and then calls the methods for what hangs on the link: failsafe,
// motors, battery, ports and the search button. Only the outputs are left to Show.
void BoardPanel::ShowLink()
{
    using State = BoardStatus::LinkState;
    const BoardStatus::Link& link = watch_.link();
    switch (link.state) {
    case State::Closed:
        link_->setText(tr("closed"));
        break;
    case State::Searching:
        link_->setText(SearchingText());
        break;
    case State::NoBoard:
        link_->setText(NoBoardText());
        break;
    case State::Open:
        link_->setText(OpenText(link.port, std::nullopt));
        break;
    case State::Silent:
        link_->setText(OpenText(link.port, link.since));
        break;
    case State::Lost:
        link_->setText(LostText(link.port, std::nullopt));
        break;
    case State::Reconnecting:
        // This state needs link.since to be set, as it is read without a check.
        link_->setText(LostText(link.port, BoardBrick::Reconnecting{*link.since, link.attempts}));
        break;
    }
    SetTone(link_, ToneOf(link.emphasis));
    link_->setToolTip(FromStd(link.why));
    // Port 0 means that no port belongs to the link, so there is no device to name.
    linkDevice_->SetText(link.port ? DeviceLine(link.device) : kNone);
    const QString firmware = link.firmware ? FirmwareText(*link.firmware) : kNone;
    // Cut to the width ReserveRoom set, so a long name does not widen the panel; the tooltip has
    // it in full.
    firmware_->setText(firmware_->fontMetrics().elidedText(firmware, Qt::ElideRight, firmware_->minimumWidth()));
    firmware_->setToolTip(link.firmware ? tr("%1, Firmata protocol %2.%3")
                                              .arg(firmware)
                                              .arg(link.firmware->protocolMajor)
                                              .arg(link.firmware->protocolMinor)
                                        : QString());
    const BoardStatus::Restarts& restarts = Status().restarts();
    // A count of 0 is shown as the dash, as is any count while the link has no port.
    restarts_->setText(link.port && restarts.count > 0 ? RestartsText(restarts) : kNone);
    SetTone(restarts_, ToneOf(restarts.emphasis));
    ShowFailsafe();
    ShowMotors();
    ShowBattery();
    ShowPorts();
    ShowSearchAgain();
}

void BoardPanel::ShowBattery()
{
    if (!battery_)
        return;
    const BoardStatus::Battery& battery = Status().battery();
    battery_->setText(BatteryText(battery));
    SetTone(battery_, ToneOf(battery.emphasis));
}

// Picks a short text for the label and a longer one for the tooltip. Both start out as for "not
// known", a dash and no tip, so that state has nothing to do and no tip from an earlier state is
// left over.
void BoardPanel::ShowFailsafe()
{
    using State = BoardStatus::FailsafeState;
    const BoardStatus::Failsafe& failsafe = Status().failsafe();
    QString text = kNone;
    QString tip;
    const QString seconds = SecondsText(failsafe.timeout);
    switch (failsafe.state) {
    case State::NotKnown:
        break;
    case State::Asking:
        text = AskingFailsafeText();
        break;
    case State::Armed:
        text = ArmedText(failsafe.timeout);
        tip = tr("The board stops its motors by itself when it hears nothing from the program for %1 "
                 "(the wiring's [failsafe] timeout): a program that hangs, a bridge or radio link "
                 "that drops.")
                  .arg(seconds);
        break;
    case State::None:
        // A board that gave no name is still told of, as "this firmware".
        text = NoFailsafeText(failsafe.firmware.empty() ? tr("this firmware") : FromStd(failsafe.firmware));
        tip = tr("If the program hangs or the link drops, the board keeps its last levels. Our own "
                 "firmware, DorvaneFirmata, stops the motors by itself.");
        break;
    case State::Tripped:
        // The tripped state needs trippedAt to be set, as it is read without a check.
        text = TrippedText(TimeText(*failsafe.trippedAt));
        tip = tr("The board heard nothing from the program for %1 and stopped its motors. They stay "
                 "stopped until the stick is let go and pushed again.")
                  .arg(seconds);
        break;
    }
    const QString shown = failsafe_->fontMetrics().elidedText(text, Qt::ElideRight, failsafe_->minimumWidth());
    failsafe_->setText(shown);
    SetTone(failsafe_, ToneOf(failsafe.emphasis));
    // If the text was cut, the tooltip gives it in full above the explanation.
    failsafe_->setToolTip(shown == text ? tip : text + QStringLiteral("\n") + tip);
}

// The tip is empty unless a state sets it, and it is set on the label each time, so the states
// without one clear the last. Held needs motors.hold to be set.
void BoardPanel::ShowMotors()
{
    using State = BoardStatus::MotorsState;
    const BoardStatus::Motors& motors = Status().motors();
    QString tip;
    switch (motors.state) {
    case State::NoLink:
        motors_->setText(kNone);
        break;
    case State::Unknown:
        motors_->setText(tr("not known: the link is lost"));
        tip = tr("The outputs may still run, and the vehicle may still be moving.");
        break;
    case State::Restarting:
        motors_->setText(tr("the board is restarting"));
        tip = tr("Its pins are not as the program sent them until it answers them back.");
        break;
    case State::Held:
        motors_->setText(HoldText(*motors.hold));
        tip = tr("The motors stay stopped until the stick is moved again.");
        break;
    case State::AsCommanded:
        motors_->setText(tr("as commanded"));
        break;
    }
    SetTone(motors_, ToneOf(motors.emphasis));
    motors_->setToolTip(tip);
}

// Hidden when the status offers no search, and greyed while one runs, so that a second cannot be
// asked for by a click. The button exists only together with search_, so the first check covers
// both.
void BoardPanel::ShowSearchAgain()
{
    if (!searchAgain_)
        return;
    searchAgain_->setVisible(Status().offersSearch());
    searchAgain_->setEnabled(!search_->running());
}

void BoardPanel::ShowPorts()
{
    for (std::size_t index = 0; index < ports_.size(); ++index) {
        const BoardBrick::PortStatus& status = Status().ports()[index];
        QLabel* finding = ports_[index].finding;
        const QString text = FindingText(status);
        // The label is measured with its own font and inner width, which ReserveRoom has fixed.
        // Only a text that was cut gets a tooltip, with the whole of it.
        const QString shown = FitLines(finding->font(), text, finding->contentsRect().width(), kFindingLines);
        finding->setText(shown);
        finding->setToolTip(shown == text ? QString() : text);
        SetTone(finding, ToneOf(Status().findingEmphasis(index)));
    }
}

// The index is the output's place in the status and its row in the table alike, in the order in
// which BuildBoardBox listed the pins.
void BoardPanel::ShowOutputs()
{
    for (std::size_t index = 0; index < kOutputCount; ++index) {
        const BoardStatus::Output& output = Status().output(index);
        outputs_->Show(index, output.direction, MotionOf(output.motion), output.power);
    }
}

}  // namespace dorvane
