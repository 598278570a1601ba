#include "platform/posix/PortMap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <system_error>

#include "formats/ComName.h"

namespace torvane::posix {

namespace fs = std::filesystem;

namespace {

// first port index, device name prefix, how many
struct DefaultRange {
    int firstIndex;
    const char* prefix;
    int count;
};
constexpr DefaultRange Defaults[] = {
    {0, "/dev/ttyS", 32},
    {32, "/dev/ttyUSB", 32},
    {64, "/dev/ttyACM", 32},
};

constexpr std::string_view PseudoTerminalFolder = "/dev/pts/";
constexpr int MaxTempAttempts = 16;
constexpr int TempNameLetters = 12;
constexpr mode_t PortMapFileMode = 0644;  // as the usual umask makes a file
// COM7.paced beside COM7: the target COM7 was mapped to as a paced line.
constexpr std::string_view PacedSuffix = ".paced";

// A name beside `entry` for this writer alone: .COM7.<pid>.<random>.new. It
// is no COM name, so readers of the folder pass over it.
fs::path TempSibling(const fs::path& entry) {
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Letters - 2);
    std::string name = "." + entry.filename().string() + "." + std::to_string(::getpid()) + ".";
    for (int i = 0; i < TempNameLetters; ++i) name += Letters[pick(random)];
    return entry.parent_path() / (name + ".new");
}

fs::path EntryOf(int portIndex) { return PortMapDir() / ComName(portIndex); }

// What a link points at, made absolute against its folder.
std::optional<fs::path> LinkTarget(const fs::path& link) {
    std::error_code ec;
    fs::path target = fs::read_symlink(link, ec);
    if (ec) return std::nullopt;
    if (target.is_relative()) target = link.parent_path() / target;
    return target.lexically_normal();
}

bool IsPseudoTerminalPath(const fs::path& p) { return p.string().starts_with(PseudoTerminalFolder); }

bool IsStale(const fs::path& entry) {
    struct stat link {};
    if (::lstat(entry.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
    const auto target = LinkTarget(entry);
    if (!target || !IsPseudoTerminalPath(*target)) return false;
    struct stat device {};
    if (::stat(target->c_str(), &device) != 0) return errno == ENOENT;
    // The system makes a terminal's node when it makes the terminal, and
    // MapPort dates its link to that moment: a node younger than its link is
    // a later terminal that got the old number. A file system that keeps
    // whole seconds only has cut the date short: compare seconds there.
    const timespec made = device.st_ctim, linked = link.st_mtim;
    if (linked.tv_nsec == 0) return made.tv_sec > linked.tv_sec;
    return made.tv_sec > linked.tv_sec || (made.tv_sec == linked.tv_sec && made.tv_nsec > linked.tv_nsec);
}

// Removes `entry` when `drop` holds for it. Another writer may put a new link
// in its place at any moment, so the entry is first moved aside under a name
// of our own; when what was moved turns out not to be the link judged, it goes
// back, unless its name has been taken again meanwhile.
void RemoveEntryWhen(const fs::path& entry, const std::function<bool(const fs::path&)>& drop) {
    if (!drop(entry)) return;
    const fs::path aside = TempSibling(entry);
    if (::rename(entry.c_str(), aside.c_str()) != 0) return;
    if (!drop(aside) && ::linkat(AT_FDCWD, aside.c_str(), AT_FDCWD, entry.c_str(), 0) != 0 && errno != EEXIST) {
        // A file system without hard links: back under its name while that is free.
        struct stat st {};
        if (::lstat(entry.c_str(), &st) != 0 && ::rename(aside.c_str(), entry.c_str()) == 0) return;
    }
    ::unlink(aside.c_str());
}

fs::path PacedMarkOf(const fs::path& entry) {
    return entry.parent_path() / (entry.filename().string() + std::string(PacedSuffix));
}

bool NotLater(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

// True when `mark` makes `entry` a paced line: it names the entry's target as
// the entry now stands, and the entry is no newer than the mark. MapPort
// writes the mark after the link, so a link put in its place later (by hand,
// or by a writer that is not pacing) falls outside it.
bool MarkCounts(const fs::path& entry, const fs::path& mark) {
    std::ifstream in(mark, std::ios::binary);
    if (!in) return false;
    std::string named((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!named.empty() && named.back() == '\n') named.pop_back();
    std::error_code ec;
    const fs::path target = fs::read_symlink(entry, ec);
    if (ec || named.empty() || target != fs::path(named)) return false;
    struct stat link {}, marked {};
    if (::lstat(entry.c_str(), &link) != 0 || ::stat(mark.c_str(), &marked) != 0) return false;
    return NotLater(link.st_mtim, marked.st_mtim) && !IsStale(entry);
}

// Takes away the paced mark beside `entry` unless it still counts for the
// entry as it stands now (another writer may have mapped it again meanwhile).
void ForgetMarkBeside(const fs::path& entry) {
    const fs::path mark = PacedMarkOf(entry);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(mark, ec))) return;
    RemoveEntryWhen(mark, [&](const fs::path& m) { return !MarkCounts(entry, m); });
}

}  // namespace

fs::path ConfigDir() {
    if (const char* d = std::getenv("TORVANE_CONFIG_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return fs::path(x) / "torvane";
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".config" / "torvane";
    return fs::path(".config") / "torvane";
}

fs::path PortMapDir() { return ConfigDir() / "ports"; }

std::optional<fs::path> DefaultDevicePath(int portIndex) {
    for (const auto& r : Defaults)
        if (portIndex >= r.firstIndex && portIndex < r.firstIndex + r.count)
            return fs::path(std::string(r.prefix) + std::to_string(portIndex - r.firstIndex));
    return std::nullopt;
}

bool ForgetIfStale(const fs::path& entry) {
    if (!IsStale(entry)) return false;
    RemoveEntryWhen(entry, IsStale);
    ForgetMarkBeside(entry);
    return true;
}

std::optional<fs::path> DevicePathOfPort(int portIndex) {
    if (portIndex < 0 || portIndex > MaxPortIndex) return std::nullopt;
    const fs::path entry = EntryOf(portIndex);
    std::error_code ec;
    if ((fs::is_symlink(entry, ec) || fs::exists(entry, ec)) && !ForgetIfStale(entry)) return entry;
    return DefaultDevicePath(portIndex);
}

std::optional<int> PortIndexOfDevice(const fs::path& device) {
    std::error_code ec;
    const fs::path wanted = fs::weakly_canonical(device, ec);
    for (const auto& e : fs::directory_iterator(PortMapDir(), ec)) {
        const auto index = PortIndexOfComName(e.path().filename().string());
        if (!index || ForgetIfStale(e.path())) continue;
        std::error_code ec2;
        if (e.path() == device || fs::weakly_canonical(e.path(), ec2) == wanted) return index;
    }
    for (const auto& r : Defaults) {
        const std::string p = device.string();
        const std::string prefix = r.prefix;
        if (p.compare(0, prefix.size(), prefix) != 0 || p.size() == prefix.size()) continue;
        int n = 0;
        bool digits = true;
        for (std::size_t i = prefix.size(); i < p.size(); ++i) {
            if (p[i] < '0' || p[i] > '9') digits = false;
            else n = n * 10 + (p[i] - '0');
            if (n > 1000) digits = false;
        }
        if (digits && n < r.count) return r.firstIndex + n;
    }
    return std::nullopt;
}

std::string MapPort(int portIndex, const fs::path& target, PortPacing pacing) {
    if (portIndex < 0 || portIndex > MaxPortIndex) return "port index outside COM1..COM257";
    std::error_code ec;
    fs::create_directories(PortMapDir(), ec);
    if (ec) return "cannot create " + PortMapDir().string() + ": " + ec.message();
    const fs::path entry = EntryOf(portIndex);
    // Before the new link: the old mark may name this very target, and a
    // terminal's link is dated back to the terminal's birth, before the mark.
    if (pacing == PortPacing::AsDevice) ::unlink(PacedMarkOf(entry).c_str());
    fs::path temp;
    for (int attempt = 0;; ++attempt) {
        temp = TempSibling(entry);
        if (::symlink(target.c_str(), temp.c_str()) == 0) break;
        if (errno != EEXIST || attempt + 1 == MaxTempAttempts)
            return "cannot create " + temp.string() + ": " + std::strerror(errno);
    }
    // A terminal's entry carries the terminal's birth time (see IsStale),
    // whatever the clock of the folder's file system says.
    struct stat device {};
    if (IsPseudoTerminalPath(target.lexically_normal()) && ::stat(target.c_str(), &device) == 0) {
        const timespec times[2] = {{0, UTIME_OMIT}, device.st_ctim};
        ::utimensat(AT_FDCWD, temp.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    if (::rename(temp.c_str(), entry.c_str()) != 0) {  // atomic: a reader sees the old link or the new one
        const int error = errno;
        ::unlink(temp.c_str());
        return "cannot replace " + entry.string() + ": " + std::strerror(error);
    }
    // After the link, so that the mark is never older than the link it is for.
    if (pacing == PortPacing::Paced)
        return WritePortMapFile(PacedMarkOf(entry).filename().string(), target.string() + "\n");
    return {};
}

std::optional<fs::path> PacedTarget(int portIndex) {
    if (portIndex < 0 || portIndex > MaxPortIndex) return std::nullopt;
    const fs::path entry = EntryOf(portIndex);
    if (!MarkCounts(entry, PacedMarkOf(entry))) return std::nullopt;
    return LinkTarget(entry);
}

void UnmapPort(int portIndex, const fs::path& target) {
    if (portIndex < 0 || portIndex > MaxPortIndex) return;
    RemoveEntryWhen(EntryOf(portIndex), [&](const fs::path& link) {
        std::error_code ec;
        return fs::is_symlink(link, ec) && fs::read_symlink(link, ec) == target;
    });
    ForgetMarkBeside(EntryOf(portIndex));
}

std::string WritePortMapFile(const std::string& name, std::string_view text) {
    std::error_code ec;
    fs::create_directories(PortMapDir(), ec);
    if (ec) return "cannot create " + PortMapDir().string() + ": " + ec.message();
    const fs::path file = PortMapDir() / name;
    // mkstemp makes the name unique and the file; the leading dot keeps it
    // from being taken for an entry.
    std::string temp = (PortMapDir() / ("." + name + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return "cannot create a file in " + PortMapDir().string() + ": " + std::strerror(errno);
    int error = ::fchmod(fd, PortMapFileMode) == 0 ? 0 : errno;
    for (std::string_view rest = text; error == 0 && !rest.empty();) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
        else if (n == 0) error = EIO;
        else if (errno != EINTR) error = errno;
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), file.c_str()) != 0) error = errno;
    if (error == 0) return {};
    ::unlink(temp.c_str());
    return "cannot write " + file.string() + ": " + std::strerror(error);
}

}  // namespace torvane::posix
