#include "linux/StartApplication.h"

#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QRegularExpression>
#include <QStringList>

#include "linux/ExitCodes.h"

namespace dorvane {

namespace {

// Qt's messages while the application object starts.
QStringList held;
QString reason;

// The Debian package that brings a window system's Qt plugin, where Qt names
// one it could not find: `Could not find the Qt platform plugin "wayland" in ""`.
QString PackageOfMissingPlugin(const QString& complaint)
{
    static const QRegularExpression missing(QStringLiteral("Could not find the Qt platform plugin \"([^\"]+)\""));
    const QString plugin = missing.match(complaint).captured(1);
    if (plugin.startsWith(QLatin1String("wayland")))
        return QStringLiteral("qt6-wayland");
    if (plugin == QLatin1String("xcb") || plugin == QLatin1String("offscreen") || plugin == QLatin1String("minimal"))
        return QStringLiteral("qt6-qpa-plugins");
    return {};
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        // The first of the platform's complaints names the cause.
        if (reason.isEmpty() && QLatin1String(context.category).startsWith(QLatin1String("qt.qpa")))
            reason = message.trimmed();
        held.append(qFormatLogMessage(type, context, message));
        return;
    }
    QString line = QStringLiteral("%1: cannot open a window: %2")
                       .arg(QCoreApplication::applicationName(),
                            reason.isEmpty() ? QStringLiteral("no Qt platform plugin could start") : reason);
    if (const QString package = PackageOfMissingPlugin(reason); !package.isEmpty())
        line += QStringLiteral(" (install the package %1)").arg(package);
    else if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        line += QStringLiteral(" (DISPLAY is not set)");
    std::fprintf(stderr, "%s\n", qPrintable(line));
    // Nothing half-built is torn down: the application object is still starting.
    std::_Exit(kExitStartUpFailed);
}

}  // namespace

std::unique_ptr<QApplication> StartApplication(int& argc, char* argv[])
{
    const QtMessageHandler previous = qInstallMessageHandler(&HoldMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    // Started, the messages held meanwhile go to stderr as Qt would have sent them.
    for (const QString& message : held)
        std::fprintf(stderr, "%s\n", qPrintable(message));
    held.clear();
    return application;
}

}  // namespace dorvane
