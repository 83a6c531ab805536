#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include "core/DriveState.h"
#include "tests/support/RecordingBrick.h"
#include "linux/qt/JoystickForm.h"
#include "linux/qt/Reporter.h"

namespace dorvane::testing {

// The brick's calls since the last look, for QCOMPARE.
inline QStringList Calls(RecordingBrick& brick)
{
    QStringList calls;
    for (const std::string& call : brick.TakeCalls())
        calls << QString::fromStdString(call);
    return calls;
}

// Writes each box into the brick's log, so tests see it in order with the calls.
// `whileOpen` runs while a box is "on screen"; `mostOpen` catches nested boxes.
class RecordingReporter : public Reporter {
public:
    explicit RecordingReporter(std::vector<std::string>& log) : log_(log) {}

    std::function<void()> whileOpen;
    int mostOpen = 0;
    CloseChoice closeChoice = CloseChoice::KeepOpen;

    void ShowError(const QString& text) override { Open("Report: " + text.toStdString()); }
    void ShowJoystickMissing() override { Open(std::string("Message: ") + kJoystickMissingText); }
    CloseChoice AskCloseAnyway(const QString& text) override
    {
        Open("Ask: " + text.toStdString());
        return closeChoice;
    }

private:
    void Open(std::string entry)
    {
        log_.push_back(std::move(entry));
        mostOpen = std::max(mostOpen, ++open_);
        if (whileOpen)
            whileOpen();
        --open_;
    }

    std::vector<std::string>& log_;
    int open_ = 0;
};

// The real window over a recording brick, with the reader the test chooses.
class FormFixture {
public:
    explicit FormFixture(JoystickReader& reader) : form(state, brick, reader, reporter) {}

    DriveState state;
    RecordingBrick brick;
    RecordingReporter reporter{brick.calls};
    TJoystickForm form;

    template <typename Widget = QWidget>
    Widget* Find(const char* name)
    {
        return form.findChild<Widget*>(QString::fromLatin1(name));
    }
    QTimer* JoyTimer() { return Find<QTimer>("JoyTimer"); }

    // Shown and active with the stick at rest and both sides already stopped, so
    // ticks that fall between a test's steps send nothing. The start-up calls are
    // dropped from the log.
    bool ShowAtRest()
    {
        state.LastLeftDirection = kStopped;
        state.LastRightDirection = kStopped;
        form.show();
        form.activateWindow();
        brick.calls.clear();
        return QTest::qWaitForWindowActive(&form);
    }

    // Runs the event loop until the poll timer has fired `count` more times, or has
    // stopped. The window's own handler runs first, as it was connected first.
    bool WaitForTicks(int count = 1)
    {
        int ticks = 0;
        const auto connection = QObject::connect(JoyTimer(), &QTimer::timeout, [&ticks] { ++ticks; });
        while (ticks < count && JoyTimer()->isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::disconnect(connection);
        return ticks == count;
    }
};

}  // namespace dorvane::testing
