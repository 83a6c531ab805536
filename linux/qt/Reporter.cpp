#include "linux/qt/Reporter.h"

#include <QGuiApplication>
#include <QMessageBox>

#include "core/PollTick.h"

namespace dorvane {

namespace {

void ShowBox(QMessageBox::Icon icon, const QString& text)
{
    // With no parent the box is application modal and centred on the screen. The
    // display name falls back to the executable's name, as nothing sets it.
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok);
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
