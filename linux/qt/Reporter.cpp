#include "linux/qt/Reporter.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSpacerItem>

#include "core/PollTick.h"
#include "core/WindowTable.h"

namespace dorvane {

namespace {

void ShowBox(QMessageBox::Icon icon, const QString& text)
{
    // With no parent the box is application modal and centred on the screen.
    const QString title = QString::fromUtf8(kFormCaption);
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    // A short text would make a box too narrow for its title beside the window
    // manager's buttons.
    QFont bold = box.font();
    bold.setBold(true);
    constexpr int kTitleBarButtons = 140;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(QFontMetrics(bold).horizontalAdvance(title) + kTitleBarButtons, 0,
                                      QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    // A box during a long search asks for a click, not for patience.
    const bool busy = QGuiApplication::overrideCursor() != nullptr;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (busy)
        QGuiApplication::restoreOverrideCursor();
}

}  // namespace

void MessageBoxReporter::ShowError(const QString& text)
{
    ShowBox(QMessageBox::Critical, text);
}

void MessageBoxReporter::ShowJoystickMissing()
{
    ShowBox(QMessageBox::NoIcon, QString::fromLatin1(kJoystickMissingText));
}

}  // namespace dorvane
