#pragma once

#include <QObject>

namespace dorvane {

// The brick's search as the Brick window sees it: whether one runs, and a
// request to run it once more. Whoever runs the search says so here; a
// request while one runs is dropped, so a search never starts inside another.
class BrickSearch : public QObject {
    Q_OBJECT

public:
    explicit BrickSearch(QObject* parent = nullptr) : QObject(parent) {}

    bool running() const { return running_; }
    void SetRunning(bool running);
    // Asks for the search to run again, unless one runs.
    void Request();

signals:
    void runningChanged(bool running);
    void requested();

private:
    bool running_ = false;
};

}  // namespace dorvane
