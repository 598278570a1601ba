#pragma once
// What an operating system provides to the updater, handed out by one object
// per system as small interfaces of one concern each: serial ports, the ports
// present, the COM names of devices, the record files, the settings store,
// the single-instance guard, the UDP listener, the console, interrupts and
// the clocks. The build picks the implementation (src/platform/<os>/);
// nothing above this layer names it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/InstanceGuard.h"
#include "platform/Interrupts.h"
#include "platform/PortEnumerator.h"
#include "platform/PortNames.h"
#include "platform/RecordFiles.h"
#include "platform/SerialDevice.h"
#include "platform/SettingsBackend.h"
#include "platform/Terminal.h"
#include "platform/UdpListener.h"

namespace torvane {

// Where to look for ports instead of the system's own places (a copy of the
// system's device tree, say); a system without such places ignores them.
struct PortSearchRoots {
    std::optional<std::string> systemInfo;  // posix: instead of /sys
    std::optional<std::string> devices;     // posix: instead of /dev
};

class Platform {
public:
    virtual ~Platform() = default;
    // Shared by every port channel of the process; opening is safe from any thread.
    virtual SerialPorts& serialPorts() = 0;
    virtual std::unique_ptr<PortEnumerator> portEnumerator(const PortSearchRoots& roots = {}) = 0;
    virtual PortNames& portNames() = 0;
    virtual RecordFiles& recordFiles() = 0;
    // The settings in their usual place, as that place is now.
    virtual std::unique_ptr<SettingsBackend> settings() = 0;
    virtual std::unique_ptr<InstanceGuard> instanceGuard() = 0;
    virtual UdpListenerFactory udpListeners() = 0;
    virtual Terminal& terminal() = 0;
    // Ctrl-C and its kin, for a console program that stops its run on them.
    virtual Interrupts& interrupts() = 0;
    virtual Clock& clock() = 0;
    virtual WallClock& wallClock() = 0;

    // The program's command line as UTF-8 text, whatever the system's code
    // page: `argv` as given where it is UTF-8 already, the wide command line
    // on Windows (whose narrow argv is in the ANSI code page). Every path the
    // platform takes is UTF-8 text as well.
    virtual std::vector<std::string> arguments(int argc, char** argv) = 0;
};

// The platform of this build; it lives as long as the process.
Platform& HostPlatform();

}  // namespace torvane
