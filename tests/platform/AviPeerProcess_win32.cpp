// Starting the peer programs from a test under Wine: they are the host's
// own (Linux) programs. Wine starts a Unix program through CreateProcess but
// neither passes it our standard handles nor reports its exit code, so a
// small shell script runs the program with its output in files and writes
// its exit status last; the test waits for that file. Windows paths in the
// arguments become the host's paths.
#include "platform/AviPeerTools.h"

#include "platform/AviTestMedia.h"

#include <windows.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace avitest {

namespace {

// Wine's own export: the host path of a Windows path, or "".
std::string HostPath(const std::string& windowsPath)
{
    using UnixName = char*(CDECL*)(LPCWSTR);
    static const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr)
        return "";
    const int units = ::MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, nullptr, 0);
    std::wstring wide(size_t(units > 0 ? units : 1), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide.data(), units);
    char* converted = unixName(wide.c_str());
    if (converted == nullptr)
        return "";
    std::string result(converted);
    ::HeapFree(::GetProcessHeap(), 0, converted);
    return result;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// An argument holding a Windows path, whole or after "name=", with the host's
// path in its place.
std::string HostArgument(const std::string& argument)
{
    const size_t equals = argument.find('=');
    const size_t start = equals == std::string::npos ? 0 : equals + 1;
    if (argument.size() < start + 3 || !IsDriveLetter(argument[start]) || argument[start + 1] != ':' ||
        (argument[start + 2] != '\\' && argument[start + 2] != '/'))
        return argument;
    const std::string host = HostPath(argument.substr(start));
    return host.empty() ? argument : argument.substr(0, start) + host;
}

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

bool HasTool(const std::string& name)
{
    for (const char* directory : {"Z:\\usr\\bin\\", "Z:\\bin\\", "Z:\\usr\\local\\bin\\"})
        if (::GetFileAttributesA((directory + name).c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
    return false;
}

ToolRun RunTool(const std::vector<std::string>& argv)
{
    ToolRun run;
    ScratchDirectory scratch;
    const std::string script = scratch / "run.sh";
    const std::string status = scratch / "status";
    {
        std::ofstream out(script, std::ios::binary);
        for (const std::string& argument : argv)
            out << Quoted(HostArgument(argument)) << ' ';
        out << "</dev/null >" << Quoted(HostPath(scratch / "out")) << " 2>" << Quoted(HostPath(scratch / "err"))
            << "\necho $? >" << Quoted(HostPath(scratch / "status.part")) << " && mv "
            << Quoted(HostPath(scratch / "status.part")) << ' ' << Quoted(HostPath(status)) << '\n';
    }
    std::string command = "/bin/sh " + HostPath(script);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return run;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Generous: a peer program reading a large file on a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (::GetFileAttributesA(status.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (std::chrono::steady_clock::now() > deadline)
            return run;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.exitCode = std::stoi(ReadText(status));
    run.out = ReadText(scratch / "out");
    run.err = ReadText(scratch / "err");
    return run;
}

}  // namespace avitest
