#pragma once
// COM names as Windows gives them: Device Manager sets an adapter's COM
// number, and a program cannot point a COM name at a device of its choosing.
// A device is named by its port: "\\.\COM7", or plain "COM7".

#include "platform/PortNames.h"

namespace torvane::win32 {

class SystemPortNames final : public PortNames {
public:
    // Every port here is a paced line already; the pacing asked for changes nothing.
    std::string assign(int portIndex, const std::string& devicePath, PortPacing pacing) override;
    void release(int portIndex, const std::string& devicePath) override;
    DevicePortLookup portForDevice(const std::string& devicePath) override;
    std::string devicePathOf(int portIndex) override;
    std::string mappingRecipe(std::string_view comName) override;
    const PortWords& words() override;
};

}  // namespace torvane::win32
