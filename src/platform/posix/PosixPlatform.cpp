// The POSIX platform: what the updater uses of a Linux (or other POSIX) host.

#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/Platform.h"
#include "platform/posix/AppendFile.h"
#include "platform/posix/LockFileGuard.h"
#include "platform/posix/PortMapNames.h"
#include "platform/posix/PosixSerial.h"
#include "platform/posix/SettingsFile.h"
#include "platform/posix/SignalInterrupts.h"
#include "platform/posix/SysfsPorts.h"
#include "platform/posix/UdpListener.h"

namespace torvane {

namespace {

// Used when the search roots leave a root unset.
constexpr const char* SystemInfoRoot = "/sys";
constexpr const char* DeviceRoot = "/dev";

class SteadyClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void sleep(std::chrono::nanoseconds duration) override {
        // Zero and negative durations return at once.
        if (duration > duration.zero()) std::this_thread::sleep_for(duration);
    }
};

class SystemWallClock final : public WallClock {
public:
    // Whole seconds of system_clock, which counts from the Unix epoch.
    std::int64_t secondsSinceEpoch() const override {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

class StdoutTerminal final : public Terminal {
public:
    bool stdoutIsTerminal() const override { return ::isatty(STDOUT_FILENO) == 1; }
};

// Long-lived services are members and are handed out by reference; the enumerator, settings
// backend and instance guard are made anew on each call and owned by the caller.
class PosixPlatform final : public Platform {
public:
    SerialPorts& serialPorts() override { return ports_; }
    std::unique_ptr<PortEnumerator> portEnumerator(const PortSearchRoots& roots) override {
        return std::make_unique<posix::SysfsPorts>(roots.systemInfo.value_or(SystemInfoRoot),
                                                   roots.devices.value_or(DeviceRoot));
    }
    PortNames& portNames() override { return names_; }
    RecordFiles& recordFiles() override { return records_; }
    std::unique_ptr<SettingsBackend> settings() override { return std::make_unique<posix::SettingsFile>(); }
    std::unique_ptr<InstanceGuard> instanceGuard() override { return std::make_unique<posix::LockFileGuard>(); }
    UdpListenerFactory udpListeners() override { return posix::UdpSocketListener::Make; }
    Terminal& terminal() override { return terminal_; }
    Interrupts& interrupts() override { return interrupts_; }
    Clock& clock() override { return clock_; }
    WallClock& wallClock() override { return wallClock_; }
    // argv[0], the program name, is kept as the first element.
    std::vector<std::string> arguments(int argc, char** argv) override { return {argv, argv + argc}; }

private:
    posix::PosixSerialPorts ports_;
    // Declared after ports_ because members are built in declaration order and this one keeps a
    // reference to ports_.
    posix::PortMapNames names_{ports_};
    posix::AppendRecordFiles records_;
    StdoutTerminal terminal_;
    posix::SignalInterrupts interrupts_;
    SteadyClock clock_;
    SystemWallClock wallClock_;
};

}  // namespace

// Built on the first call, with thread-safe initialisation, and kept until exit, so every caller
// shares one platform.
Platform& HostPlatform() {
    static PosixPlatform platform;
    return platform;
}

}  // namespace torvane
