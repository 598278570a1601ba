/*
 * Windows alone assigns COM names, so this port-naming scheme refuses or ignores every request to
 * bind a device to a port. It only translates between a COM name and a port index. A device path
 * maps to an index by its COM name, whether or not it carries the device-namespace prefix. The
 * reverse direction puts that prefix in front of the index's COM name. The user-facing wording
 * comes from one constant table.
 */
#include "platform/win32/SystemPortNames.h"

#include "formats/ComName.h"

namespace torvane::win32 {

namespace {

constexpr std::string_view DevicePrefix = "\\\\.\\";

// Windows gives the ports their names; Device Manager shows and changes them.
constexpr PortWords Win32PortWords{
    .deviceExample = "\\\\.\\COM7",
    .deviceExamples = "\\\\.\\COM7",
    .listingNotes =
        "Windows names the ports itself: Device Manager lists them under\n"
        "\"Ports (COM & LPT)\" and sets an adapter's COM number there (Properties,\n"
        "Port Settings, Advanced). A port outside that list, such as one of a\n"
        "virtual null-modem pair, is listed with its COM name as its friendly name.\n",
    .missingPortAdvice =
        "Device Manager shows it under \"Ports (COM & LPT)\" (with a yellow mark while it lacks "
        "its driver); a port that is present but not listed can be given by its name",
    .searchRoots = false,
};

}  // namespace

// Assigning returns the refusal text instead of an empty result; the device path and pacing are
// not used.
std::string SystemPortNames::assign(int portIndex, const std::string&, PortPacing) {
    return "cannot assign a device to " + ComName(portIndex) +
           " on Windows: the system names its ports (see Device Manager)";
}

void SystemPortNames::release(int, const std::string&) {}  // nothing was ever assigned

// Both "\\.\COM7" and "COM7" come down to "COM7" before the lookup, so both give the same index.
DevicePortLookup SystemPortNames::portForDevice(const std::string& devicePath) {
    std::string name = devicePath;
    // rfind from position 0 succeeds only when the prefix stands at the very start, so a prefix
    // found later in the string is left in place.
    if (name.rfind(DevicePrefix, 0) == 0) name.erase(0, DevicePrefix.size());
    if (const auto index = PortIndexOfComName(name)) return {*index, true, {}};
    // The message quotes the path as the caller gave it, prefix included, not the stripped name.
    return {-1, false, devicePath + " is not a port: Windows names its ports COM1 to COM257"};
}

std::string SystemPortNames::devicePathOf(int portIndex) { return std::string(DevicePrefix) + ComName(portIndex); }

std::string SystemPortNames::mappingRecipe(std::string_view comName) {
    return "set the adapter's port number to " + std::string(comName) +
           " in Device Manager (Ports, Properties, Port Settings, Advanced)";
}

const PortWords& SystemPortNames::words() { return Win32PortWords; }

}  // namespace torvane::win32
