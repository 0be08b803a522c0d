#include "platform/WindowsPaths.h"

#include "platform/CurrentDirectoryLock.h"
#include "platform/WideText.h"

#include <cwctype>
#include <vector>

#include <windows.h>

namespace platform {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// \\?\ and \\.\ (either slash): names the system takes as they are.
bool IsLiteralForm(const std::wstring& path) {
    return path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
           IsSeparator(path[3]);
}

bool IsDeviceDigit(wchar_t c) { return (c >= L'1' && c <= L'9') || c == 0x00B9 || c == 0x00B2 || c == 0x00B3; }

// The part up to its first dot (or stream colon), trailing spaces removed,
// is one of the device names.
bool IsDeviceName(const std::wstring& part) {
    std::wstring base = part.substr(0, part.find_first_of(L".:"));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    for (wchar_t& c : base) c = static_cast<wchar_t>(std::towupper(c));
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL") return true;
    return base.size() == 4 && (StartsWith(base, L"COM") || StartsWith(base, L"LPT")) && IsDeviceDigit(base[3]);
}

bool IsReservedPart(const std::wstring& part) {
    if (part.empty() || part == L"." || part == L"..") return false;
    return part.back() == L'.' || part.back() == L' ' || IsDeviceName(part);
}

}  // namespace

bool HasReservedPart(const std::wstring& path) {
    // "\\.\NUL": a device named as one, on purpose.
    if (IsLiteralForm(path) && path[2] == L'.') return false;
    size_t start = IsLiteralForm(path) ? 4 : 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        std::wstring part = path.substr(start, end - start);
        // A drive ("C:") is no name of its own.
        if (part.size() >= 2 && part[1] == L':' && std::iswalpha(part[0])) part.erase(0, 2);
        if (IsReservedPart(part)) return true;
        start = end + 1;
    }
    return false;
}

std::wstring ExtendedPath(const std::wstring& path) {
    if (path.empty()) return std::wstring();
    if (IsLiteralForm(path)) return path;
    // GetFullPathNameW resolves against the current directory (and the
    // drive's own for "C:name"), turns '/' into '\' and removes "." and "..";
    // unlike the file calls, it has no length limit. Under the
    // current-directory lock: never against the parser module's folder while
    // the module is being loaded.
    CurrentDirectoryLock held;
    std::vector<wchar_t> full(MAX_PATH);
    for (;;) {
        const DWORD units = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (units == 0) return std::wstring();
        if (units < full.size()) {
            const std::wstring resolved(full.data(), units);
            if (IsLiteralForm(resolved)) return resolved;
            if (resolved.size() >= 2 && IsSeparator(resolved[0]) && IsSeparator(resolved[1]))
                return L"\\\\?\\UNC\\" + resolved.substr(2);
            return L"\\\\?\\" + resolved;
        }
        full.resize(units);
    }
}

std::wstring FileCallPath(const char* ansiPath) {
    const std::wstring wide = ansiPath != nullptr ? WideFromAnsi(ansiPath) : std::wstring();
    const std::wstring extended = wide.empty() || HasReservedPart(wide) ? std::wstring() : ExtendedPath(wide);
    if (extended.empty()) ::SetLastError(ERROR_INVALID_NAME);
    return extended;
}

}  // namespace platform
