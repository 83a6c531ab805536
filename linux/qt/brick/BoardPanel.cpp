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
const QString kNone = QStringLiteral("\u2014");

// Room for the longer texts, in average characters of the font: enough for
// the usual ones, and a long device path or file name is cut in its middle.
constexpr int kFirmwareChars = 30;
constexpr int kFindingChars = 50;
constexpr int kDeviceLineChars = 40;
constexpr int kPortDeviceChars = 30;

QString NoBoardText()
{
    return BoardPanel::tr("No board answered on ports %L1 to %L2").arg(kFirstComPort).arg(kLastComPort);
}

QString SearchingText()
{
    return BoardPanel::tr("searching ports %L1 to %L2\u2026").arg(kFirstComPort).arg(kLastComPort);
}

QString FromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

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
};

QString PinsText(const firmata::OutputPins& pins)
{
    QStringList roles;
    for (const firmata::PinRole& role : firmata::PinRoles(pins))
        roles << QStringLiteral("%1 %L2").arg(QCoreApplication::translate("PinRole", std::string(role.name).c_str())).arg(role.pin);
    return roles.isEmpty() ? BoardPanel::tr("no pins") : roles.join(QStringLiteral(", "));
}

QString ButtonText(const BoardBrick& brick, std::int16_t button)
{
    const auto pin = brick.buttonPin(button);
    return pin ? BoardPanel::tr("%L1, toggles pin %L2").arg(button).arg(*pin) : BoardPanel::tr("%L1, no pin").arg(button);
}

QString ButtonPinsText(const BoardBrick& brick)
{
    QStringList wired;
    for (std::int16_t button = 1; button <= kButtonCount; ++button) {
        if (const auto pin = brick.buttonPin(button))
            wired << BoardPanel::tr("%L1 toggles pin %L2").arg(button).arg(*pin);
    }
    return wired.isEmpty() ? BoardPanel::tr("none has a pin") : wired.join(QStringLiteral(", "));
}

QString WiringText(const firmata::BoardConfig& wiring)
{
    return wiring.source.empty() ? BoardPanel::tr("built-in (Arduino motor shield)") : FromStd(wiring.source);
}

QString FirmwareText(const BoardBrick::Firmware& firmware)
{
    if (firmware.name.empty())
        return BoardPanel::tr("unnamed, Firmata %1.%2").arg(firmware.protocolMajor).arg(firmware.protocolMinor);
    return QStringLiteral("%1 %2.%3").arg(FromStd(firmware.name)).arg(firmware.major).arg(firmware.minor);
}

QString TimeText(const std::chrono::system_clock::time_point& when)
{
    return QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(when)).toString(QStringLiteral("HH:mm:ss"));
}

// "0.5 s", in the user's digits.
QString SecondsText(std::chrono::milliseconds time)
{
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

QString FindingText(const BoardBrick::PortStatus& status)
{
    switch (status.finding) {
    case Finding::NotTried:
        return BoardPanel::tr("not tried");
    case Finding::NoDevice:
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

Tone FindingTone(Finding finding)
{
    switch (finding) {
    case Finding::Open:
        return Tone::Good;
    case Finding::Waiting:
        return Tone::Strong;
    case Finding::Failed:
    case Finding::Lost:
        return Tone::Bad;
    case Finding::NotTried:
        return Tone::Off;
    default:
        return Tone::Plain;
    }
}

// A selectable label lays out its text as a document does: at word
// boundaries, or anywhere within a word too long for a line (a device path).
bool FitsLines(const QFont& font, const QString& text, int width, int lines)
{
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
    return text.left(kept - kept / 2) + QChar(u'\u2026') + text.right(kept / 2);
}

// The text as it fits wrapped in `lines` lines of `width`, cut in its middle
// if it must be: a failure's start says what failed, its end why.
QString FitLines(const QFont& font, const QString& text, int width, int lines)
{
    if (FitsLines(font, text, width, lines))
        return text;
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
    if (!silentSince)
        return BoardPanel::tr("open on port %L1").arg(port);
    return BoardPanel::tr("open on port %L1, silent since %2")
        .arg(port)
        .arg(QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(*silentSince)).toString(QStringLiteral("HH:mm:ss")));
}

// "2, last 14:03:21", and while the board is kept stopped after a restart loop, so.
QString RestartsText(int count, const QString& last, bool held)
{
    if (held)
        return BoardPanel::tr("%L1, last %2: motors stopped").arg(count).arg(last);
    return BoardPanel::tr("%L1, last %2").arg(count).arg(last);
}

}  // namespace

BoardPanel::BoardPanel(const BoardBrick& brick, QWidget* besideBoard, BrickSearch* search, QWidget* parent)
    : QWidget(parent), brick_(brick), search_(search)
{
    setObjectName(QStringLiteral("BoardPanel"));

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(BuildBoardBox(), 0, 0);
    if (besideBoard) {
        besideBoard->setParent(this);
        layout->addWidget(besideBoard, 0, 1);
    }
    layout->addWidget(BuildPortsBox(), 1, 0, 1, layout->columnCount());
    if (search_) {
        layout->addLayout(BuildSearchRow(), 2, 0, 1, layout->columnCount());
        connect(search_, &BrickSearch::runningChanged, this, [this] { ShowLink(); });
    }
    layout->setColumnStretch(0, 1);

    ReserveRoom();
    ShowPort();
    ShowLink();
    ShowOutputs();
    lastButton_->setText(tr("none"));
    brick_.AddObserver(*this);
}

BoardPanel::~BoardPanel()
{
    brick_.RemoveObserver(*this);
}

QWidget* BoardPanel::BuildBoardBox()
{
    auto* box = new QGroupBox(tr("Board"), this);
    // The outputs table between two grids of lines, so that its columns leave
    // the lines' captions alone.
    auto* upper = new QGridLayout;
    auto* lower = new QGridLayout;
    QStringList captions;
    const auto addLine = [&](QGridLayout* grid, const QString& caption, QWidget* value, Qt::Alignment align = {}) {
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
    addLine(upper, tr("Restarts"), restarts_);
    addLine(upper, tr("Port"), port_);
    addLine(upper, tr("Wiring"), wiring_);

    QStringList pins;
    for (std::size_t output = 0; output < kOutputCount; ++output)
        pins << PinsText(brick_.outputPins(output));
    outputs_ = new OutputsTable(pins, box);
    lastButton_ = new labels::FlashLabel(QStringLiteral("LastButton"), box);
    addLine(lower, tr("Last button"), lastButton_, Qt::AlignLeft);
    addLine(lower, tr("Button pins"),
            Named(new QLabel(ButtonPinsText(brick_), box), QStringLiteral("ButtonPins")));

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
        const SerialDevice& device = brick_.ports()[index].device;
        PortRow& shown = ports_[index];
        shown.device = new labels::ElidedLabel(QStringLiteral("Device") + number, box);
        if (device.path.empty())
            SetTone(shown.device, Tone::Off);
        shown.finding = Named(new QLabel(box), QStringLiteral("Finding") + number);
        shown.finding->setWordWrap(true);
        // An error's text can be copied into a report.
        shown.finding->setTextInteractionFlags(Qt::TextSelectableByMouse);
        shown.finding->setAlignment(Qt::AlignLeft | Qt::AlignTop);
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

void BoardPanel::ReserveRoom()
{
    const QFontMetrics metrics = fontMetrics();

    QStringList links{tr("closed"), NoBoardText(), SearchingText()};
    QStringList devices{kNone};
    for (std::size_t index = 0; index < ports_.size(); ++index) {
        const auto port = static_cast<std::int32_t>(index + 1);
        links << OpenText(port, std::chrono::system_clock::time_point{}) << LostText(port, std::nullopt)
              << LostText(port, BoardBrick::Reconnecting{{}, 99999});
        devices << DeviceLine(brick_.ports()[index].device);
    }
    labels::ReserveWidth(link_, links, true);
    linkDevice_->Reserve(devices, metrics.averageCharWidth() * kDeviceLineChars);
    firmware_->setMinimumWidth(metrics.averageCharWidth() * kFirmwareChars);
    labels::ReserveWidth(failsafe_,
                         {kNone, AskingFailsafeText(), ArmedText(brick_.failsafeTimeout()),
                          NoFailsafeText(QString(kFirmwareChars, QLatin1Char('x'))), TrippedText(QStringLiteral("23:59:59"))},
                         true);
    labels::ReserveWidth(restarts_, {kNone, RestartsText(99, QStringLiteral("23:59:59"), true)}, true);
    port_->setMinimumWidth(metrics.horizontalAdvance(QLocale().toString(INT_MAX)));

    QStringList buttons{tr("none")};
    for (std::int16_t button = 1; button <= kButtonCount; ++button)
        buttons << ButtonText(brick_, button);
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
    wiring_->Reserve({WiringText(brick_.wiring())}, metrics.averageCharWidth() * kDeviceLineChars);
    wiring_->SetText(WiringText(brick_.wiring()), tr("Which board pins outputs A, B and C and the buttons drive"));

    for (std::size_t index = 0; index < ports_.size(); ++index) {
        PortRow& shown = ports_[index];
        const SerialDevice& device = brick_.ports()[index].device;
        shown.device->Reserve(devices, metrics.averageCharWidth() * kPortDeviceChars);
        shown.device->SetText(DeviceLine(device));
        // One line, or more for a failure's text.
        shown.finding->setFixedSize(metrics.averageCharWidth() * kFindingChars, metrics.lineSpacing() * kFindingLines);
    }
}

void BoardPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && link_) {
        ReserveRoom();
        ShowLink();
        ShowPorts();
    }
}

void BoardPanel::BrickChanged(BrickChange change)
{
    switch (change) {
    case BrickChange::ComPort:
        ShowPort();
        break;
    case BrickChange::Link:
        ShowLink();
        // A lost link tells of its outputs only as a Link change.
        ShowOutputs();
        // OpenLink waits for the board on this thread, and runs the event loop
        // only between slices of its wait, if at all: the search is painted at once.
        if (std::ranges::any_of(brick_.ports(), [](const auto& port) { return port.finding == Finding::Waiting; }))
            repaint();
        break;
    case BrickChange::Outputs:
        ShowOutputs();
        // A command that lifts a failsafe's hold comes as an Outputs change.
        ShowFailsafe();
        break;
    case BrickChange::Button:
        lastButton_->Flash(ButtonText(brick_, brick_.lastButton()));
        break;
    }
}

void BoardPanel::ShowPort()
{
    port_->setText(QLocale().toString(brick_.comPortNo()));
}

void BoardPanel::ShowLink()
{
    const auto port = brick_.linkPort();
    if (!port) {
        // Once a search has tried the ports and no link was ever open, say so plainly.
        const auto& ports = brick_.ports();
        const bool searched = std::ranges::any_of(ports, [](const auto& p) { return p.finding != Finding::NotTried; });
        const bool closed = std::ranges::any_of(
            ports, [](const auto& p) { return p.finding == Finding::Closed || p.finding == Finding::Lost; });
        if (search_ && search_->running()) {
            link_->setText(SearchingText());
            SetTone(link_, Tone::Strong);
        } else if (searched && !closed) {
            link_->setText(NoBoardText());
            SetTone(link_, Tone::Trouble);
        } else {
            link_->setText(tr("closed"));
            SetTone(link_, Tone::Off);
        }
        link_->setToolTip({});
        linkDevice_->SetText(kNone);
        firmware_->setText(kNone);
        firmware_->setToolTip({});
        restarts_->setText(kNone);
        SetTone(restarts_, Tone::Plain);
    } else {
        const bool lost = brick_.linkLost();
        const auto silent = brick_.silentSince();
        link_->setText(lost ? LostText(*port, brick_.reconnecting()) : OpenText(*port, silent));
        SetTone(link_, lost || silent ? Tone::Trouble : Tone::Running);
        link_->setToolTip(lost ? FromStd(brick_.ports()[*port - 1].failure) : QString());
        linkDevice_->SetText(DeviceLine(brick_.ports()[*port - 1].device));
        const auto& firmware = brick_.firmware();
        const QString text = firmware ? FirmwareText(*firmware) : kNone;
        firmware_->setText(firmware_->fontMetrics().elidedText(text, Qt::ElideRight, firmware_->minimumWidth()));
        const auto& last = brick_.lastRestart();
        const QString when = last ? QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(*last))
                                        .toString(QStringLiteral("HH:mm:ss"))
                                  : QString();
        restarts_->setText(last ? RestartsText(brick_.restarts(), when, brick_.heldStopped()) : kNone);
        // Held for another reason (a comeback, the failsafe), there is no restart to mark.
        SetTone(restarts_, last && brick_.heldStopped() ? Tone::Trouble : Tone::Plain);
        firmware_->setToolTip(firmware ? tr("%1, Firmata protocol %2.%3")
                                             .arg(text)
                                             .arg(firmware->protocolMajor)
                                             .arg(firmware->protocolMinor)
                                       : QString());
    }
    ShowFailsafe();
    ShowPorts();
    ShowSearchAgain();
}

void BoardPanel::ShowFailsafe()
{
    using Failsafe = firmata::LinkMachine::Failsafe;
    const auto& firmware = brick_.firmware();
    QString text = kNone;
    Tone tone = Tone::Off;
    QString tip;
    const QString seconds = SecondsText(brick_.failsafeTimeout());
    if (!brick_.linkPort() || brick_.linkLost()) {
        // Nothing is known of a board that cannot be reached.
    } else if (brick_.trippedAt() && brick_.heldStopped()) {
        text = TrippedText(TimeText(*brick_.trippedAt()));
        tone = Tone::Trouble;
        tip = tr("The board heard nothing from the program for %1 and stopped its motors. They stay "
                 "stopped until the stick is let go and pushed again.")
                  .arg(seconds);
    } else {
        switch (brick_.failsafe()) {
        case Failsafe::Unknown:
            text = AskingFailsafeText();
            tone = Tone::Plain;
            break;
        case Failsafe::Armed:
            text = ArmedText(brick_.failsafeTimeout());
            tone = Tone::Good;
            tip = tr("The board stops its motors by itself when it hears nothing from the program for %1 "
                     "(the wiring's [failsafe] timeout): a program that hangs, a bridge or radio link "
                     "that drops.")
                      .arg(seconds);
            break;
        case Failsafe::None: {
            const QString name = firmware && !firmware->name.empty() ? FromStd(firmware->name) : tr("this firmware");
            text = NoFailsafeText(name);
            tone = Tone::Plain;
            tip = tr("If the program hangs or the link drops, the board keeps its last levels. Our own "
                     "firmware, DorvaneFirmata, stops the motors by itself.");
            break;
        }
        }
    }
    const QString shown = failsafe_->fontMetrics().elidedText(text, Qt::ElideRight, failsafe_->minimumWidth());
    failsafe_->setText(shown);
    SetTone(failsafe_, tone);
    failsafe_->setToolTip(shown == text ? tip : text + QStringLiteral("\n") + tip);
}

void BoardPanel::ShowSearchAgain()
{
    if (!searchAgain_)
        return;
    searchAgain_->setVisible(!brick_.linkPort());
    searchAgain_->setEnabled(!search_->running());
}

void BoardPanel::ShowPorts()
{
    for (std::size_t index = 0; index < ports_.size(); ++index) {
        const BoardBrick::PortStatus& status = brick_.ports()[index];
        QLabel* finding = ports_[index].finding;
        const QString text = FindingText(status);
        const QString shown = FitLines(finding->font(), text, finding->contentsRect().width(), kFindingLines);
        finding->setText(shown);
        finding->setToolTip(shown == text ? QString() : text);
        SetTone(finding, FindingTone(status.finding));
    }
}

void BoardPanel::ShowOutputs()
{
    for (std::size_t output = 0; output < kOutputCount; ++output) {
        OutputState state = brick_.output(output);
        // Held stopped, the board's outputs are off whatever the program asked.
        state.on = state.on && !brick_.heldStopped();
        outputs_->Show(output, state, !brick_.outputsUnknown());
    }
}

}  // namespace dorvane
