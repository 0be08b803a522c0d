#include "Console.h"

#include "NumberText.h"
#include "Wakeup.h"

#ifdef _WIN32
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

// False when the line could not be written whole.
bool WriteLine(std::FILE* stream, const std::string& line) {
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), stream) == line.size() &&
                         std::fputc('\n', stream) != EOF && std::fflush(stream) == 0;
    return written;
}

void WriteResult(const std::string& line) {
    if (s_resultsToStderr) {
        WriteLine(stderr, line);
        return;
    }
    if (s_outFailure != 0) return;
    if (WriteLine(stdout, line)) return;
    s_outFailure = errno != 0 ? errno : EIO;
    // A waiting command ends at once: nobody reads what it would print.
    wakeup::Notify();
}

}  // namespace

void Out(const std::string& line) { WriteResult(line); }

void Status(const std::string& line) {
    if (!s_quiet) WriteLine(stderr, line);
}

void Err(const std::string& line) { WriteLine(stderr, line); }

void Error(const std::string& message) { Err("pexa: error: " + message); }

void ErrText(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void SetQuiet(bool quiet) { s_quiet = quiet; }

bool Quiet() { return s_quiet; }

void SetVerbose(bool verbose) { s_verbose = verbose; }

bool Verbose() { return s_verbose; }

void ResultsToStandardError() { s_resultsToStderr = true; }

int OutFailure() { return s_outFailure; }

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
