// File I/O that passes through to the C library but fails the calls a test
// names, with the error code a full (or broken) disk would give.
#pragma once

#include "platform/FileIo.h"

#include <cerrno>
#include <map>
#include <optional>

class ScriptedFileIo : public platform::FileIo {
public:
    struct Failure {
        size_t stored;  // items really written before the failure
        int error;      // the system error code it leaves
    };

    std::map<int, Failure> writeFailures;  // by write call, counted from 1
    int writes = 0;

    size_t Write(const void* data, size_t itemSize, size_t items, std::FILE* file) override {
        const auto failure = writeFailures.find(++writes);
        m_scriptedError.reset();
        if (failure == writeFailures.end()) return FileIo::Write(data, itemSize, items, file);
        const size_t stored = FileIo::Write(data, itemSize, failure->second.stored, file);
        m_scriptedError = failure->second.error;
        return stored;
    }

    // The scripted failure's code, else the system's.
    int LastError() override { return m_scriptedError ? *m_scriptedError : FileIo::LastError(); }

private:
    std::optional<int> m_scriptedError;  // of the latest call, when it was scripted to fail
};
