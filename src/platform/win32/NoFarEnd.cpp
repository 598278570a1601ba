/*
 * On Windows a simulated line can never be opened: the call always throws, and its message names
 * the alternatives.
 */
#include "platform/FarEnd.h"

#include <stdexcept>

namespace torvane {

std::unique_ptr<FarEnd> OpenFarEnd() {
    throw std::runtime_error(
        "a simulated line needs a pseudo-terminal, which Windows has not: run the simulated boot loader on "
        "Linux, or join two COM ports with a null-modem pair");
}

}  // namespace torvane
