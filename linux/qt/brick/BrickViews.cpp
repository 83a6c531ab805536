#include "linux/qt/brick/BrickViews.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "linux/qt/brick/BoardPanel.h"
#include "linux/qt/brick/SimulatedBrickPanel.h"
#include "linux/qt/brick/SimulationView.h"

namespace dorvane {

namespace {

QWidget* Bare(QWidget* parent)
{
    auto* content = new QWidget(parent);
    content->setObjectName(QStringLiteral("BrickView"));
    return content;
}

}  // namespace

BrickViewMaker BrickViewOf(const SimulatedBrick& brick)
{
    return [&brick](QWidget* stickPart, QWidget* parent) {
        QWidget* content = Bare(parent);
        auto* side = new QVBoxLayout;
        side->addWidget(new SimulatedBrickPanel(brick, content));
        side->addWidget(stickPart, 1);
        auto* layout = new QHBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SimulationView(brick, content), 1);
        layout->addLayout(side);
        return content;
    };
}

BrickViewMaker BrickViewOf(const BoardBrick& brick)
{
    return [&brick](QWidget* stickPart, QWidget* parent) {
        return new BoardPanel(brick, stickPart, parent);
    };
}

}  // namespace dorvane
