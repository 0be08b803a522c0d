/*
 * Formats progress figures and decides when to write them. On a terminal, Show has TerminalLine
 * join Figures and Bar and writes the result over the line before; elsewhere it writes Figures
 * when the tenth changes. The width and tenth of the last output are kept between calls. Finish
 * belongs after the last Show, to end the open line.
 */
#include "ProgressBar.h"

#include "Console.h"
#include "Sizes.h"
#include "TimeText.h"

#include <algorithm>

namespace {

constexpr int kBarWidth = 30;
constexpr int kShortestBar = 10;

// Capped at 100 when done exceeds total, which also keeps Bar from computing a negative number of
// dashes.
int Percent(uint64_t done, uint64_t total) {
    if (total == 0) return 0;
    return static_cast<int>(std::min<uint64_t>(100, done * 100 / total));
}

std::string Bar(int percent, int width) {
    // Rounds down: 45 percent of 30 cells fills 13.
    const int filled = percent * width / 100;
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '-') +
           "]";
}

}  // namespace

ProgressBar::ProgressBar(bool enabled) : m_enabled(enabled), m_terminal(console::ErrIsTerminal()) {}

std::string ProgressBar::Figures(uint64_t done, uint64_t total, double elapsedSeconds) {
    const double rate = elapsedSeconds > 0 ? static_cast<double>(done) / elapsedSeconds : 0;
    std::string left = "--:--";
    // Without total >= done the unsigned subtraction would wrap around. Adding 0.5 rounds to the
    // nearest second.
    if (rate > 0 && total >= done)
        left = timetext::FormatDuration(static_cast<uint32_t>(static_cast<double>(total - done) / rate + 0.5));
    return console::Format("%3d%%  %s of %s  %s  %s left", Percent(done, total), sizes::Bytes(done).c_str(),
                           sizes::Bytes(total).c_str(), sizes::Rate(rate).c_str(), left.c_str());
}

std::string ProgressBar::TerminalLine(uint64_t done, uint64_t total, double elapsedSeconds, int columns) {
    const size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
    std::string figures = Figures(done, total, elapsedSeconds);
    if (figures.size() >= room) return figures.substr(0, room);
    // "[" bar "] " before the figures.
    const int barWidth = std::min<int>(kBarWidth, static_cast<int>(room - figures.size()) - 3);
    // With 80 columns and 50 characters of figures, the bar gets 79 - 50 - 3 = 26 cells; 67
    // characters would leave 9, so the bar is dropped.
    if (barWidth < kShortestBar) return figures;
    return Bar(Percent(done, total), barWidth) + " " + figures;
}

void ProgressBar::Show(uint64_t done, uint64_t total, double elapsedSeconds) {
    if (!m_enabled || total == 0) return;  // nothing reported yet
    const int percent = Percent(done, total);
    if (m_terminal) {
        const int columns = console::TerminalColumns();
        std::string line = TerminalLine(done, total, elapsedSeconds, columns);
        const size_t width = line.size();
        // Blank what is left of a longer line before, within the width.
        const size_t blank = std::min(m_lastWidth, static_cast<size_t>(std::max(columns - 1, 0)));
        if (width < blank) line += std::string(blank - width, ' ');
        // The width without the padding, since blanks need no blanking next time.
        m_lastWidth = width;
        console::ErrText("\r" + line);
        m_drawn = true;
        return;
    }
    const int tenth = percent / 10;
    // m_lastTenth starts at -1, so the first report is printed even at 0 percent.
    if (tenth == m_lastTenth) return;
    m_lastTenth = tenth;
    console::Err("  " + Figures(done, total, elapsedSeconds));
}

void ProgressBar::Finish() {
    if (m_drawn) console::ErrText("\n");
    m_drawn = false;
}
