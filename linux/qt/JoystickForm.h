#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QWidget>

#include "core/HandlerBoundary.h"
#include "core/JoystickFormLogic.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QRadioButton;
class QTimer;

namespace dorvane {

class LinkCare;
class Reporter;
class TrackBar;

// The program's main window: the output, reversal and speed settings, the poll
// timer and the timer of the link's care. Each widget event is one call into
// JoystickFormLogic, run through the handler boundary, which reports its errors
// here; the program runs on.
class TJoystickForm : public QWidget, private FormHost, private HandlerReport {
    Q_OBJECT

public:
    // The timer is armed at once; its first tick comes once the event loop runs.
    TJoystickForm(DriveState& state, TBrickControl& brick, JoystickReader& reader, Reporter& reporter,
                  QWidget* parent = nullptr);

    // Looks after the brick's link every LinkCare::kCareEvery from now on, apart
    // from the poll tick: also while a box is open and after polling stopped.
    // Null: the brick needs no care.
    void SetLinkCare(LinkCare* care);
    // True from an accepted close until the window is shown again: the program is
    // ending, also while the first search still holds show() before the event loop runs.
    bool closed() const { return closed_; }

public slots:
    // Runs the first showing's search for the brick once more, its errors reported
    // as any handler's; polling goes on as it was.
    void SearchAgain();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateComponents();
    void LoadStoredSettings();
    void SetUpKeyboard();
    void NameForScreenReaders();
    void UseClassicStyle();
    void ConnectHandlers();
    void CareForLink();

    void StartTimer() override;
    void StopTimer() override;
    void ShowJoystickMissing() override;
    void ShowHandlerError(const std::string& text) override;
    void ShowCareReport(const std::string& text, const std::function<std::optional<std::string>()>& now) override;
    CloseChoice AskCloseAnyway(const std::string& text) override;

    std::int16_t Speed() const;

    QTimer* JoyTimer;
    QTimer* LinkCareTimer;
    QGroupBox* GroupBox1;
    QRadioButton* LMotorA;
    QRadioButton* LMotorB;
    QRadioButton* LMotorC;
    QCheckBox* LReversed;
    QGroupBox* GroupBox2;
    QRadioButton* RMotorA;
    QRadioButton* RMotorB;
    QRadioButton* RMotorC;
    QCheckBox* RReversed;
    QGroupBox* GroupBox3;
    TrackBar* SpeedBar;
    QButtonGroup* LMotors;
    QButtonGroup* RMotors;

    JoystickFormLogic logic_;
    Reporter& reporter_;
    LinkCare* care_ = nullptr;
    HandlerBoundary boundary_{*this};
    bool shown_ = false;
    bool closed_ = false;
};

}  // namespace dorvane
