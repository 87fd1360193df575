/*
 * Counts finished files and, when standard error is a terminal and there is more than one file,
 * keeps a status line redrawn over itself. Count updates the totals on each call but draws only
 * when the interval has passed; Draw remembers the width now on screen, which Clear needs to blank
 * it. Other output to the terminal has to be preceded by Clear, and Finish comes last, since its
 * totals are those counted so far.
 */
#include "Progress.h"

#include <cstdio>
#include <unistd.h>

namespace batch {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

std::string Duration(double seconds)
{
    // Adding a half before the cut rounds to the nearest second: 59.6 becomes 60 and shows as
    // 1:00, while 3725 shows as 1:02:05.
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    }
    return text;
}

std::string Counted(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

// Members are initialised in the order of their declaration, so m_start must stay declared before
// m_lastDrawn, which copies it. The first line is thus drawn no sooner than one interval after the
// start.
Progress::Progress(std::size_t total)
    : m_shown(total > 1 && ::isatty(STDERR_FILENO) == 1), m_total(total), m_start(std::chrono::steady_clock::now()),
      m_lastDrawn(m_start)
{
}

void Progress::Draw(const std::string& text)
{
    // Blanks over what is left of a longer line: no terminal control needed.
    std::string line = "\r" + text;
    // Going from 40 characters to 37 adds 3 blanks, then writes the text again so that the cursor
    // ends right behind it.
    if (text.size() < m_drawnWidth) {
        line.append(m_drawnWidth - text.size(), ' ');
        line += "\r" + text;
    }
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    m_drawnWidth = text.size();
}

void Progress::Clear()
{
    if (m_shown && m_drawnWidth > 0) {
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(m_drawnWidth), "");
        std::fflush(stderr);
        m_drawnWidth = 0;
    }
}

void Progress::Count(const FileOutput& output)
{
    ++m_done;
    // Each file is read or failed; of those, some had invalid entries and
    // some were written, whichever way they ended.
    (output.ok ? m_read : m_failed) += 1;
    m_withInvalid += output.invalidFound ? 1 : 0;
    m_changed += output.changed ? 1 : 0;
    const auto now = std::chrono::steady_clock::now();
    if (!m_shown || now - m_lastDrawn < kRedrawEvery) {
        return;
    }
    m_lastDrawn = now;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const double rate = seconds > 0 ? static_cast<double>(m_done) / seconds : 0;
    char text[128];
    // After 20 of 100 files in 10 seconds the rate is 2 and 80 / 2 = 40 seconds are left, shown as
    // 0:40. The subtraction is unsigned, so Count must not be called more often than the total
    // given to the constructor.
    std::snprintf(text, sizeof text, "ostrevane: %zu/%zu files, %.0f a second, %s left", m_done, m_total, rate,
                  rate > 0 ? Duration(static_cast<double>(m_total - m_done) / rate).c_str() : "?");
    Draw(text);
}

void Progress::Finish()
{
    if (!m_shown) {
        return;
    }
    Clear();
    std::fprintf(stderr, "ostrevane: %s read, %s with invalid entries found, %s changed, %s failed\n",
                 Counted(m_read, "file", "files").c_str(), std::to_string(m_withInvalid).c_str(),
                 std::to_string(m_changed).c_str(), std::to_string(m_failed).c_str());
}

} // namespace batch
