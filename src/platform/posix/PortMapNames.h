#pragma once
// COM names as the port map gives them (PortMap.h), and the names this
// process lends to devices given by their paths (PosixSerialPorts::lend).

#include "platform/PortNames.h"
#include "platform/posix/PosixSerial.h"

namespace torvane::posix {

class PortMapNames final : public PortNames {
public:
    // `ports` lends the names and must outlive this.
    explicit PortMapNames(PosixSerialPorts& ports) : ports_(ports) {}
    std::string assign(int portIndex, const std::string& devicePath, PortPacing pacing) override;
    void release(int portIndex, const std::string& devicePath) override;
    DevicePortLookup portForDevice(const std::string& devicePath) override;
    // The device itself, not the port map's link to it: what the user sees in
    // /dev and what a record must name.
    std::string devicePathOf(int portIndex) override;
    std::string mappingRecipe(std::string_view comName) override;
    const PortWords& words() override;

private:
    PosixSerialPorts& ports_;
};

}  // namespace torvane::posix
