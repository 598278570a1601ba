#pragma once
// A window's update run on a thread of its own, as each port of the station
// runs on its own. The window's thread only draws and takes the user's
// input, so dragging the window, a menu or a message box never pauses an
// update.
//
// The run's world (its context and the control models) belongs to one lock.
// The run holds it while it works and lets go of it at every wait, and while
// a message box or a notice waits for the user; the window's thread takes it
// (hold()) before it reads or changes that world. A click thus lands between
// two waits of the run, as it always has. What the control models show
// reaches the widgets through the window thread's queue (WindowThread), in
// the order it was written.

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "bootloader/EventPump.h"
#include "serial/PortChannel.h"
#include "ui/FrontEndContext.h"

namespace torvane {

// The window system's side: the queue of the thread its windows live on.
class WindowThread {
public:
    virtual ~WindowThread() = default;
    // Runs `task` on the window's thread after everything posted before it;
    // returns at once.
    virtual void post(std::function<void()> task) = 0;
};

class WindowRun {
public:
    WindowRun(FrontEndContext& ctx, Clock& clock, WindowThread& window);
    ~WindowRun();  // finish()
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    // What the run is wired with: its waits, and the window's message boxes
    // and notices, which the run's thread asks for and the window's thread
    // shows. Both must outlive this object.
    EventPump& pump() { return pump_; }
    MessageBoxHost& boxes(MessageBoxHost& windowBoxes);
    std::function<void(std::string_view)> notices(std::function<void(const std::string&)> warn);

    // On the window's thread: the run's world is this thread's while the
    // returned lock lives. A hold may be taken again inside a hold.
    std::unique_lock<std::recursive_mutex> hold() { return std::unique_lock(world_); }

    // On the window's thread: starts `run` on the run's thread, unless a run
    // is out (then false). `ended` follows on the window's thread once it has
    // returned; an exception it threw is thrown there instead.
    bool start(std::function<void()> run, std::function<void()> ended);
    // On the window's thread: from start() until `ended` has been called.
    bool running() const { return running_; }
    // Raises the run's abort flag at every wait from now until it has ended
    // (one wait of a run swallows a single request).
    void keepAborting() { aborting_ = true; }
    // On the window's thread, before the windows go: stops a run that is
    // out at its next wait, waits for its thread and calls its `ended`.
    void finish();

private:
    class Pump : public WaitingPump {
    public:
        Pump(Clock& clock, WindowRun& run) : WaitingPump(clock), run_(run) {}
        void step(std::chrono::milliseconds limit, SerialDevice* input) override;
        void sleep(std::chrono::milliseconds duration) override;

    private:
        WindowRun& run_;
    };
    class Boxes : public MessageBoxHost {
    public:
        explicit Boxes(WindowRun& run) : run_(run) {}
        int ShowMessageBox(std::string_view text, std::string_view caption, unsigned flags) override;
        MessageBoxHost* window = nullptr;

    private:
        WindowRun& run_;
    };

    bool onRunThread() const { return runner_.load() == std::this_thread::get_id(); }
    // Called on the run's thread: lets go of the world while `wait` waits.
    void letGoWhile(const std::function<void()>& wait);
    // Called on the run's thread: `ask` runs on the window's thread and the
    // run waits for it without holding the world. A window that is going
    // away answers 0.
    int askWindow(std::function<int()> ask);
    // On the window's thread: the run's thread has returned.
    void ended();

    FrontEndContext& ctx_;
    WindowThread& window_;
    Pump pump_;
    Boxes boxes_;
    std::recursive_mutex world_;
    std::thread worker_;
    std::atomic<std::thread::id> runner_{};
    std::atomic<bool> aborting_{false};
    std::atomic<bool> finishing_{false};
    bool running_ = false;
    std::function<void()> ended_;
    std::exception_ptr failure_;
    // Tasks posted to the window's thread do nothing once this object is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>();
};

}  // namespace torvane
