#pragma once
// The COM names of this system's serial devices: which device a name opens,
// which name a device has, how a user ties one to the other, and the words
// the command line's help and hints use for them. One implementation per OS
// (posix/: the port map; win32/: the names Windows gives).

#include <string>
#include <string_view>

#include "platform/SerialDevice.h"

namespace torvane {

// How the users of this system name and find serial ports, in the words of
// its own tools, for the command line's help and hints.
struct PortWords {
    // A device path as a user of this system writes it: "/dev/ttyUSB0".
    std::string_view deviceExample;
    // The same with its other common forms, for a help text.
    std::string_view deviceExamples;
    // Where the names and facts `ports` lists come from: lines of help text,
    // each ending with a line break.
    std::string_view listingNotes;
    // What to look at when a plugged-in adapter is not listed, as the start
    // of a sentence that the hint finishes with an example.
    std::string_view missingPortAdvice;
    // `ports` can be told to read another device tree (--sysfs, --dev).
    bool searchRoots = false;
};

// The COM port that opens a device given by its path.
struct DevicePortLookup {
    int portIndex = -1;  // -1 when the path cannot be a port (see reason)
    bool named = false;  // the device has a COM name of its own
    std::string reason;  // why not, when portIndex is -1
};

class PortNames {
public:
    virtual ~PortNames() = default;
    // Makes COM<portIndex+1> open `devicePath` from now on; with
    // PortPacing::Paced the port it opens counts as paced (SerialDevice::paced)
    // while the name still leads to that device. Empty on success, else why
    // it failed.
    virtual std::string assign(int portIndex, const std::string& devicePath,
                               PortPacing pacing = PortPacing::AsDevice) = 0;
    // Undoes assign(portIndex, devicePath) when COM<portIndex+1> still
    // opens that device; a name given to another device since stays as it is.
    virtual void release(int portIndex, const std::string& devicePath) = 0;

    // The port for `devicePath`: its own COM name when it has one; else a
    // COM name that has no device of its own, which opens this device for the
    // rest of this process and is never stored.
    virtual DevicePortLookup portForDevice(const std::string& devicePath) = 0;
    // The device a COM name opens now, empty when it has none.
    virtual std::string devicePathOf(int portIndex) = 0;
    // The command that ties a COM name ("COM7") to a device on this system.
    virtual std::string mappingRecipe(std::string_view comName) = 0;
    virtual const PortWords& words() = 0;
};

}  // namespace torvane
