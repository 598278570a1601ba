#pragma once
// How an update run ended, and whether that is a success.

namespace torvane {

// How the last run ended, for callers that need more than the words on the
// screen (the CLI's exit code). The run's steps return it with their verdict;
// the one run function (ui/UpdateRun) keeps it in the context.
enum class Outcome {
    None,
    Programmed,
    RepeatDone,        // sequence mode: the slot was done already, its repeat action ran
    PortUnusable,
    NotFound,
    Aborted,
    NotAcknowledged,   // no reply within the wait
    Refused,           // refused five times (checksum)
    Incompatible,      // boot loader version not supported
    UnknownDevice,
    NoImage,           // no image for the chip, or too big for it
    NotSuitable,
    NoisyLine,         // written, but through too much damage to trust it
};

// The run stored its image (or, in sequence mode, the slot had it already).
constexpr bool Succeeded(Outcome o) { return o == Outcome::Programmed || o == Outcome::RepeatDone; }

}  // namespace torvane
