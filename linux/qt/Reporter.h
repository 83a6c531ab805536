#pragma once

class QString;

namespace dorvane {

// The program's message boxes. Each call returns once the user has closed the box.
class Reporter {
public:
    virtual ~Reporter() = default;

    // A brick error: its text, an error icon, one OK button.
    virtual void ShowError(const QString& text) = 0;
    // "Cannot find the joystick.": no icon, one OK button.
    virtual void ShowJoystickMissing() = 0;
};

// Modal boxes captioned with the application's title, centred on the screen.
class MessageBoxReporter final : public Reporter {
public:
    void ShowError(const QString& text) override;
    void ShowJoystickMissing() override;
};

}  // namespace dorvane
