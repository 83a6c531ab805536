#include "linux/qt/Reporter.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include "core/HandlerBoundary.h"
#include "core/PollTick.h"
#include "core/WindowTable.h"

namespace dorvane {

namespace {

// Application modal either way; a parent only places the box over itself.
void ShowBox(QMessageBox& box)
{
    // A short text would make a box too narrow for its title beside the window
    // manager's buttons.
    QFont bold = box.font();
    bold.setBold(true);
    constexpr int kTitleBarButtons = 140;
    const int titleWidth = QFontMetrics(bold).horizontalAdvance(box.windowTitle());
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(titleWidth + kTitleBarButtons, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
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

void ShowOkBox(QMessageBox::Icon icon, const QString& text, QWidget* parent)
{
    QMessageBox box(icon, QString::fromUtf8(kFormCaption), text, QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    ShowBox(box);
}

}  // namespace

void MessageBoxReporter::ShowError(const QString& text)
{
    ShowOkBox(QMessageBox::Critical, text, Parent());
}

void MessageBoxReporter::ShowJoystickMissing()
{
    ShowOkBox(QMessageBox::NoIcon, QString::fromLatin1(kJoystickMissingText), Parent());
}

CloseChoice MessageBoxReporter::AskCloseAnyway(const QString& text)
{
    // The vehicle may still be moving: a warning, though the box asks.
    const QString question =
        tr("Keep the program open to stop the vehicle as soon as the board answers again, or close it anyway.");
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kFormCaption), QStringLiteral("%1\n\n%2").arg(text, question),
                    QMessageBox::NoButton, Parent());
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* keepOpen = box.addButton(tr("Keep Open"), QMessageBox::AcceptRole);
    QPushButton* closeAnyway = box.addButton(tr("Close Anyway"), QMessageBox::DestructiveRole);
    box.setDefaultButton(keepOpen);
    box.setEscapeButton(keepOpen);
    ShowBox(box);
    return box.clickedButton() == closeAnyway ? CloseChoice::CloseAnyway : CloseChoice::KeepOpen;
}

}  // namespace dorvane
