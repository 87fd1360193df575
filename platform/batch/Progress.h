#pragma once
// Signs of life for a run over many files, on standard error when it is a
// terminal (never in a pipe or a file): files done of all, the rate and the
// time left, redrawn in place; at the end, one line of totals: the files
// read (all went well) and failed, which add up to all, and among all, those
// where invalid entries were found and those written.
#include "BatchOutput.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace batch {

class Progress {
public:
    explicit Progress(std::size_t total);
    // Takes the line away before other output reaches the terminal.
    void Clear();
    // Counts a finished file and redraws, at most ten times a second.
    void Count(const FileOutput& output);
    // Takes the line away and says the totals.
    void Finish();

private:
    void Draw(const std::string& text);

    bool m_shown;
    std::size_t m_total;
    std::size_t m_done = 0;
    std::size_t m_read = 0;
    std::size_t m_withInvalid = 0;
    std::size_t m_changed = 0;
    std::size_t m_failed = 0;
    std::size_t m_drawnWidth = 0;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDrawn;
};

} // namespace batch
