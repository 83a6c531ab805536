#include "linux/qt/brick/SimulatedBrickPanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "linux/qt/brick/Labels.h"

namespace dorvane {

using namespace labels;

SimulatedBrickPanel::SimulatedBrickPanel(const SimulatedBrick& brick, QWidget* parent)
    : QWidget(parent), brick_(brick), buttonFlash_(new QTimer(this))
{
    setObjectName(QStringLiteral("BrickPanel"));
    buttonFlash_->setSingleShot(true);
    buttonFlash_->setInterval(kButtonFlashMs);
    connect(buttonFlash_, &QTimer::timeout, this, [this] { lastButton_->setStyleSheet({}); });

    auto* box = new QGroupBox(QStringLiteral("Brick"), this);
    auto* grid = new QGridLayout(box);
    link_ = Named(new QLabel(box), QStringLiteral("Link"));
    comPort_ = Named(new QLabel(box), QStringLiteral("Port"));
    // Any port number fits the row; an absurd one is cut short rather than
    // widening the window.
    for (QLabel* label : {link_, comPort_}) {
        ReserveWidth(label, {QStringLiteral("closed"), QStringLiteral("open on port 4")}, true);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    grid->addWidget(new QLabel(QStringLiteral("Link"), box), 0, 0);
    grid->addWidget(link_, 0, 1, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Port"), box), 1, 0);
    grid->addWidget(comPort_, 1, 1, 1, 4);

    int row = 2;
    const QStringList headings{QStringLiteral("Output"), QStringLiteral("Direction"), QStringLiteral("Motor"),
                               QStringLiteral("Power")};
    for (int column = 0; column < headings.size(); ++column) {
        auto* heading = new QLabel(headings[column], box);
        heading->setStyleSheet(kOffStyle);
        grid->addWidget(heading, row, column, 1, column == 3 ? 2 : 1);
    }
    for (std::size_t output = 0; output < outputs_.size(); ++output) {
        ++row;
        const QString name = OutputName(output);
        OutputRow& shown = outputs_[output];
        shown.direction = Named(new QLabel(box), QStringLiteral("Direction") + name);
        shown.running = Named(new QLabel(box), QStringLiteral("Running") + name);
        ReserveWidth(shown.direction, {QStringLiteral("forward"), QStringLiteral("backward")});
        ReserveWidth(shown.running, {QStringLiteral("running"), QStringLiteral("off")}, true);
        shown.power = new QProgressBar(box);
        shown.power->setObjectName(QStringLiteral("Power") + name);
        shown.power->setRange(0, SimulatedBrick::kMaxPower);
        // The level stands beside the bar, where no fill can cover it.
        shown.power->setTextVisible(false);
        shown.power->setMaximumWidth(56);
        shown.power->setFixedHeight(shown.direction->sizeHint().height());
        shown.level = Named(new QLabel(box), QStringLiteral("PowerLevel") + name);
        ReserveWidth(shown.level, {QStringLiteral("7")});
        auto* label = new QLabel(name, box);
        label->setStyleSheet(QStringLiteral("font-weight: bold;"));
        grid->addWidget(label, row, 0);
        grid->addWidget(shown.direction, row, 1);
        grid->addWidget(shown.running, row, 2);
        grid->addWidget(shown.power, row, 3);
        grid->addWidget(shown.level, row, 4);
    }
    ++row;
    lastButton_ = Named(new QLabel(box), QStringLiteral("LastButton"));
    lastButton_->setMargin(2);
    ReserveWidth(lastButton_, {QStringLiteral("none"), QStringLiteral("0")});
    grid->addWidget(new QLabel(QStringLiteral("Last button"), box), row, 0);
    grid->addWidget(lastButton_, row, 1, 1, 4, Qt::AlignLeft);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);

    ShowLink();
    ShowOutputs();
    lastButton_->setText(QStringLiteral("none"));
    brick_.AddObserver(*this);
}

SimulatedBrickPanel::~SimulatedBrickPanel()
{
    brick_.RemoveObserver(*this);
}

void SimulatedBrickPanel::BrickChanged(BrickChange change)
{
    switch (change) {
    case BrickChange::ComPort:
    case BrickChange::Link:
        ShowLink();
        break;
    case BrickChange::Outputs:
        ShowOutputs();
        break;
    case BrickChange::Button:
        ShowButton();
        break;
    }
}

void SimulatedBrickPanel::ShowLink()
{
    const auto port = brick_.linkPort();
    link_->setText(port ? QStringLiteral("open on port %1").arg(*port) : QStringLiteral("closed"));
    link_->setStyleSheet(port ? kRunningStyle : kOffStyle);
    comPort_->setText(QString::number(brick_.comPortNo()));
}

void SimulatedBrickPanel::ShowOutputs()
{
    for (std::size_t output = 0; output < outputs_.size(); ++output) {
        const SimulatedBrick::Output& state = brick_.output(output);
        OutputRow& shown = outputs_[output];
        shown.direction->setText(state.direction == SimulatedBrick::Turning::Forward ? QStringLiteral("forward") : QStringLiteral("backward"));
        shown.running->setText(state.on ? QStringLiteral("running") : QStringLiteral("off"));
        shown.running->setStyleSheet(state.on ? kRunningStyle : kOffStyle);
        shown.power->setValue(state.power);
        shown.level->setText(QString::number(state.power));
    }
}

void SimulatedBrickPanel::ShowButton()
{
    lastButton_->setText(QString::number(brick_.lastButton()));
    lastButton_->setStyleSheet(kFlashStyle);
    buttonFlash_->start();
}

}  // namespace dorvane
