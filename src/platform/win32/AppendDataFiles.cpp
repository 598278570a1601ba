/*
 * Appends text lines to files through the Win32 file API. Each call returns an empty string on
 * success and otherwise a message with the path and the Windows error code. prepareAppend()
 * creates the file and its folders ahead of time, and runLogPath() names the run log under the
 * user's local application data folder.
 */
#include "platform/win32/AppendDataFiles.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "platform/win32/RegistrySettings.h"

namespace torvane::win32 {

namespace {

// The file for appending, made with its folders when missing.
HANDLE OpenForAppend(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path file(Widen(path));
    // Errors are ignored here; a missing folder makes CreateFileW fail, and that failure is what
    // gets reported.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    // With append-only access every write lands at the end of the file, and OPEN_ALWAYS creates a
    // missing file.
    return ::CreateFileW(file.wstring().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::string AppendDataFiles::appendLine(const std::string& path, std::string_view line) {
    const HANDLE h = OpenForAppend(path);
    if (h == INVALID_HANDLE_VALUE) return "cannot open " + path + " (error " + std::to_string(::GetLastError()) + ")";
    std::string text(line);
    text += '\n';
    DWORD written = 0;
    const BOOL ok = ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    // The error is saved before CloseHandle, which may overwrite it.
    const DWORD error = ::GetLastError();
    ::CloseHandle(h);
    // A short write also counts as a failure.
    if (!ok || written != text.size()) return "cannot append to " + path + " (error " + std::to_string(error) + ")";
    return {};
}

std::string AppendDataFiles::prepareAppend(const std::string& path) {
    const HANDLE h = OpenForAppend(path);
    if (h == INVALID_HANDLE_VALUE) return "cannot open " + path + " (error " + std::to_string(::GetLastError()) + ")";
    ::CloseHandle(h);
    return {};
}

std::string AppendDataFiles::runLogPath() {
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    // An unset or empty variable falls back to the current folder.
    const std::filesystem::path base = local != nullptr && *local != L'\0' ? std::filesystem::path(local) : ".";
    return Narrow((base / "Torvane" / "runs.jsonl").wstring());
}

}  // namespace torvane::win32
