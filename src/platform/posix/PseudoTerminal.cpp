/*
 * Sets up a pseudo-terminal pair: the controller side is kept here, and the device path is handed
 * out for another program to open as a serial port. The controller is non-blocking, so read() and
 * write() return 0 instead of waiting, and callers wait with waitInput() or waitWritable(). A pipe
 * lets interrupt(), called from another thread, end a waitInput() early. The destructor closes the
 * held device side first, then the controller, then the pipe.
 */
#include "platform/posix/PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace torvane::posix {

namespace {

void MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
    controller_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (controller_ < 0) throw std::runtime_error(std::string("cannot create a pseudo-terminal: ") + std::strerror(errno));
    if (grantpt(controller_) != 0 || unlockpt(controller_) != 0) {
        const int e = errno;
        ::close(controller_);
        throw std::runtime_error(std::string("cannot unlock the pseudo-terminal: ") + std::strerror(e));
    }
    char name[128];
    // The device path comes from the kernel and is stored in path_; both it and the descriptor are
    // needed by every later step.
    if (ptsname_r(controller_, name, sizeof name) != 0) {
        ::close(controller_);
        throw std::runtime_error("cannot name the pseudo-terminal");
    }
    path_ = name;
    MakeRaw(controller_);
    // Hold the device side open once to set it raw; a line discipline that
    // echoes or translates bytes would corrupt the protocol.
    keepOpen_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (keepOpen_ >= 0) MakeRaw(keepOpen_);
    int wake[2];
    // Both ends are non-blocking: interrupt() never stalls when the pipe is full, and the drain
    // loop in waitInput() stops once the pipe is empty.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int e = errno;
        if (keepOpen_ >= 0) ::close(keepOpen_);
        ::close(controller_);
        throw std::runtime_error(std::string("cannot create the pseudo-terminal's wake pipe: ") + std::strerror(e));
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
}

PseudoTerminal::~PseudoTerminal() {
    if (keepOpen_ >= 0) ::close(keepOpen_);
    hangUp();
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

FarEndWait PseudoTerminal::waitInput(std::chrono::milliseconds limit) {
    pollfd fds[2] = {{controller_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    // Negative limits become 0 (poll returns at once) and huge ones are capped, so -5 ms gives 0
    // and 2^40 ms gives INT_MAX.
    const int waitMs = static_cast<int>(std::clamp<long long>(limit.count(), 0, INT_MAX));
    const int ready = ::poll(fds, 2, waitMs);
    // A signal counts as a quiet wait, so the caller simply waits again.
    if (ready < 0) return errno == EINTR ? FarEndWait::Quiet : FarEndWait::Failed;
    // The wake pipe is checked before input, so an interrupt wins even when bytes are also
    // waiting; every poke is drained so the next wait does not end at once.
    if (fds[1].revents & POLLIN) {
        char drain[16];
        while (::read(wakeRead_, drain, sizeof drain) > 0) {
        }
        return FarEndWait::Interrupted;
    }
    if (ready == 0) return FarEndWait::Quiet;
    if (fds[0].revents & POLLIN) return FarEndWait::Input;
    // A hangup or error with no input pending means no program holds the device side.
    if (fds[0].revents & (POLLHUP | POLLERR)) return FarEndWait::NoPeer;
    return FarEndWait::Failed;
}

long PseudoTerminal::read(std::span<std::uint8_t> into) {
    ssize_t n;
    do n = ::read(controller_, into.data(), into.size());
    while (n < 0 && errno == EINTR);
    if (n >= 0) return static_cast<long>(n);
    // EIO: nobody holds the device side; nothing to read.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EIO ? 0 : -1;
}

long PseudoTerminal::write(std::span<const std::uint8_t> bytes) {
    ssize_t n;
    do n = ::write(controller_, bytes.data(), bytes.size());
    while (n < 0 && errno == EINTR);
    if (n >= 0) return static_cast<long>(n);
    // A full buffer gives 0 rather than failure; the caller can wait with waitWritable() and try
    // again.
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

void PseudoTerminal::waitWritable(std::chrono::milliseconds limit) {
    pollfd p{controller_, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(std::clamp<long long>(limit.count(), 0, INT_MAX)));
}

void PseudoTerminal::interrupt() {
    const char poke = 1;
    // The result is ignored: a full pipe already holds a pending wake.
    [[maybe_unused]] const auto ignored = ::write(wakeWrite_, &poke, 1);
}

void PseudoTerminal::hangUp() {
    // Setting -1 lets the destructor call this again after an earlier hang-up without closing the
    // descriptor twice.
    if (controller_ >= 0) ::close(controller_);
    controller_ = -1;
}

}  // namespace torvane::posix

namespace torvane {

std::unique_ptr<FarEnd> OpenFarEnd() { return std::make_unique<posix::PseudoTerminal>(); }

}  // namespace torvane
