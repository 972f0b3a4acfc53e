#include "pc/clock.h"

namespace pc {

Clock::EventId Clock::schedule(Time at, Action action) {
    return add(at, {std::move(action), false});
}

Clock::EventId Clock::observe(Time at, Action action) {
    return add(at, {std::move(action), true});
}

Clock::EventId Clock::add(Time at, Event event) {
    EventId id{at < now_ ? now_ : at, next_seq_++};
    if (id.first < next_) next_ = id.first;
    if (!event.looks_only && id.first < next_change_) next_change_ = id.first;
    events_.emplace(id, std::move(event));
    return id;
}

bool Clock::take_due(Time limit, Event& event) {
    if (events_.empty()) return false;
    auto first = events_.begin();
    if (first->first.first > limit) return false;
    advance_to(first->first.first);
    event = std::move(first->second);
    events_.erase(first);
    note_first();
    return true;
}

// Events that only look are few (the host's snapshots): the search stops at the first
// other one.
void Clock::note_first() {
    next_ = events_.empty() ? kNever : events_.begin()->first.first;
    next_change_ = kNever;
    for (const auto& [id, event] : events_) {
        if (!event.looks_only) {
            next_change_ = id.first;
            break;
        }
    }
}

}  // namespace pc
