#include "Console.h"

#include "LocalText.h"
#include "NumberText.h"
#include "Wakeup.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace console {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return text;
}

namespace {

constexpr int kDefaultColumns = 80;

bool s_quiet = false;
bool s_verbose = false;
bool s_resultsToStderr = false;
int s_outFailure = 0;

// What a line's bytes are, and what they become when redirected.
enum class Encoding {
    kLocal,       // the local code page, written as it is
    kUtf8,        // UTF-8, written as it is
    kDeviceText,  // UTF-8, converted to the local code page
};

#ifdef _WIN32
// The console the stream writes to, null when it is redirected.
HANDLE ConsoleOf(std::FILE* stream) {
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    DWORD mode = 0;
    if (handle == -1 || !::GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode)) return nullptr;
    return reinterpret_cast<HANDLE>(handle);
}

// Writes the text to the console as UTF-16; false when it was not written whole.
bool WriteToConsole(HANDLE console, const std::string& text, Encoding encoding) {
    if (text.empty()) return true;
    const UINT codePage = encoding == Encoding::kLocal ? CP_ACP : CP_UTF8;
    const int length = static_cast<int>(text.size());
    const int units = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    if (units <= 0) return false;
    std::vector<wchar_t> wide(static_cast<size_t>(units));
    ::MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), units);
    for (size_t done = 0; done < wide.size();) {
        DWORD written = 0;
        if (!::WriteConsoleW(console, wide.data() + done, static_cast<DWORD>(wide.size() - done), &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}
#endif

// Writes the text without a line end; false when it was not written whole.
bool WriteText(std::FILE* stream, const std::string& text, Encoding encoding) {
#ifdef _WIN32
    if (HANDLE console = ConsoleOf(stream)) {
        // What the C stream holds goes first, so the order stays.
        std::fflush(stream);
        return WriteToConsole(console, text, encoding);
    }
#endif
    const std::string bytes = encoding == Encoding::kDeviceText ? localtext::FromUtf8(text) : text;
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() && std::fflush(stream) == 0;
}

// False when the line could not be written whole.
bool WriteLine(std::FILE* stream, const std::string& line, Encoding encoding = Encoding::kLocal) {
    errno = 0;
    return WriteText(stream, line + '\n', encoding);
}

void WriteResult(const std::string& line, Encoding encoding = Encoding::kLocal) {
    if (s_resultsToStderr) {
        WriteLine(stderr, line, encoding);
        return;
    }
    if (s_outFailure != 0) return;
    if (WriteLine(stdout, line, encoding)) return;
    s_outFailure = errno != 0 ? errno : EIO;
    // A waiting command ends at once: nobody reads what it would print.
    wakeup::Notify();
}

}  // namespace

void Out(const std::string& line) { WriteResult(line); }

void OutUtf8(const std::string& line) { WriteResult(line, Encoding::kUtf8); }

void OutDeviceText(const std::string& line) { WriteResult(line, Encoding::kDeviceText); }

void Status(const std::string& line) {
    if (!s_quiet) WriteLine(stderr, line);
}

void Err(const std::string& line) { WriteLine(stderr, line); }

void Error(const std::string& message) { Err("pexa: error: " + message); }

void ErrText(const std::string& text) { WriteText(stderr, text, Encoding::kLocal); }

void SetQuiet(bool quiet) { s_quiet = quiet; }

bool Quiet() { return s_quiet; }

void SetVerbose(bool verbose) { s_verbose = verbose; }

bool Verbose() { return s_verbose; }

void ResultsToStandardError() { s_resultsToStderr = true; }

int OutFailure() { return s_outFailure; }

std::FILE* BinaryStandardOutput() {
    std::fflush(stdout);
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    return stdout;
}

#ifdef _WIN32
bool ErrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

// The console window's width, as the standard error's console shows it.
static int WindowColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}
#else
bool ErrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

static int WindowColumns() {
    winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}
#endif

int TerminalColumns() {
    if (const char* columns = std::getenv("COLUMNS")) {
        const auto value = numbertext::ParseInt(columns);
        if (value && *value > 0 && *value < 10000) return static_cast<int>(*value);
    }
    const int columns = WindowColumns();
    return columns > 0 ? columns : kDefaultColumns;
}

}  // namespace console
