// The download's progress on standard error: on a terminal one line redrawn
// in place (bar, percent, bytes, rate, time left); elsewhere a line at every
// tenth of the way.
#pragma once

#include <cstdint>
#include <string>

class ProgressBar {
public:
    explicit ProgressBar(bool enabled);

    void Show(uint64_t done, uint64_t total, double elapsedSeconds);
    // Ends the redrawn line, so that what follows starts on its own.
    void Finish();

    // The text of one progress line, without the bar.
    static std::string Figures(uint64_t done, uint64_t total, double elapsedSeconds);

private:
    bool m_enabled;
    bool m_terminal;
    bool m_drawn = false;
    int m_lastTenth = -1;
    size_t m_lastWidth = 0;
};
