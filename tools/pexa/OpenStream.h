// A stream handle of the adapter (live view, playback or download) that is
// stopped, with the matching stop export, when it goes out of scope.
#pragma once

#include <cstdint>

class OpenStream {
public:
    using StopFunction = uint8_t (*)(int32_t stream, int32_t, int32_t);

    OpenStream(StopFunction stop, int32_t stream) : m_stop(stop), m_stream(stream) {}
    ~OpenStream() { Stop(); }
    OpenStream(const OpenStream&) = delete;
    OpenStream& operator=(const OpenStream&) = delete;

    int32_t Handle() const { return m_stream; }
    // Stops the stream once; later calls do nothing. Returns the stop's result
    // (true also when it was stopped before).
    bool Stop() {
        if (m_stopped) return m_result;
        m_stopped = true;
        m_result = m_stop(m_stream, 0, 0) != 0;
        return m_result;
    }

private:
    StopFunction m_stop;
    int32_t m_stream;
    bool m_stopped = false;
    bool m_result = true;
};
