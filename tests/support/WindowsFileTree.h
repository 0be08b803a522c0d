// Files and folders of a Windows test, reached through the wide calls in the
// extended-length form, so that names of any length and any name a test
// makes on purpose (NUL.avi included) are seen as the file system holds them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

inline std::wstring Extended(const std::wstring& path) {
    return path.rfind(L"\\\\?\\", 0) == 0 ? path : L"\\\\?\\" + path;
}

inline bool MakeFolder(const std::wstring& path) {
    return ::CreateDirectoryW(Extended(path).c_str(), nullptr) != 0 || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

// The file's size, -1 when there is none.
inline int64_t SizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(Extended(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    return (int64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Every name in the folder.
inline std::vector<std::wstring> Listing(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(Extended(folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

inline void RemoveTree(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(Extended(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::DeleteFileW(Extended(path).c_str());
        return;
    }
    for (const std::wstring& name : Listing(path)) RemoveTree(path + L"\\" + name);
    ::RemoveDirectoryW(Extended(path).c_str());
}

inline bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
    const HANDLE file = ::CreateFileW(Extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool wrote = ::WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    ::CloseHandle(file);
    return wrote;
}

// A device file: one simulated device at `address`, port 8000, user "admin",
// password "names-only", with one recording of two seconds on channel 0 made
// of the media in `fixtures`, delivered as fast as it is taken.
inline bool WriteShortRecordingDevice(const std::wstring& path, const std::string& address, const std::string& fixtures) {
    return WriteWholeFile(path, R"({"delivery": {"pace": 0, "deliveryRate": 0}, "devices": [{
        "address": ")" + address + R"(", "port": 8000, "user": "admin", "password": "names-only",
        "video": ")" + fixtures + R"(/h264_704x576_25fps.h264", "audio": ")" + fixtures + R"(/alaw_8000hz_mono.alaw",
        "channels": [{"recordings": [
            {"start": "2025-01-10 08:00:00", "end": "2025-01-10 08:00:02", "type": 1}]}]}]})");
}

// A new folder below the temporary folder, named after `prefix`; empty when
// it cannot be made.
inline std::wstring MakeTemporaryFolder(const wchar_t* prefix) {
    wchar_t temp[MAX_PATH + 1];
    if (::GetTempPathW(MAX_PATH + 1, temp) == 0) return std::wstring();
    const std::wstring folder = std::wstring(temp) + prefix + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                std::to_wstring(::GetTickCount());
    return MakeFolder(folder) ? folder : std::wstring();
}

// A folder name with no form in the process's ANSI code page: Korean under
// 936 (GBK has no Hangul), Chinese under any other.
inline std::wstring NameOutsideTheCodePage() {
    return ::GetACP() == 936 ? L"\xB179\xD654 \xD3F4\xB354" : L"\x5F55\x50CF \x6587\x4EF6\x5939";
}

inline bool HasAnsiForm(const std::wstring& text) {
    BOOL lossy = FALSE;
    char ansi[256];
    ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, ansi, sizeof ansi, nullptr, &lossy);
    return !lossy;
}

}  // namespace testsupport
