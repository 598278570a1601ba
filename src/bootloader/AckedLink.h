#pragma once
// Acknowledged transmission of a transfer's frames, every answer paired with
// its own frame.
//
// A frame is answered by one byte, 'K' (written) or 'N' (refused), and with
// no sequence numbers only the order of the answers ties them to the frames.
// One answer too many (a byte of line noise, the device answering a fragment
// of a frame the line broke, the late answer to an earlier command) would
// shift every later pairing by one, and the next refusal would be charged to
// a frame that was written while the refused one was never sent again. So:
//  - what waits on the line before a frame is written is dropped, and is an
//    answer nobody asked for;
//  - a frame's answer is one answer byte alone, read once the frame can have
//    reached the device;
//  - anything else (a refusal, silence, a stray, early or second answer) is
//    an anomaly: the line is let settle, and the frames whose answers it puts
//    in doubt are sent again with the current one. Writing a row twice does
//    no harm; losing one does;
//  - after silence, or a command before the transfer that went unanswered,
//    the missing answer may still be on its way: the next acknowledgement is
//    trusted only once the line has stayed quiet about as long again;
//  - an answer that comes alone but later than this line's answers have
//    been coming may be a stray that fell into the wait of a frame the
//    device never got: the frame is sent again, as after silence. The first
//    answer of a transfer is judged too, against the margin alone;
//  - an answer sooner than any real line can bring it is doubted the same
//    way, unless the port keeps answering that soon: then it has no wire
//    (a virtual port pair, a USB device whose baud rate is nominal) and its
//    answers are timed from the moment a frame is written;
//  - before the final block, the frames whose answers came latest are sent
//    once more: a stray that came within the doubt's bound but later than
//    the line's answers usually do is caught there;
//  - the anomalies are counted: a line that damaged this much cannot be
//    trusted with a result that 8-bit checksums vouch for. An answer that
//    only came early is no damage and is not counted.
// On a clean line the bytes are exactly those of one write per frame.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bootloader/Frames.h"
#include "bootloader/RunContext.h"

namespace torvane {

// How many times a frame that got no answer is sent again. Silence means the
// frame or its answer was lost.
inline constexpr int SilentFrameResends = 1;

// A transfer that has met silence this often gives up at the next: a module
// that answers later than the wait, or a line that loses that much, would
// otherwise keep a run going for many minutes.
inline constexpr int MaxSilencesPerTransfer = 8;

// At most this many frames before the current one are sent again after an
// anomaly: one after a refusal or a stray answer, plus one for each surplus
// answer the anomaly brought. Surplus answers arriving while the line
// settles mean as many answers were still on their way, each of which may
// have been taken for a later frame's, so the doubt reaches that far back.
inline constexpr int MaxFramesInDoubt = 16;

// After an acknowledgement that may be a late answer, the line must stay
// quiet as long as that answer is late already, plus this margin.
inline constexpr std::chrono::milliseconds LateAnswerMargin{250};

// An answer is doubted when it comes later than the AnswerSpreadPercent-th
// percentile of the last AnswerLatencyHistory answers plus AnswerDoubtMargin
// (counted from the moment the frame can have reached the device); with no
// answers yet, later than the margin. The history learns a device's slow rows
// (a page erase every few rows) from their first doubt on, so a steady device
// is doubted about once for them; the margin covers the jitter of the serial
// driver and of the scheduler. A doubt costs a resend and the wait for a
// late answer (LateAnswerMargin and more), so the bound follows the line's
// own spread rather than being wider than it must. The margin is one wait
// step: a pump that cannot wake on input sees an answer up to a step late.
inline constexpr int AnswerLatencyHistory = 32;
inline constexpr int AnswerSpreadPercent = 90;
inline constexpr std::chrono::milliseconds AnswerDoubtMargin{5};

// A port whose answers come sooner than its wire allows this many times in
// a row has no wire: its answers are no longer early.
inline constexpr int FastPortEvidence = 3;

// The second look before the final block: one frame in SecondLookShare is
// sent again (a clean update takes about 1 % longer on a wire), those whose
// answers came latest, and only those whose answers came more than
// SecondLookMargin later than the transfer's usual (its median). On a clean,
// quiet line no answer stands out and nothing is sent again.
inline constexpr int SecondLookShare = 100;
inline constexpr int SecondLookMaxFrames = 16;
inline constexpr std::chrono::microseconds SecondLookMargin{1000};

// A transfer that meets more anomalies than this ends with NoisyLineText
// instead of going on: with that much damage on the line, a frame damaged in
// a way its 8-bit sum cannot see becomes likely enough that a success could
// not be trusted. Chosen from the soak's measurements (see the README).
inline constexpr int NoisyLineAnomalies = 8;

class AckedLink {
public:
    // Takes over an answer the context still owes (an unanswered 204).
    explicit AckedLink(RunContext& ctx);

    // Sends the frame with its checksum appended until the device
    // acknowledges it, with frames in doubt sent again first. SendOk
    // acknowledged; SendNoResponse silence after the resend, too much
    // silence in the transfer, or a write the port refused; SendUserAbort
    // stop requested; SendRefused refused five times; SendLineTooNoisy too
    // many anomalies. A refusal is reported to the view as resend n (from 0).
    [[nodiscard]] SendResult send(std::span<const std::uint8_t> frame);

    // Sends again, once, up to `frames` of the frames acknowledged so far
    // whose answers came latest, where they came later than the transfer's
    // answers usually do. Results as send().
    [[nodiscard]] SendResult secondLook(int frames);

    // After the last frame: listens until the line is quiet, and sends again
    // the frames that answers arriving now put in doubt. Results as send();
    // SendNoResponse also when the device went away meanwhile.
    [[nodiscard]] SendResult finish();

private:
    struct Pending {
        std::vector<std::uint8_t> bytes;  // checksum included
        int refusals = 0;
        int silences = 0;
        bool sentBefore = false;
        bool answerDoubted = false;
    };
    // An answer that may still come, and for what.
    struct Owed {
        Clock::TimePoint since;
        std::vector<std::uint8_t> frame;  // empty: for a command, not a frame
    };

    SendResult sendQueued();
    // Counts the anomaly, lets the line settle and queues again the last
    // `doubt` acknowledged frames, and one more for each answer that came
    // while the line settled.
    // `counted` false: an early answer, which casts doubt but is no damage.
    SendResult anomaly(int doubt, bool counted = true);
    SendResult acknowledged(Pending frame);
    void requeue(int frames);
    std::chrono::milliseconds lateness() const;
    // True when an answer `latency` after its frame could arrive is too late
    // to be taken on trust; notes the latency either way.
    bool doubtAnswer(std::chrono::microseconds latency);
    // Notes a frame acknowledged `latency` after it could be, for the second look.
    void noteAnswered(const std::vector<std::uint8_t>& frame, std::chrono::microseconds latency);
    // True once the transfer has met more anomalies than a trusted line would.
    bool countAnomaly();

    RunContext& ctx_;
    std::deque<Pending> queue_;
    std::deque<std::vector<std::uint8_t>> recent_;  // last acknowledged, oldest first
    std::optional<Owed> owed_;
    std::deque<std::chrono::microseconds> latencies_;  // of the last answers, oldest first
    std::vector<std::chrono::microseconds> allLatencies_;  // of every acknowledged frame
    // The frames acknowledged latest so far, latest first, at most SecondLookMaxFrames.
    std::vector<std::pair<std::chrono::microseconds, std::vector<std::uint8_t>>> latest_;
    int earlyRun_ = 0;       // answers in a row that came sooner than a wire allows
    bool wireless_ = false;  // the port has shown it has no wire
    int silences_ = 0;
    int anomalies_ = 0;
};

}  // namespace torvane
