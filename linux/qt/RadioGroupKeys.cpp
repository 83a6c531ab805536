#include "linux/qt/RadioGroupKeys.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QKeyEvent>

namespace dorvane {

namespace {

// Right and Down step forwards, Left and Up backwards; other keys are not ours.
int Step(const QKeyEvent& event)
{
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return 0;
    switch (event.key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        return 1;
    case Qt::Key_Left:
    case Qt::Key_Up:
        return -1;
    default:
        return 0;
    }
}

}  // namespace

RadioGroupKeys::RadioGroupKeys(QButtonGroup* group) : QObject(group), group_(group)
{
    for (QAbstractButton* button : group->buttons())
        button->installEventFilter(this);
}

bool RadioGroupKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int step = Step(*static_cast<QKeyEvent*>(event));
    const QList<QAbstractButton*> buttons = group_->buttons();
    const auto from = static_cast<int>(buttons.indexOf(watched));
    if (step == 0 || from < 0)
        return false;
    // Buttons that cannot take the focus are passed over, as by the dialog manager.
    const auto count = static_cast<int>(buttons.size());
    for (int i = 1; i < count; ++i) {
        QAbstractButton* next = buttons[((from + step * i) % count + count) % count];
        if (next->isEnabled() && next->isVisible()) {
            next->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            next->click();
            break;
        }
    }
    return true;
}

}  // namespace dorvane
