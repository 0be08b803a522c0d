// The download's progress on standard error: on a terminal one line redrawn
// in place (bar, percent, bytes, rate, time left) that fits the terminal's
// width; elsewhere a line at every tenth of the way.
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
    // The redrawn line for a terminal of `columns` columns: shorter than the
    // width, so the cursor never wraps; the bar shrinks first, then goes.
    static std::string TerminalLine(uint64_t done, uint64_t total, double elapsedSeconds, int columns);

private:
    bool m_enabled;
    bool m_terminal;
    bool m_drawn = false;
    int m_lastTenth = -1;
    size_t m_lastWidth = 0;
};
