/*
 * Finds which other processes have a given character device open by walking a /proc-style folder.
 * Each numeric entry other than this process has its descriptors stat'ed and matched by device
 * number, so any path to the same node counts. When the device is a pseudo-terminal's device side,
 * a process that also holds that terminal's controller (the far end) is left out. Holders are
 * named from their comm file and sorted by pid, and a process whose descriptors cannot be read for
 * lack of permission sets the unreadable flag. HolderList turns the result into one readable
 * phrase.
 */
#include "platform/posix/PortHolders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <system_error>

namespace torvane::posix {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PseudoTerminalFolder = "/dev/pts/";
constexpr std::string_view TtyIndexField = "tty-index:";  // fdinfo of a pseudo-terminal controller
// Every pseudo-terminal controller is opened through the multiplexer, 5:2
// (/dev/ptmx, /dev/pts/ptmx): only those descriptors need their fdinfo read.
constexpr unsigned MultiplexerMajor = 5;
constexpr unsigned MultiplexerMinor = 2;

// Matches only the multiplexer's device number, so fdinfo is read for controllers alone and not
// for every character device.
bool IsController(const struct stat& st) {
    return major(st.st_rdev) == MultiplexerMajor && minor(st.st_rdev) == MultiplexerMinor;
}

// Accepts the whole text or nothing: "12" gives 12, while "12a", an empty text, "." or "self" give
// nothing, which is how non-process entries are skipped.
std::optional<long> Number(std::string_view text) {
    long n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// The number of a pseudo-terminal's device side (/dev/pts/3 -> 3).
std::optional<long> PtsIndex(const fs::path& device) {
    // Only a path below /dev/pts/ with a numeric rest counts: "/dev/pts/ptmx" gives nothing.
    const std::string s = device.string();
    if (!s.starts_with(PseudoTerminalFolder)) return std::nullopt;
    return Number(std::string_view(s).substr(PseudoTerminalFolder.size()));
}

std::optional<long> ControllerIndex(const fs::path& fdinfo) {
    std::ifstream in(fdinfo);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(TtyIndexField)) {
            const auto first = line.find_first_not_of(" \t", TtyIndexField.size());
            // A tty-index line with no value does not end the search; later lines are still read.
            if (first != std::string::npos) return Number(std::string_view(line).substr(first));
        }
    return std::nullopt;
}

std::string CommandName(const fs::path& processDir) {
    std::ifstream in(processDir / "comm");
    std::string name;
    std::getline(in, name);
    // An unreadable or empty comm still yields a name to show.
    return name.empty() ? "another program" : name;
}

}  // namespace

PortHolders FindPortHolders(const fs::path& device, const fs::path& procRoot) {
    PortHolders found;
    struct stat target {};
    // Anything but a character device has no holders; the result stays empty.
    if (::stat(device.c_str(), &target) != 0 || !S_ISCHR(target.st_mode)) return found;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(device, ec);
    // Resolving links lets a by-id or port-map link to /dev/pts/3 still yield index 3; when
    // resolution fails, the path as given is used.
    const std::optional<long> ptsIndex = PtsIndex(ec ? device : resolved);
    const pid_t self = ::getpid();

    DIR* processes = ::opendir(procRoot.c_str());
    if (processes == nullptr) return found;
    while (const dirent* p = ::readdir(processes)) {
        const auto pid = Number(p->d_name);
        // The caller's own descriptor on the port would otherwise list this process as a holder.
        if (!pid || *pid == self) continue;
        const fs::path processDir = procRoot / p->d_name;
        DIR* fds = ::opendir((processDir / "fd").c_str());
        if (fds == nullptr) {
            // A process that ended meanwhile holds nothing.
            if (errno == EACCES || errno == EPERM) found.unreadable = true;
            continue;
        }
        bool holds = false, farEnd = false;
        while (const dirent* f = ::readdir(fds)) {
            if (f->d_name[0] == '.') continue;
            struct stat st {};
            // A descriptor closed meanwhile fails stat and is passed over.
            if (::stat((processDir / "fd" / f->d_name).c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
            if (st.st_rdev == target.st_rdev) {
                holds = true;
            } else if (ptsIndex && IsController(st) && ControllerIndex(processDir / "fdinfo" / f->d_name) == ptsIndex) {
                farEnd = true;
            }
        }
        ::closedir(fds);
        if (holds && !farEnd) found.named.push_back({static_cast<pid_t>(*pid), CommandName(processDir)});
    }
    ::closedir(processes);
    // Sorting by pid keeps the listing the same whatever order the folder was read in.
    std::sort(found.named.begin(), found.named.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return found;
}

std::string HolderList(const std::vector<PortHolder>& holders) {
    std::string list;
    for (std::size_t i = 0; i < holders.size(); ++i) {
        // Three holders give "a (pid 1), b (pid 2) and c (pid 3)"; one gives just "a (pid 1)".
        if (i > 0) list += i + 1 == holders.size() ? " and " : ", ";
        list += holders[i].name + " (pid " + std::to_string(holders[i].pid) + ")";
    }
    return list;
}

}  // namespace torvane::posix
