// File I/O that passes through to the C library but fails the calls a test
// names, with the error code a full (or broken) disk would give.
#pragma once

#include "platform/FileIo.h"

#include <cerrno>
#include <map>

class ScriptedFileIo : public platform::FileIo {
public:
    struct Failure {
        size_t stored;  // items really written before the failure
        int error;      // errno it leaves
    };

    std::map<int, Failure> writeFailures;  // by write call, counted from 1
    std::map<int, int> flushFailures;      // by flush call, counted from 1: errno
    int writes = 0;
    int flushes = 0;

    size_t Write(const void* data, size_t itemSize, size_t items, std::FILE* file) override {
        const auto failure = writeFailures.find(++writes);
        if (failure == writeFailures.end()) return FileIo::Write(data, itemSize, items, file);
        const size_t stored = FileIo::Write(data, itemSize, failure->second.stored, file);
        errno = failure->second.error;
        return stored;
    }

    int Flush(std::FILE* file) override {
        const auto failure = flushFailures.find(++flushes);
        if (failure == flushFailures.end()) return FileIo::Flush(file);
        FileIo::Flush(file);
        errno = failure->second;
        return EOF;
    }
};
