#include "Console.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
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

void WriteLine(std::FILE* stream, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

void Out(const std::string& line) { WriteLine(stdout, line); }

void Err(const std::string& line) { WriteLine(stderr, line); }

void Error(const std::string& message) { Err("pexa: error: " + message); }

void ErrText(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

bool ErrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace console
