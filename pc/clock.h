// Virtual time and the queue of timed events.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "pc/types.h"

namespace pc {

class Clock {
  public:
    using EventId = std::pair<Time, std::uint64_t>;
    using Action = std::function<void()>;
    struct Event {
        Action action;
        bool looks_only = false;  // changes nothing a program can read (see observe)
    };

    Time now() const { return now_; }
    // Kept up to date by every change of the queue: it is read on every platform access.
    Time next_event_time() const { return next_; }
    // The earliest event that may change what a program reads: where a program's wait ends.
    Time next_change_time() const { return next_change_; }

    // Runs at `at` (or at once, on the next advance, when `at` lies in the past).
    EventId schedule(Time at, Action action);
    EventId schedule_in(Time delay, Action action) {
        return schedule(now_ + delay, std::move(action));
    }
    // Runs at `at` an action that only looks at the machine, such as the host's snapshot:
    // it changes nothing a program can read, so a program's wait goes on through it and
    // what the program sees never depends on it.
    EventId observe(Time at, Action action);
    // Cancelling an event that already ran or was cancelled does nothing.
    void cancel(EventId id) {
        if (events_.erase(id)) note_first();
    }
    bool pending(EventId id) const { return events_.count(id) != 0; }

    // Takes the earliest event due at or before `limit`, moving the clock to its time.
    // Returns false when none is due; the caller runs the action.
    bool take_due(Time limit, Event& event);
    // Moves the clock forward (never back).
    void advance_to(Time t) {
        if (t > now_) now_ = t;
    }

  private:
    EventId add(Time at, Event event);
    void note_first();

    Time now_ = 0;
    Time next_ = kNever;
    Time next_change_ = kNever;
    std::uint64_t next_seq_ = 0;
    std::map<EventId, Event> events_;
};

}  // namespace pc
