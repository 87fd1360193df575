#pragma once
// The keys open on the way down a subtree, deepest last, each closed when
// the walk ends however it ends.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

namespace win32 {

// `Level` holds an open HKEY as `key`.
template <class Level>
class OpenLevels {
public:
    OpenLevels() = default;
    OpenLevels(const OpenLevels&) = delete;
    OpenLevels& operator=(const OpenLevels&) = delete;
    ~OpenLevels()
    {
        while (!m_levels.empty()) {
            RegCloseKey(m_levels.back().key);
            m_levels.pop_back();
        }
    }
    std::vector<Level>& operator*() { return m_levels; }

private:
    std::vector<Level> m_levels;
};

} // namespace win32
