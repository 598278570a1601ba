#include "platform/posix/PortMapNames.h"

#include <filesystem>

#include "platform/posix/PortMap.h"

namespace torvane::posix {

namespace {

// Ports named after the kernel's devices, found in sysfs, given their COM
// names by the port map.
constexpr PortWords PosixPortWords{
    .deviceExample = "/dev/ttyUSB0",
    .deviceExamples = "/dev/ttyUSB0 or /dev/serial/by-id/...",
    .listingNotes =
        "A USB adapter's latency timer is shown where it has one (above 1 ms each\n"
        "answer may wait that long: the udev rule 70-torvane-serial.rules sets 1 ms).\n"
        "A USB adapter seen for the first time gets the lowest free name from COM33 up\n"
        "and keeps it in any socket; other names come from the port map\n"
        "($TORVANE_CONFIG_DIR/ports) or the defaults (COM1 = /dev/ttyS0,\n"
        "COM33 = /dev/ttyUSB0, COM65 = /dev/ttyACM0).\n",
    .missingPortAdvice = "a device that is present but not listed can be given by its path",
    .searchRoots = true,
};

}  // namespace

std::string PortMapNames::assign(int portIndex, const std::string& devicePath, PortPacing pacing) {
    return MapPort(portIndex, devicePath, pacing);
}

void PortMapNames::release(int portIndex, const std::string& devicePath) { UnmapPort(portIndex, devicePath); }

DevicePortLookup PortMapNames::portForDevice(const std::string& devicePath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path given(devicePath);
    // An adapter that is not plugged in is a port all the same: its run
    // fails as an unusable port, with its record, as a COM name's would.
    if (!fs::exists(given, ec)) {
        if (auto index = ports_.lend(given)) return {*index, false, {}};
        return {-1, false, "every COM name is in use; free one in " + PortMapDir().string()};
    }
    // By its own name first (a port-map link may name the by-id path),
    // then by the device it resolves to (/dev/serial/by-id/... -> /dev/ttyUSB0).
    if (auto index = PortIndexOfDevice(given)) return {*index, true, {}};
    const fs::path resolved = fs::canonical(given, ec);
    if (!ec) {
        if (auto index = PortIndexOfDevice(resolved)) return {*index, true, {}};
    }
    if (auto index = ports_.lend(ec ? given : resolved)) return {*index, false, {}};
    return {-1, false, "every COM name is in use; free one in " + PortMapDir().string()};
}

std::string PortMapNames::devicePathOf(int portIndex) {
    if (auto lent = ports_.lent(portIndex)) return lent->string();
    const auto path = DevicePathOfPort(portIndex);
    return path ? DeviceBehind(*path).string() : std::string();
}

std::string PortMapNames::mappingRecipe(std::string_view comName) {
    return "ln -sfn /dev/ttyUSB0 " + (PortMapDir() / comName).string();
}

const PortWords& PortMapNames::words() { return PosixPortWords; }

}  // namespace torvane::posix
