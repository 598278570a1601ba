// The Windows platform: what the updater uses of a Windows host.

#include <windows.h>
#include <timeapi.h>
#include <shellapi.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/win32/AppendDataFiles.h"
#include "platform/win32/ConsoleInterrupts.h"
#include "platform/win32/ConsoleTerminal.h"
#include "platform/win32/NamedMutexGuard.h"
#include "platform/win32/RegistrySettings.h"
#include "platform/win32/SetupApiPorts.h"
#include "platform/win32/SystemPortNames.h"
#include "platform/win32/Win32Serial.h"
#include "platform/win32/WinsockListener.h"

namespace torvane {

namespace {

// The timer period asked of Windows while the updater runs: the default
// 15.6 ms tick would stretch every 5 ms step of a run threefold.
constexpr UINT TimerPeriodMs = 1;

// The clock asks Windows for a 1 ms timer period for as long as it exists. It records whether that
// request succeeded, so the destructor ends only a period that was actually begun; the two calls
// must pair.
class SteadyClock final : public Clock {
public:
    SteadyClock() : fineTimer_(::timeBeginPeriod(TimerPeriodMs) == TIMERR_NOERROR) {}
    ~SteadyClock() override {
        if (fineTimer_) ::timeEndPeriod(TimerPeriodMs);
    }
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    // A zero or negative duration returns at once, without yielding the thread.
    void sleep(std::chrono::nanoseconds duration) override {
        if (duration > duration.zero()) std::this_thread::sleep_for(duration);
    }

private:
    bool fineTimer_;
};

class SystemWallClock final : public WallClock {
public:
    // The count is truncated to whole seconds since the system clock's epoch.
    std::int64_t secondsSinceEpoch() const override {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

// Services that live as long as the host are members and are returned by reference. Port
// enumerators, settings and instance guards are made new on each call, and the caller owns them.
class Win32Platform final : public Platform {
public:
    SerialPorts& serialPorts() override { return ports_; }
    // Windows keeps its own device tree; the search roots of other systems mean nothing here.
    std::unique_ptr<PortEnumerator> portEnumerator(const PortSearchRoots&) override {
        return std::make_unique<win32::SetupApiPorts>();
    }
    PortNames& portNames() override { return names_; }
    RecordFiles& recordFiles() override { return records_; }
    std::unique_ptr<SettingsBackend> settings() override { return std::make_unique<win32::RegistrySettings>(); }
    std::unique_ptr<InstanceGuard> instanceGuard() override { return std::make_unique<win32::NamedMutexGuard>(); }
    UdpListenerFactory udpListeners() override { return win32::WinsockListener::Make; }
    Terminal& terminal() override { return terminal_; }
    Interrupts& interrupts() override { return interrupts_; }
    Clock& clock() override { return clock_; }
    WallClock& wallClock() override { return wallClock_; }

    // The command line is re-read as UTF-16 and each argument is converted to UTF-8. The narrow
    // argv is used only when that parse fails or finds a different count. For example, argc 3
    // against 4 wide arguments gives back argv unchanged.
    std::vector<std::string> arguments(int argc, char** argv) override {
        int count = 0;
        LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
        if (wide == nullptr || count != argc) {
            // CommandLineToArgvW allocates its array, so it is freed on every path, including the
            // fallback.
            if (wide != nullptr) ::LocalFree(wide);
            return {argv, argv + argc};  // the narrow ones are all there is
        }
        std::vector<std::string> utf8;
        for (int i = 0; i < count; ++i) utf8.push_back(win32::Narrow(wide[i]));
        ::LocalFree(wide);
        return utf8;
    }

private:
    // Members are built in this order and destroyed in reverse: interrupts_ goes first and ports_
    // last.
    win32::Win32SerialPorts ports_;
    win32::SystemPortNames names_;
    win32::AppendDataFiles records_;
    win32::ConsoleTerminal terminal_;
    SteadyClock clock_;
    SystemWallClock wallClock_;
    win32::ConsoleInterrupts interrupts_;
};

}  // namespace

// The platform is a function-local static: it is built on the first call, once even with several
// threads, and it lives until exit. The clock's 1 ms timer period therefore holds from that first
// call to the end of the program.
Platform& HostPlatform() {
    static Win32Platform platform;
    return platform;
}

}  // namespace torvane
