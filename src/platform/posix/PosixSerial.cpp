#include "platform/posix/PosixSerial.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/posix/LowLatency.h"
#include "platform/posix/PortHolders.h"
#include "platform/posix/PortMap.h"
#include "formats/ComName.h"

namespace torvane::posix {

namespace fs = std::filesystem;

namespace {

// baud rate, the system's speed code
struct SpeedCode {
    std::uint32_t baud;
    speed_t code;
};
constexpr SpeedCode Speeds[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},
};

constexpr tcflag_t FrameBits = CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS | CLOCAL | CREAD | HUPCL;
constexpr std::uint8_t FewestDataBits = 5;
constexpr std::uint8_t MostDataBits = 8;

std::optional<speed_t> SpeedOf(std::uint32_t baud) {
    for (const auto& s : Speeds)
        if (s.baud == baud) return s.code;
    return std::nullopt;
}

tcflag_t SizeBits(std::uint8_t dataBits) {
    switch (dataBits) {
        case 5: return CS5;
        case 6: return CS6;
        case 7: return CS7;
        default: return CS8;
    }
}

// Who may open a device: the group that owns it, when that group may read and
// write it.
std::optional<std::string> GroupAllowedOn(const fs::path& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) return std::nullopt;
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) return std::nullopt;
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return std::string(found->gr_name);
}

std::string BusyReason(const std::string& shown, const PortHolders& holders) {
    if (!holders.named.empty()) return shown + " is open in " + HolderList(holders.named);
    return shown + " is in use by another program";
}

OpenFailure FailureOf(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO: return OpenFailure::NoDevice;
        case EACCES:
        case EPERM: return OpenFailure::NoPermission;
        case EBUSY:
        case EWOULDBLOCK: return OpenFailure::Busy;
        case ENOTTY: return OpenFailure::NotSerial;
        default: return OpenFailure::Other;
    }
}

std::string ReasonFor(int error, const fs::path& device, const PortHolders& holders) {
    const std::string shown = DeviceBehind(device).string();
    const std::string rule = "install the udev rule " + std::string(UdevRuleName) +
                             " (it lets the user at the seat open USB serial adapters) and plug the adapter in again";
    switch (FailureOf(error)) {
        case OpenFailure::NoDevice: return "no such device " + shown;
        case OpenFailure::NoPermission:
            if (auto group = GroupAllowedOn(device))
                return "permission denied on " + shown + ": " + rule + ", or add your user to the '" + *group +
                       "' group (sudo usermod -aG " + *group + " $USER), then log in again";
            return "permission denied on " + shown + ": " + rule;
        case OpenFailure::Busy: return BusyReason(shown, holders);
        case OpenFailure::NotSerial: return shown + " is not a serial port";
        case OpenFailure::Other:
        case OpenFailure::OutOfRange: break;
    }
    return shown + ": " + std::strerror(error);
}

// An open that failed with `error` (errno), the descriptor closed.
OpenResult Failed(int error, const fs::path& device, const PortHolders& holders = {}) {
    OpenResult r{nullptr, ReasonFor(error, device, holders)};
    r.failure = FailureOf(error);
    if (r.failure == OpenFailure::Busy) r.holders = HolderList(holders.named);
    return r;
}

}  // namespace

namespace {

// Linux numbers the slave sides of its pseudo-terminals with these majors.
constexpr unsigned PtySlaveMajorFirst = 136;
constexpr unsigned PtySlaveMajorLast = 143;

bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return m >= PtySlaveMajorFirst && m <= PtySlaveMajorLast;
}

// True when `fd` is open on the node `device` leads to now: the port map may
// have changed between opening and reading its mark.
bool OpenOn(int fd, const fs::path& device) {
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::stat(device.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

}  // namespace

PosixSerialDevice::PosixSerialDevice(int fd, bool restoreLatency)
    : fd_(fd), restoreLatency_(restoreLatency), paced_(!IsPseudoTerminal(fd)) {}

PosixSerialDevice::~PosixSerialDevice() { close(); }

bool PosixSerialDevice::drain() {
    if (fd_ < 0) return false;
    int r;
    do r = ::tcdrain(fd_);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

bool PosixSerialDevice::configure(const LineConfig& c) {
    if (fd_ < 0) return false;
    const auto speed = SpeedOf(c.baudRate);
    // A terminal has no mark or space parity and no one and a half stop bits.
    if (!speed || c.dataBits < FewestDataBits || c.dataBits > MostDataBits || c.parity == Parity::Mark ||
        c.parity == Parity::Space || c.stopBits == StopBits::OneAndHalf)
        return false;

    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return false;
    ::cfmakeraw(&t);
    // Reads return at once with what is there, whatever the line.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    if (c.flow == FlowControl::XonXoff) t.c_iflag |= IXON | IXOFF;

    // HUPCL stays off: closing must not drop DTR behind our back.
    t.c_cflag &= ~FrameBits;
    t.c_cflag |= CLOCAL | CREAD | SizeBits(c.dataBits);
    if (c.stopBits == StopBits::Two) t.c_cflag |= CSTOPB;
    if (c.parity == Parity::Odd) t.c_cflag |= PARENB | PARODD;
    if (c.parity == Parity::Even) t.c_cflag |= PARENB;
    if (c.flow == FlowControl::RtsCts) t.c_cflag |= CRTSCTS;
    if (::cfsetispeed(&t, *speed) != 0 || ::cfsetospeed(&t, *speed) != 0) return false;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) return false;

    // tcsetattr succeeds when any part took; check that the frame did.
    // The kernel sizes its own queues, so the asked sizes need nothing here.
    termios now{};
    if (::tcgetattr(fd_, &now) != 0) return false;
    return (now.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS)) ==
               (t.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS)) &&
           ::cfgetospeed(&now) == *speed;
}

bool PosixSerialDevice::setTimeouts(const SerialTimeouts& timeouts) {
    if (fd_ < 0) return false;
    // Reads never wait: the descriptor is non-blocking, and VMIN = VTIME = 0
    // covers a read made while it is not.
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return false;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) return false;
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    timeouts_ = timeouts;
    return true;
}

LineResult PosixSerialDevice::setControlLine(ControlLine line, bool on) {
    if (fd_ < 0) return LineResult::Failed;
    int bits = line == ControlLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return LineResult::Done;
    if (errno == ENOTTY || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP) return LineResult::NotSupported;
    return LineResult::Failed;
}

bool PosixSerialDevice::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) return false;
    using Clock = std::chrono::steady_clock;
    const bool bounded = timeouts_.writeConstantMs != 0 || timeouts_.writePerByteMs != 0;
    const auto allowed = std::chrono::milliseconds(std::uint64_t{timeouts_.writeConstantMs} +
                                                   std::uint64_t{timeouts_.writePerByteMs} * bytes.size());
    const auto deadline = Clock::now() + allowed;

    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            gone_ = gone_ || errno == EIO || errno == ENXIO || errno == ENODEV;
            return false;
        }

        // The driver is full: wait for room, up to the deadline.
        int waitMs = -1;
        if (bounded) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return true;  // cut short by the time-out: done, as far as it went
            waitMs = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
        }
        pollfd p{fd_, POLLOUT, 0};
        const int r = ::poll(&p, 1, waitMs);
        if (r < 0 && errno != EINTR) return false;
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    }
    return true;
}

long PosixSerialDevice::read(std::span<std::uint8_t> into) {
    if (fd_ < 0) return -1;
    if (into.empty()) return 0;
    ssize_t n;
    do n = ::read(fd_, into.data(), into.size());
    while (n < 0 && errno == EINTR);
    // With the "return at once" setting a read gives 0 when nothing waits,
    // hung up or not; a hang-up shows in poll (waitReadable) or as EIO.
    if (n >= 0) return static_cast<long>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    gone_ = gone_ || errno == EIO || errno == ENXIO || errno == ENODEV;
    return -1;
}

bool PosixSerialDevice::waitReadable(std::chrono::milliseconds limit) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    const int waitMs = static_cast<int>(std::clamp<long long>(limit.count(), 0, INT_MAX));
    const int r = ::poll(&p, 1, waitMs);
    if (r <= 0) return false;
    // A hung-up device stays "ready" for ever; report no input so the caller
    // sleeps out its step instead of spinning.
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        gone_ = true;
        return false;
    }
    return (p.revents & POLLIN) != 0;
}

void PosixSerialDevice::close() {
    if (fd_ < 0) return;
    // The driver's setting outlives the descriptor: give back what we took,
    // and only that (a port that ran low latency before keeps it).
    if (restoreLatency_) RestoreLatency(fd_);
    restoreLatency_ = false;
    // Exclusive mode outlives us while anyone else holds the terminal open;
    // lift it so the port can be opened again. The lock goes with the descriptor.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

fs::path DeviceBehind(const fs::path& device) {
    std::error_code ec;
    if (!fs::is_symlink(device, ec)) return device;
    fs::path target = fs::read_symlink(device, ec);
    if (ec) return device;
    if (target.is_relative()) target = device.parent_path() / target;
    // Through the rest of the chain (/dev/serial/by-id/... -> ../../ttyUSB0),
    // as far as it exists.
    const fs::path resolved = fs::weakly_canonical(target, ec);
    return ec ? target.lexically_normal() : resolved;
}

OpenResult OpenSerialDevice(const fs::path& device, const fs::path& sysRoot) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return Failed(error, device, FailureOf(error) == OpenFailure::Busy ? FindPortHolders(device) : PortHolders{});
    }
    const auto fail = [&](int error, const PortHolders& holders = {}) {
        ::close(fd);
        return Failed(error, device, holders);
    };
    // A file or /dev/null is no port, whoever else has it open.
    if (::isatty(fd) == 0) return fail(ENOTTY);
    // Lock before claiming exclusive mode: when someone else holds the port,
    // we must leave their terminal exactly as it was.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        return fail(error, FindPortHolders(device));
    }
    // Looked for before the first byte moves: a program that holds the port
    // without a lock would otherwise take some of the module's answers.
    const PortHolders holders = FindPortHolders(device);
    if (!holders.named.empty()) return fail(EBUSY, holders);
    if (::ioctl(fd, TIOCEXCL) != 0) {
        const int error = errno;
        return fail(error, holders);
    }
    const fs::path shown = DeviceBehind(device);
    const LowLatency latency = RequestLowLatency(fd);
    std::string notice = SlowAdapterNotice(latency, LatencyTimerMs(sysRoot, shown.filename().string()), shown.string());
    OpenResult opened{std::make_unique<PosixSerialDevice>(fd, latency == LowLatency::Taken), {}, std::move(notice)};
    opened.othersUnseen = holders.unreadable;
    return opened;
}

std::optional<int> PosixSerialPorts::lend(const fs::path& device) {
    std::lock_guard lock(mutex_);
    for (const auto& [index, path] : lent_)
        if (path == device) return index;
    for (int index = 0; index <= MaxPortIndex; ++index) {
        if (lent_.count(index) == 0 && !DevicePathOfPort(index)) {
            lent_.emplace(index, device);
            return index;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> PosixSerialPorts::lent(int portIndex) const {
    std::lock_guard lock(mutex_);
    const auto it = lent_.find(portIndex);
    if (it == lent_.end()) return std::nullopt;
    return it->second;
}

OpenResult PosixSerialPorts::open(int portIndex) {
    if (auto device = lent(portIndex)) return OpenSerialDevice(*device);
    const auto device = DevicePathOfPort(portIndex);
    if (!device) {
        const std::string com = ComName(portIndex);
        OpenResult none{nullptr, "no device is set for " + com + ": link " + (PortMapDir() / com).string() +
                                     " to one (ln -s /dev/ttyUSB0 " + (PortMapDir() / com).string() + ")"};
        none.failure = OpenFailure::NoDevice;
        return none;
    }
    OpenResult opened = OpenSerialDevice(*device, sysRoot_);
    if (opened.device) {
        // OpenSerialDevice makes nothing else.
        auto& serial = static_cast<PosixSerialDevice&>(*opened.device);
        if (const auto paced = PacedTarget(portIndex); paced && OpenOn(serial.fd(), *paced)) serial.markPaced();
    }
    if (!opened.notice.empty()) {
        const std::lock_guard<std::mutex> hold(noticedLock_);
        if (!noticed_.insert(DeviceBehind(*device).string()).second) opened.notice.clear();
    }
    return opened;
}

}  // namespace torvane::posix
