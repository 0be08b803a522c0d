/*
 * Serves a byte pipe of one instance from its inbound end and reads it only on request. The handle
 * is kept as an integer, with -1 for none. A failed create leaves -1, and the reading and closing
 * methods then do nothing, as they do after CloseReader.
 */
#include "PipeOutput.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

HANDLE ReaderOf(intptr_t reader) { return reinterpret_cast<HANDLE>(reader); }

// A name of its own for each pipe of the process.
std::string NewPipeName() {
    static std::atomic<unsigned> count{0};
    // The process id keeps runs that overlap apart, the count keeps pipes within one run apart.
    return "\\\\.\\pipe\\pexa-writer-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(++count);
}

}  // namespace

PipeOutput::PipeOutput(const std::string& /*directory*/) : m_path(NewPipeName()) {
    const HANDLE reader = ::CreateNamedPipeA(m_path.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                             65536, 65536, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE) << ::GetLastError();
    if (reader != INVALID_HANDLE_VALUE) m_reader = reinterpret_cast<intptr_t>(reader);
}

PipeOutput::~PipeOutput() { CloseReader(); }

void PipeOutput::CloseReader() {
    if (m_reader != -1) ::CloseHandle(ReaderOf(m_reader));
    m_reader = -1;
}

void PipeOutput::Drain(std::vector<uint8_t>& into) {
    if (m_reader == -1) return;
    uint8_t block[65536];
    DWORD held = 0;
    // Peeking first keeps ReadFile from waiting: it asks for no more than the bytes already held.
    while (::PeekNamedPipe(ReaderOf(m_reader), nullptr, 0, nullptr, &held, nullptr) && held > 0) {
        DWORD got = 0;
        if (!::ReadFile(ReaderOf(m_reader), block, std::min<DWORD>(held, sizeof block), &got, nullptr) || got == 0)
            return;
        into.insert(into.end(), block, block + got);
    }
}

// The pipe has one instance: its reader is the test's own (a closed one
// blocks no writer).
void PipeOutput::DrainUntil(const std::atomic<bool>& done) {
    std::vector<uint8_t> ignored;
    while (!done.load() && m_reader != -1) {
        Drain(ignored);
        ignored.clear();
        ::Sleep(10);
    }
}
