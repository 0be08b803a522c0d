// The download's progress line fits the terminal it is drawn on.
#include "Console.h"
#include "ProgressBar.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

TEST(ProgressBar, FitsEveryTerminalWidth) {
    const uint64_t done = 1234 * kMiB;
    const uint64_t total = 4000 * kMiB;
    for (int columns : {1, 2, 10, 20, 40, 50, 60, 79, 80, 132, 300}) {
        const std::string line = ProgressBar::TerminalLine(done, total, 12.5, columns);
        // The last column stays free: 80 columns allow at most 79 characters, and 1 column allows
        // only an empty line.
        EXPECT_LT(line.size(), static_cast<size_t>(std::max(columns, 1))) << columns << " columns: \"" << line << "\"";
        EXPECT_FALSE(line.empty() && columns > 40) << columns;
    }
}

TEST(ProgressBar, KeepsTheFiguresAndShrinksOrDropsTheBar) {
    const std::string figures = ProgressBar::Figures(50, 100, 1);
    const std::string wide = ProgressBar::TerminalLine(50, 100, 1, 200);
    EXPECT_EQ(wide, "[" + std::string(15, '#') + std::string(15, '-') + "] " + figures);
    // With 16 columns beyond the figures, 15 are usable; two brackets and a space leave 12 cells,
    // half of them filled at 50 of 100. The wide line above stops at 30 cells.
    const std::string narrow = ProgressBar::TerminalLine(50, 100, 1, static_cast<int>(figures.size()) + 16);
    EXPECT_EQ(narrow, "[" + std::string(6, '#') + std::string(6, '-') + "] " + figures);
    // Four usable columns would leave a single cell, so the bar goes and the figures stand alone.
    EXPECT_EQ(ProgressBar::TerminalLine(50, 100, 1, static_cast<int>(figures.size()) + 5), figures);
}

TEST(ProgressBar, TakesTheWidthFromColumns) {
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const char* saved = std::getenv("COLUMNS");
    const std::string previous = saved != nullptr ? saved : "";
    setenv("COLUMNS", "57", 1);
    EXPECT_EQ(console::TerminalColumns(), 57);
    setenv("COLUMNS", "not a number", 1);
    EXPECT_GT(console::TerminalColumns(), 0);
    if (saved != nullptr)
        setenv("COLUMNS", previous.c_str(), 1);
    else
        unsetenv("COLUMNS");
}

}  // namespace
