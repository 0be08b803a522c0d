#include "Paths.h"

#include "CliFailure.h"
#include "platform/WideText.h"
#include "platform/WindowsPaths.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace paths {

const char* const kAdapterFileName = "PexaAdapter.dll";

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool HasDrive(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// "C:\..." or "\\server\..." (also \\?\ and \\.\).
bool IsAbsolute(const std::string& path) {
    if (HasDrive(path) && path.size() >= 3 && IsSeparator(path[2])) return true;
    return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

std::wstring Wide(const std::string& path) { return platform::WideFromAnsi(path); }

// The ANSI form of a name the system gave in UTF-16; null when a character
// has none.
bool ToAnsi(const std::wstring& wide, std::string& ansi) {
    if (wide.empty()) return false;
    BOOL lossy = FALSE;
    const int length = static_cast<int>(wide.size());
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, &lossy);
    if (bytes <= 0 || lossy) return false;
    ansi.assign(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), length, ansi.data(), bytes, nullptr, &lossy);
    return !lossy;
}

// A folder the system names in UTF-16, in the ANSI code page that pexa and
// the adapter's interface use: as it is when every character has an ANSI
// form, else its short (8.3) name, which is plain ASCII. Empty when neither
// exists (short names can be switched off on a volume).
std::string AnsiFolder(const std::wstring& wide) {
    std::string ansi;
    if (ToAnsi(wide, ansi)) return ansi;
    std::vector<wchar_t> shortName(wide.size() + MAX_PATH);
    const DWORD units = ::GetShortPathNameW(wide.c_str(), shortName.data(), static_cast<DWORD>(shortName.size()));
    if (units > 0 && units < shortName.size() && ToAnsi(std::wstring(shortName.data(), units), ansi)) return ansi;
    return std::string();
}

std::string CurrentDirectory() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return std::string();
        if (length < buffer.size()) return AnsiFolder(std::wstring(buffer.data(), length));
        buffer.resize(length);
    }
}

std::string s_startDirectory;
bool s_startRemembered = false;

std::string Joined(const std::string& directory, const std::string& name) {
    return !directory.empty() && IsSeparator(directory.back()) ? directory + name : directory + "\\" + name;
}

// The drive or share the start directory lies on: "C:" or "\\server\share".
std::string StartRoot(const std::string& start) {
    if (HasDrive(start)) return start.substr(0, 2);
    size_t slash = start.find_first_of("/\\", 2);
    if (slash != std::string::npos) slash = start.find_first_of("/\\", slash + 1);
    return slash == std::string::npos ? start : start.substr(0, slash);
}

// "X:name": against the start directory when it lies on drive X, else
// against the drive's own current directory, as Windows resolves it.
std::string DriveRelative(const std::string& path, const std::string& start) {
    if (HasDrive(start) && (start[0] | 0x20) == (path[0] | 0x20)) return Joined(start, path.substr(2));
    const std::wstring wide = Wide(path);
    std::vector<wchar_t> full(MAX_PATH);
    for (;;) {
        const DWORD units = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (units == 0) return path;
        if (units < full.size()) {
            const std::wstring resolved(full.data(), units);
            const size_t slash = resolved.find_last_of(L'\\');
            // The folder part may lie outside the code page; the name is the user's.
            const std::string folder = AnsiFolder(resolved.substr(0, slash));
            return folder.empty() ? path : Joined(folder, path.substr(2));
        }
        full.resize(units);
    }
}

DWORD AttributesOf(const std::string& path) {
    const std::wstring extended = platform::ExtendedPath(Wide(path));
    return extended.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(extended.c_str());
}

std::string SystemMessage(DWORD error) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
        reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(error);
    if (text != nullptr) ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.'))
        message.pop_back();
    return message;
}

}  // namespace

void RememberStartDirectory() {
    s_startDirectory = CurrentDirectory();
    s_startRemembered = true;
}

std::string Absolute(const std::string& path) {
    if (path.empty() || IsAbsolute(path)) return path;
    if (!s_startRemembered) RememberStartDirectory();
    if (s_startDirectory.empty())
        throw CliFailure(ExitCode::kFailed, "the folder pexa was started in has no name in the ANSI code page (and no "
                                            "short name): give " + path + " as an absolute name");
    const std::string& start = s_startDirectory;
    // "\name" is on the start directory's drive, which need not be the
    // adapter's.
    if (IsSeparator(path[0])) return StartRoot(start) + path;
    if (HasDrive(path)) return DriveRelative(path, start);
    return Joined(start, path);
}

std::string ExecutableDirectory() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return ".";
        if (length < buffer.size()) {
            const std::wstring program(buffer.data(), length);
            const std::string folder = AnsiFolder(program.substr(0, program.find_last_of(L"\\/")));
            return folder.empty() ? "." : folder;
        }
        if (buffer.size() > (1u << 16)) return ".";
        buffer.resize(buffer.size() * 2);
    }
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    // The root keeps its separator: "C:\" and "\".
    if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

// Access rights (and the read-only attribute, which folders ignore) decide
// nothing alone: a file is made there and removed again.
bool IsWritableDirectory(const std::string& directory) {
    const std::wstring folder = platform::ExtendedPath(Wide(directory));
    if (folder.empty()) return false;
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        const std::wstring probe = folder + (folder.back() == L'\\' ? L"" : L"\\") + L".pexa-write-test-" +
                                   std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
        const HANDLE handle = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                            nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
            return true;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

Kind KindOf(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::kMissing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::kDirectory : Kind::kFile;
}

// Opened as the writers open it (for writing, others may read), without
// changing it.
std::string WhyNotReplaceable(const std::string& path) {
    const std::wstring extended = platform::ExtendedPath(Wide(path));
    const HANDLE handle = ::CreateFileW(extended.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
        return std::string();
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return "another process has it open (close it there, then try again)";
    return SystemMessage(error);
}

std::string WhyNotAFileName(const std::string& path) {
    if (!platform::HasReservedPart(Wide(path))) return std::string();
    return "Windows reserves that name for a device (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with any extension) "
           "or it ends with a dot or a space";
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    const std::wstring extended = platform::FileCallPath(path.c_str());
    if (extended.empty()) return nullptr;
    return ::_wfopen(extended.c_str(), platform::WideFromAnsi(mode).c_str());
}

bool RemoveFile(const std::string& path) {
    const std::wstring extended = platform::ExtendedPath(Wide(path));
    return !extended.empty() && ::DeleteFileW(extended.c_str()) != 0;
}

bool FileSize(const std::string& path, uint64_t& size) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const std::wstring extended = platform::ExtendedPath(Wide(path));
    if (extended.empty() || !::GetFileAttributesExW(extended.c_str(), GetFileExInfoStandard, &data)) return false;
    size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    return true;
}

std::string ForModuleLoader(const std::string& path) { return platform::Utf8FromWide(Wide(path)); }

}  // namespace paths
