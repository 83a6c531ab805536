#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include "core/HandlerBoundary.h"

class QMessageBox;

namespace dorvane {

// The program's message boxes. Each call returns once the user has closed the box.
class Reporter {
public:
    virtual ~Reporter() = default;

    // A brick error: its text, an error icon, one OK button.
    virtual void ShowError(const QString& text) = 0;
    // What the link's care found to tell, as ShowError; while it is up the box
    // says what `now` says of it, and closes by itself once that is nothing.
    virtual void ShowCareReport(const QString& text, const std::function<std::optional<std::string>()>& /*now*/)
    {
        ShowError(text);
    }
    // "Cannot find the joystick.": no icon, one OK button.
    virtual void ShowJoystickMissing() = 0;
    // A close that could not stop a lost link's outputs: its text, what the user
    // can do, and "Keep Open" (the default, also Escape's) or "Close Anyway".
    virtual CloseChoice AskCloseAnyway(const QString& text) = 0;
};

// Modal boxes captioned with the application's title, standing over the
// window given, where the user looks, but clear of the window that holds the
// status lines, so that both can be read; with none, centred on the screen.
class MessageBoxReporter final : public Reporter {
    Q_DECLARE_TR_FUNCTIONS(dorvane::MessageBoxReporter)

public:
    explicit MessageBoxReporter(QWidget* over = nullptr) : over_(over) {}
    void StandOver(QWidget* window) { over_ = window; }
    // The window whose status lines no box covers, where the platform lets a box be placed.
    void KeepClearOf(QWidget* window) { clearOf_ = window; }

    void ShowError(const QString& text) override;
    void ShowCareReport(const QString& text, const std::function<std::optional<std::string>()>& now) override;
    void ShowJoystickMissing() override;
    CloseChoice AskCloseAnyway(const QString& text) override;

private:
    QWidget* Parent() const { return over_ ? over_->window() : nullptr; }
    void ShowBox(QMessageBox& box) const;

    QPointer<QWidget> over_;
    QPointer<QWidget> clearOf_;
};

}  // namespace dorvane
