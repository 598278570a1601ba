#include "bootloader/AckedLink.h"

#include <algorithm>

#include "bootloader/Frames.h"
#include "bootloader/Receiver.h"
#include "bootloader/ReplyDecoder.h"

namespace torvane {

AckedLink::AckedLink(RunContext& ctx) : ctx_(ctx) {
    if (ctx.answerOwedSince) owed_ = Owed{*ctx.answerOwedSince, {}};
    ctx.answerOwedSince.reset();
}

SendResult AckedLink::send(std::span<const std::uint8_t> frame) {
    std::vector<std::uint8_t> bytes(frame.begin(), frame.end());
    bytes.push_back(Checksum8(frame));
    queue_.push_back({std::move(bytes)});
    return sendQueued();
}

SendResult AckedLink::finish() {
    for (;;) {
        const auto quiet = owed_ ? lateness() : LineSettleQuiet;
        owed_.reset();
        const auto late = SettleLine(ctx_, quiet, quiet + LineSettleLimit);
        if (!late) return SendUserAbort;
        // A device gone before its last answers were borne out leaves the
        // transfer unconfirmed.
        if (CurrentPortGone(ctx_.port)) return SendNoResponse;
        if (late->total() == 0) return SendOk;
        // Answers after the last frame's: one of the last frames was paired
        // with an answer that was not its own.
        if (countAnomaly()) return SendLineTooNoisy;
        requeue(late->total());
        if (const auto r = sendQueued(); r != SendOk) return r;
    }
}

SendResult AckedLink::sendQueued() {
    ReceiverState& rx = ctx_.receiver;
    while (!queue_.empty()) {
        DroppedAnswers stray;
        if (DropInput(ctx_, stray) > 0) {
            // Came after the last answer was taken: that answer may not have
            // been its frame's.
            if (const auto r = anomaly(1 + stray.total()); r != SendOk) return r;
            continue;
        }

        Pending& frame = queue_.front();
        rx.ack = 0;
        rx.refusal = 0;
        rx.identityCounter = NoIdentityBytesExpected;
        rx.recordState = RecordIdle;
        const auto sentAt = PumpOf(ctx_).now();
        // A frame the port would not take has no answer to wait for: the
        // verdict is the one silence gets, without the wait.
        if (WritePort(ctx_.port, ctx_.port.CurrentPort, frame.bytes) != WriteAccepted) return SendNoResponse;
        ++(frame.sentBefore ? ctx_.tally.resent : ctx_.tally.sent);
        frame.sentBefore = true;
        // The frame and then its one-byte answer must cross the line first:
        // `due` when the line keeps its nominal time, `earliest` the soonest
        // any real line can manage.
        const std::size_t crossing = frame.bytes.size() + 1;
        const auto due = wireless_ ? sentAt : sentAt + LineTime(ctx_.port, crossing);
        const auto earliest = wireless_ ? sentAt : sentAt + ShortestLineTime(ctx_.port, crossing);
        // Nothing the device says in the middle of a transfer changes what
        // it told us about itself: its replies decode into a scratch copy.
        DeviceIdentity answered = ctx_.identity;
        const FrameAnswer heard = AwaitFrameAnswer(ctx_, AckTimeout, earliest, answered);
        const bool refused = heard.outcome == WaitRefused || rx.refusal != 0;
        rx.refusal = 0;

        if (heard.outcome == WaitAborted) return SendUserAbort;
        if (heard.outcome == WaitAcknowledged && heard.lone() && heard.early && ++earlyRun_ < FastPortEvidence) {
            // Sooner than the line allows: most likely an answer that was on
            // its way before this frame, and the frames before it are in doubt
            // as after a stray; but no damage, unless this keeps on.
            if (const auto r = anomaly(1, false); r != SendOk) return r;
            continue;
        }
        if (heard.outcome == WaitAcknowledged && heard.lone()) {
            if (heard.early) {
                wireless_ = true;  // FastPortEvidence early answers in a row
            } else {
                earlyRun_ = 0;
            }
            const auto latency = std::chrono::duration_cast<std::chrono::microseconds>(PumpOf(ctx_).now() - due);
            // A frame whose answer is owed already, or that was doubted once,
            // is left to the settling that follows its acknowledgement.
            if (doubtAnswer(latency) && !owed_ && !frame.answerDoubted) {
                frame.answerDoubted = true;
                owed_ = Owed{sentAt, frame.bytes};
                continue;
            }
            noteAnswered(frame.bytes, latency);
            Pending done = std::move(frame);
            queue_.pop_front();
            if (const auto r = acknowledged(std::move(done)); r != SendOk) return r;
            continue;
        }
        // Frames before this one are in doubt when an answer came that was
        // not this frame's alone; silence casts no doubt on them.
        int doubt = 1 + std::max(heard.answers - 1, 0);
        if (heard.outcome == WaitNothing) {
            if (CurrentPortGone(ctx_.port)) return SendNoResponse;  // every resend would wait in vain
            if (++frame.silences > SilentFrameResends || ++silences_ > MaxSilencesPerTransfer) return SendNoResponse;
            if (!owed_) owed_ = Owed{sentAt, frame.bytes};
            doubt = 0;
        } else if (refused) {
            // An acknowledgement that came with a refusal proves nothing: the
            // 'K' may be the device's answer to a stray byte of this frame.
            ++ctx_.tally.refused;
            ctx_.runView().resending(frame.refusals);
            if (++frame.refusals >= MaxTransmissions) return SendRefused;
        }
        if (const auto r = anomaly(doubt); r != SendOk) return r;
    }
    return SendOk;
}

SendResult AckedLink::acknowledged(Pending frame) {
    recent_.push_back(std::move(frame.bytes));
    if (recent_.size() > static_cast<std::size_t>(MaxFramesInDoubt) + 1) recent_.pop_front();
    if (!owed_) return SendOk;

    // This acknowledgement may be the answer still owed. If that was owed by
    // this same frame, either copy's 'K' means the row is written, and only
    // a refusal or more than one other answer now would cast doubt on it; if
    // it was owed by another command or frame, this frame may never have
    // arrived, and is sent again whatever comes.
    const bool sameFrame = owed_->frame == recent_.back();
    const auto quiet = lateness();
    owed_.reset();
    const auto late = SettleLine(ctx_, quiet, quiet + LineSettleLimit);
    if (!late) return SendUserAbort;
    if (sameFrame && late->refusals == 0 && late->acks <= 1) return SendOk;
    requeue(std::max(late->total(), 1));
    return SendOk;
}

SendResult AckedLink::anomaly(int doubt, bool counted) {
    if (counted && countAnomaly()) return SendLineTooNoisy;
    const auto late = SettleLine(ctx_);
    if (!late) return SendUserAbort;
    // An answer still owed has most likely come now; each answer that came
    // while the line settled may have been taken for a frame's.
    if (late->total() > 0) owed_.reset();
    requeue(doubt + late->total());
    return SendOk;
}

SendResult AckedLink::secondLook(int frames) {
    if (frames <= 0 || latest_.empty()) return SendOk;
    auto usual = allLatencies_;
    std::nth_element(usual.begin(), usual.begin() + static_cast<std::ptrdiff_t>(usual.size() / 2), usual.end());
    const auto bound = usual[usual.size() / 2] + SecondLookMargin;
    // Latest first, so the latest goes out first.
    int queued = 0;
    for (auto& [latency, bytes] : latest_) {
        if (queued == frames || latency <= bound) break;
        queue_.push_back({std::move(bytes), 0, 0, true});
        ++queued;
    }
    latest_.clear();
    return sendQueued();
}

void AckedLink::requeue(int frames) {
    frames = std::min({frames, MaxFramesInDoubt, static_cast<int>(recent_.size())});
    for (int k = 0; k < frames; ++k) {
        queue_.push_front({std::move(recent_.back()), 0, 0, true});
        recent_.pop_back();
    }
}

std::chrono::milliseconds AckedLink::lateness() const {
    const auto since = PumpOf(ctx_).now() - owed_->since;
    return std::chrono::duration_cast<std::chrono::milliseconds>(since) + LateAnswerMargin;
}

bool AckedLink::doubtAnswer(std::chrono::microseconds latency) {
    auto bound = std::chrono::duration_cast<std::chrono::microseconds>(AnswerDoubtMargin);
    if (!latencies_.empty()) {
        std::vector<std::chrono::microseconds> sorted(latencies_.begin(), latencies_.end());
        const std::size_t rank = (sorted.size() * AnswerSpreadPercent + 99) / 100 - 1;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank), sorted.end());
        bound += sorted[rank];
    }
    latency = std::max(latency, std::chrono::microseconds{0});
    latencies_.push_back(latency);
    if (latencies_.size() > static_cast<std::size_t>(AnswerLatencyHistory)) latencies_.pop_front();
    return latency > bound;
}

void AckedLink::noteAnswered(const std::vector<std::uint8_t>& frame, std::chrono::microseconds latency) {
    latency = std::max(latency, std::chrono::microseconds{0});
    allLatencies_.push_back(latency);
    const auto later = [](const auto& a, const auto& b) { return a.first > b.first; };
    // A frame answered more than once (sent again after a doubt) counts once, by its last answer.
    std::erase_if(latest_, [&](const auto& e) { return e.second == frame; });
    if (latest_.size() == static_cast<std::size_t>(SecondLookMaxFrames)) {
        if (latency <= latest_.back().first) return;
        latest_.pop_back();
    }
    const std::pair<std::chrono::microseconds, std::vector<std::uint8_t>> entry{latency, frame};
    latest_.insert(std::upper_bound(latest_.begin(), latest_.end(), entry, later), entry);
}

bool AckedLink::countAnomaly() {
    ++ctx_.tally.anomalies;
    return ++anomalies_ > NoisyLineAnomalies;
}

}  // namespace torvane
