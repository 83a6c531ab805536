#include "ui/qt/Reporter.h"

#include <QGuiApplication>
#include <QMessageBox>

#include "drive/JoystickPoller.h"

namespace dorvane {

namespace {

void ShowBox(QMessageBox::Icon icon, const QString& text)
{
    // With no parent the box is application modal and centred on the screen. The
    // display name falls back to the executable's name, as nothing sets it.
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok);
    box.exec();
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
