#pragma once

#include <vector>

#include "board/BoardBrick.h"
#include "board/BoardStatus.h"
#include "core/BrickObserver.h"

namespace dorvane {

// A front end's view of one board brick's status: it adds what only the
// front end knows (its search runs) and tells its observers of each change
// once the status holds it.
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

    explicit BoardWatch(const BoardBrick& brick);
    ~BoardWatch();
    BoardWatch(const BoardWatch&) = delete;
    BoardWatch& operator=(const BoardWatch&) = delete;

    const BoardStatus& status() const { return brick_.status(); }
    BoardStatus::Link link() const { return brick_.status().link(searching_); }
    // The port the program asks the board to be found on.
    std::int32_t comPort() const { return brick_.comPortNo(); }
    // The front end's search for the board runs, or has ended.
    void SetSearching(bool searching);

    // An observer must be removed before it is destroyed.
    void AddObserver(Observer& observer) const { observers_.push_back(&observer); }
    void RemoveObserver(Observer& observer) const { std::erase(observers_, &observer); }

private:
    void BrickChanged(BrickChange change) override;
    void Notify(Change change) const;

    const BoardBrick& brick_;
    bool searching_ = false;
    mutable std::vector<Observer*> observers_;
};

}  // namespace dorvane
