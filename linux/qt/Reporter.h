#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include "core/HandlerBoundary.h"

namespace dorvane {

// The program's message boxes. Each call returns once the user has closed the box.
class Reporter {
public:
    virtual ~Reporter() = default;

    // A brick error: its text, an error icon, one OK button.
    virtual void ShowError(const QString& text) = 0;
    // "Cannot find the joystick.": no icon, one OK button.
    virtual void ShowJoystickMissing() = 0;
    // A close that could not stop a lost link's outputs: its text, what the user
    // can do, and "Keep Open" (the default, also Escape's) or "Close Anyway".
    virtual CloseChoice AskCloseAnyway(const QString& text) = 0;
};

// Modal boxes captioned with the application's title, standing over the
// window given, where the user looks; with none, centred on the screen.
class MessageBoxReporter final : public Reporter {
    Q_DECLARE_TR_FUNCTIONS(dorvane::MessageBoxReporter)

public:
    explicit MessageBoxReporter(QWidget* over = nullptr) : over_(over) {}
    void StandOver(QWidget* window) { over_ = window; }

    void ShowError(const QString& text) override;
    void ShowJoystickMissing() override;
    CloseChoice AskCloseAnyway(const QString& text) override;

private:
    QWidget* Parent() const { return over_ ? over_->window() : nullptr; }

    QPointer<QWidget> over_;
};

}  // namespace dorvane
