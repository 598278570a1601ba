/*
 * Runs one update at a time on a worker thread so the window's thread stays free. The worker holds
 * the recursive world lock for the whole run. It lets go only inside the pump's waits and while it
 * asks the window's thread for a message box or notice. askWindow posts each question and polls
 * for the answer, so a window that is going away is not waited on forever. When the worker returns
 * it posts ended(), which joins it, resets the run state, and rethrows a captured exception or
 * calls the callback. finish() does the same at once.
 */
#include "ui/WindowRun.h"

#include <chrono>
#include <condition_variable>
#include <utility>

namespace torvane {

namespace {

// How often a run waiting for the user looks whether its window is going away.
constexpr std::chrono::milliseconds AnswerPoll{50};

}  // namespace

WindowRun::WindowRun(FrontEndContext& ctx, Clock& clock, WindowThread& window)
    : ctx_(ctx), window_(window), pump_(clock, *this), boxes_(*this) {}

WindowRun::~WindowRun() { finish(); }

MessageBoxHost& WindowRun::boxes(MessageBoxHost& windowBoxes) {
    boxes_.window = &windowBoxes;
    return boxes_;
}

std::function<void(std::string_view)> WindowRun::notices(std::function<void(const std::string&)> warn) {
    return [this, warn = std::move(warn)](std::string_view text) {
        // A notice from the window's own thread is shown directly; only the run's thread hands it
        // over and waits.
        if (!onRunThread()) {
            warn(std::string(text));
            return;
        }
        // The text is copied into a string, because the view may not outlive the posted task.
        askWindow([warn, text = std::string(text)] {
            warn(text);
            return 0;
        });
    };
}

int WindowRun::Boxes::ShowMessageBox(std::string_view text, std::string_view caption, unsigned flags) {
    // With no window boxes given, every box answers 0.
    if (window == nullptr) return 0;
    if (!run_.onRunThread()) return window->ShowMessageBox(text, caption, flags);
    return run_.askWindow([w = window, text = std::string(text), caption = std::string(caption), flags] {
        return w->ShowMessageBox(text, caption, flags);
    });
}

void WindowRun::Pump::step(std::chrono::milliseconds limit, SerialDevice* input) {
    if (!run_.onRunThread()) {
        WaitingPump::step(limit, input);
        return;
    }
    run_.letGoWhile([&] { WaitingPump::step(limit, input); });
    // abort is raised again after each wait the run's thread makes, so a request that one wait
    // swallowed returns at the next.
    if (run_.aborting_) run_.ctx_.receiver.abort = 1;
}

void WindowRun::Pump::sleep(std::chrono::milliseconds duration) {
    if (!run_.onRunThread()) {
        WaitingPump::sleep(duration);
        return;
    }
    run_.letGoWhile([&] { WaitingPump::sleep(duration); });
}

void WindowRun::letGoWhile(const std::function<void()>& wait) {
    world_.unlock();
    struct Retake {
        std::recursive_mutex& m;
        // Retake relocks in its destructor, so the run holds the world again even if wait throws.
        ~Retake() { m.lock(); }
    } retake{world_};
    wait();
}

int WindowRun::askWindow(std::function<int()> ask) {
    struct Answer {
        std::mutex m;
        std::condition_variable given;
        bool done = false;
        int value = 0;
    };
    // Shared ownership lets the posted task store its answer even after askWindow has given up and
    // returned.
    auto answer = std::make_shared<Answer>();
    window_.post([answer, ask = std::move(ask)] {
        const int value = ask();
        std::lock_guard lock(answer->m);
        answer->value = value;
        answer->done = true;
        answer->given.notify_all();
    });
    int value = 0;
    letGoWhile([&] {
        std::unique_lock lock(answer->m);
        // At each 50 ms timeout finishing_ is checked. When the windows are going, the run returns
        // 0 without waiting for a task that may never run.
        while (!answer->given.wait_for(lock, AnswerPoll, [&] { return answer->done; }))
            if (finishing_) return;
        value = answer->value;
    });
    return value;
}

bool WindowRun::start(std::function<void()> run, std::function<void()> onEnded) {
    // A second start while running_ is true returns false and changes nothing.
    if (running_) return false;
    running_ = true;
    aborting_ = false;
    ended_ = std::move(onEnded);
    failure_ = nullptr;
    // The weak_ptr lets the posted completion tell whether this object still exists.
    worker_ = std::thread([this, run = std::move(run), alive = std::weak_ptr<int>(alive_)] {
        {
            std::lock_guard world(world_);
            runner_ = std::this_thread::get_id();
            try {
                run();
            } catch (...) {
                // The exception is kept and rethrown from ended() on the window's thread.
                failure_ = std::current_exception();
            }
            runner_ = std::thread::id();
        }
        window_.post([this, alive] {
            if (!alive.expired()) ended();
        });
    });
    return true;
}

void WindowRun::ended() {
    // finish() calls ended() itself after joining, so the completion posted later finds running_
    // false and returns.
    if (!running_) return;  // finish() has seen to it
    if (worker_.joinable()) worker_.join();
    running_ = false;
    aborting_ = false;
    const auto onEnded = std::exchange(ended_, nullptr);
    // The callback is moved out first, so a rethrow skips it and the state is reset either way.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    if (onEnded) onEnded();
}

void WindowRun::finish() {
    if (!running_) return;
    // finishing_ lets a pending askWindow give up, and keepAborting stops the run at its next
    // wait, so the join below can return.
    finishing_ = true;
    keepAborting();
    if (worker_.joinable()) worker_.join();
    finishing_ = false;
    failure_ = nullptr;  // the windows are going: nobody is left to tell
    ended();
}

}  // namespace torvane
