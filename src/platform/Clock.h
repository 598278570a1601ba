#pragma once
// Time as the operating system keeps it. The core never reads a clock or
// sleeps by itself: it asks the one it was given, so that a test can hand it
// a scripted clock and let seconds of protocol time pass at once. The date
// and time of day, for records people read, come from a wall clock of their
// own: the system's time may be set at any moment, so nothing is timed by it.

#include <chrono>
#include <cstdint>

namespace torvane {

class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    // A monotonic reading; only differences between readings mean anything.
    virtual TimePoint now() const = 0;
    // Lets `duration` pass; 0 or less returns at once.
    virtual void sleep(std::chrono::nanoseconds duration) = 0;
};

class WallClock {
public:
    virtual ~WallClock() = default;
    // Seconds since 1970, UTC.
    virtual std::int64_t secondsSinceEpoch() const = 0;
};

}  // namespace torvane
