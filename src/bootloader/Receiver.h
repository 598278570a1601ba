#pragma once
// The reply receiver: reads what the device sent, decodes it, and turns it
// into the outcome of one wait. Waits are the only way an update run lets time
// pass; each step hands control to the context's event pump so that window
// messages (the Stop buttons) are processed in between.

#include <chrono>
#include <cstdint>
#include <optional>

#include "bootloader/RunContext.h"

namespace torvane {

// One wait step: the pump waits up to this long, then processes messages.
inline constexpr std::chrono::milliseconds Step{5};

// WaitForReply: acknowledged, refused, the user asked to stop, or nothing came.
enum WaitOutcome : std::int16_t { WaitAborted = -2, WaitRefused = -1, WaitNothing = 0, WaitAcknowledged = 1 };

// One non-blocking read of CurrentPort into ReceiveBuffer; every byte read is
// decoded, an identity's bytes into `into` (the run's identity unless told
// otherwise). Returns the number of bytes read, 0 when the port is closed or
// the read failed (the receiver state is then unchanged).
std::uint16_t PollReceiver(RunContext& ctx, DeviceIdentity& into);
inline std::uint16_t PollReceiver(RunContext& ctx) { return PollReceiver(ctx, ctx.identity); }

// Waits for the device's answer: 1 acknowledgement, -1 refusal, -2 the user
// asked to stop, 0 nothing within `timeout`. Flags are tested after each step
// in that order (abort, ack, refusal) and the one reported is cleared. Never
// returns 0 before `timeout` has passed; below one step it returns 0 at once
// without reading.
[[nodiscard]] WaitOutcome WaitForReply(RunContext& ctx, std::chrono::milliseconds timeout);

// What one wait for a frame's answer heard: its outcome as WaitForReply
// reports it, how many answer bytes ('K' or 'N') and other bytes the reads
// of the wait held, and whether any of them came before `earliest`, the
// moment no real line can bring the answer sooner. A frame has exactly one
// answer, and it cannot come before the frame has arrived: anything else is
// a sign that some answer on the line belongs to another frame, or (early
// answers on a port that shows no wire) that the port is faster than its
// line.
struct FrameAnswer {
    WaitOutcome outcome = WaitNothing;
    int answers = 0;
    int others = 0;
    bool early = false;
    bool lone() const { return answers == 1 && others == 0; }
};
// What the reads decode as an identity goes to `into`: a transfer's answers
// decode into a scratch copy, so nothing said mid-transfer changes what the
// device told us about itself.
[[nodiscard]] FrameAnswer AwaitFrameAnswer(RunContext& ctx, std::chrono::milliseconds timeout,
                                           Clock::TimePoint earliest, DeviceIdentity& into);
[[nodiscard]] inline FrameAnswer AwaitFrameAnswer(RunContext& ctx, std::chrono::milliseconds timeout,
                                                  Clock::TimePoint earliest) {
    return AwaitFrameAnswer(ctx, timeout, earliest, ctx.identity);
}

// The context's pump. Precondition for every wait: ctx.pump is installed.
EventPump& PumpOf(RunContext& ctx);

// Lets `duration` pass in 5 ms steps with window messages processed in
// between; 1..5 ms is one step, 0 or less none.
void PumpWait(RunContext& ctx, std::chrono::milliseconds duration);

// After a refusal the device may still be answering the rest of a frame the
// line damaged: it takes stray bytes of it for commands of their own (a 204,
// a wake-up code) and answers them. Those answers belong to no frame of ours.
// SettleLine reads and drops whatever arrives, undecoded, until the line has
// been quiet for `quiet`, and gives up waiting for quiet after `limit`. It
// counts the answer bytes among what it dropped; nothing when the user asked
// to stop meanwhile (the abort flag is then cleared).
struct DroppedAnswers {
    int acks = 0;
    int refusals = 0;
    int total() const { return acks + refusals; }
};
inline constexpr std::chrono::milliseconds LineSettleQuiet{100};
inline constexpr std::chrono::milliseconds LineSettleLimit{1000};
[[nodiscard]] std::optional<DroppedAnswers> SettleLine(RunContext& ctx, std::chrono::milliseconds quiet = LineSettleQuiet,
                                                       std::chrono::milliseconds limit = LineSettleLimit);

// Reads and drops what is waiting now, without waiting for more. Returns the
// number of bytes dropped; `answers` counts the answer bytes among them.
int DropInput(RunContext& ctx, DroppedAnswers& answers);

// A Stop ended the wait for the device's answer on CurrentPort: the answer
// may still come until `answerDueBy`. A later time than one already noted
// for the same port wins.
void NoteStoppedExchange(RunContext& ctx, Clock::TimePoint answerDueBy);

// How SettleStoppedExchange lets time pass: in the run's own steps, window
// messages processed (a search about to reopen its port), or on the port
// alone (a window closing, another port chosen, a program ending).
enum class SettleWait { RunSteps, PortOnly };

// Before the port of a stopped exchange is released: reads and drops what
// arrives until the answer has come and the line has then been quiet for
// LineSettleQuiet, or the answer's wait has run out, or the device went
// away. A Stop pressed meanwhile does not cut it short (the wait is bounded
// by the answer's own). Returns at once when no exchange was stopped, and
// forgets the stopped exchange either way.
void SettleStoppedExchange(RunContext& ctx, SettleWait how);

// Sets chipCode, biosVersion, hardwareCode and preparationCode to 0;
// identitySeen and the record are left alone.
void ClearIdentity(RunContext& ctx);

// Forgets the device record before a search: record state idle, recordText
// empty, protected range start and length 0.
void ResetRecord(RunContext& ctx);

}  // namespace torvane
