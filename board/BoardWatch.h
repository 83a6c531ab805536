#pragma once

#include <vector>

#include "board/BoardBrick.h"
#include "board/BoardStatus.h"
#include "core/BrickObserver.h"

namespace dorvane {

// The board status of one board brick, kept up to date as the brick changes,
// for the front ends to watch in its place: each hears of a change once the
// status holds it.
class BoardWatch : private BrickObserver {
public:
    enum class Change {
        Status,
        Button,  // a button command reached the board, even one that repeats the last
    };
    class Observer {
    public:
        virtual void StatusChanged(Change change) = 0;

    protected:
        ~Observer() = default;
    };

    BoardWatch(const BoardBrick& brick, BoardStatus::Clock clock);
    ~BoardWatch();
    BoardWatch(const BoardWatch&) = delete;
    BoardWatch& operator=(const BoardWatch&) = delete;

    const BoardStatus& status() const { return status_; }
    // The front end's search for the board runs, or has ended.
    void SetSearching(bool searching);

    // An observer must be removed before it is destroyed.
    void AddObserver(Observer& observer) const { observers_.push_back(&observer); }
    void RemoveObserver(Observer& observer) const { std::erase(observers_, &observer); }

private:
    void BrickChanged(BrickChange change) override;
    void Follow();
    void Notify(Change change) const;

    const BoardBrick& brick_;
    BoardStatus status_;
    // What the status was last told of the brick.
    bool open_ = false;
    bool lost_ = false;
    int restarts_ = 0;
    bool held_ = false;
    std::optional<BoardStatus::Time> trippedAt_;
    std::array<OutputState, kOutputCount> outputs_{};
    mutable std::vector<Observer*> observers_;
};

}  // namespace dorvane
