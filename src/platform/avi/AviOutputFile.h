// The file under an AVI being written: appends go through one fixed buffer,
// and bytes already on disk can be patched in place. An append is all or
// nothing: when the disk refuses it, the logical end stays where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::avi {

class AviOutputFile {
public:
    static constexpr size_t kBufferSize = size_t(1) << 20;

    AviOutputFile() = default;
    ~AviOutputFile();
    AviOutputFile(const AviOutputFile&) = delete;
    AviOutputFile& operator=(const AviOutputFile&) = delete;

    // Creates or replaces the file. False with LastError() set on failure,
    // also for an output that cannot seek (a pipe, a terminal).
    bool Create(const char* path);
    // Closes the file; buffered bytes not flushed are dropped.
    void Close();

    // Where the next append goes: bytes on disk plus bytes buffered.
    uint64_t End() const { return m_diskEnd + m_buffered; }
    bool Append(const void* data, size_t length);
    // Zero bytes, for padding.
    bool AppendZeros(size_t length);
    // Drops everything appended from `end` on (end <= End()).
    void Rewind(uint64_t end);
    // Writes the buffered bytes. On failure the bytes not written stay
    // buffered and the next flush tries again.
    bool Flush();
    // Overwrites bytes that are on disk already (offset + length <= disk end).
    bool WriteAt(uint64_t offset, const void* data, size_t length);
    // Cuts the file at End() (after a flush), dropping what failed appends
    // may have left beyond it.
    bool TruncateAtEnd();

    // The system's error code of the latest failure (errno, or GetLastError()
    // on Windows).
    int LastError() const { return m_lastError; }

private:
    bool WriteFully(uint64_t offset, const uint8_t* data, size_t length);

    intptr_t m_fd = -1;  // the file's descriptor or handle, -1 when none
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_buffered = 0;   // bytes in m_buffer, to go at m_diskEnd
    uint64_t m_diskEnd = 0;  // bytes written to the file
    int m_lastError = 0;
};

}  // namespace platform::avi
