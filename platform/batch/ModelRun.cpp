#include "ModelRun.h"

#include "platform/common/ListCollation.h"
#include "WatchedRegistry.h"
#include "framework/CWinApp.h"
#include "registry/Registry.h"

#include <algorithm>
#include <set>
#include <utility>

namespace batch {
namespace {

// A model list in the order the dialog's sorted list box shows it: sorted,
// names that compare equal in the order they came. The model adds each name
// at the list's head, so a list read from a sorted key comes reversed.
std::vector<String16> InListOrder(const CStringList& list)
{
    std::vector<String16> names(list.begin(), list.end());
    const auto before = [](const String16& a, const String16& b) { return model::CompareListItems(a, b) < 0; };
    const bool reversed = std::adjacent_find(names.begin(), names.end(), [&before](const String16& a, const String16& b) {
                              return !before(b, a);
                          }) == names.end();
    if (reversed) {
        std::reverse(names.begin(), names.end());
    } else {
        std::stable_sort(names.begin(), names.end(), before);
    }
    return names;
}

// The names of `before` that `after` no longer holds, and those it still does.
void Compare(const std::vector<String16>& before, const std::vector<String16>& after, FileReport& report)
{
    std::multiset<String16> remaining(after.begin(), after.end());
    for (const String16& name : before) {
        const auto found = remaining.find(name);
        if (found != remaining.end()) {
            report.refused.push_back(name);
            remaining.erase(found);
        } else {
            report.deleted.push_back(name);
        }
    }
}

// The run itself, on whatever port the framework has.
bool RunModelOnce(Mode mode, FileReport& report, std::optional<std::vector<String16>>& found)
{
    CRegistry model;
    bool scanned = model.ScanPrinters() == CRegistry::kSuccess;
    if (scanned) {
        found = InListOrder(model.m_listInvalid);
    }
    if (scanned && mode == Mode::Restore && model.HasInvalidPrinters()) {
        model.RestoreDefaults();
        scanned = model.ScanPrinters() == CRegistry::kSuccess;
        Compare(*found, InListOrder(model.m_listInvalid), report);
    }
    report.valid = InListOrder(model.m_listValid);
    report.invalid = InListOrder(model.m_listInvalid);
    return scanned;
}

} // namespace

bool RunModel(Mode mode, FileReport& report, std::optional<std::vector<String16>>& found,
              fw::RegistryPort*& registry)
{
    WatchedRegistry watched(*registry);
    fw::RegistryPort* const inner = std::exchange(registry, &watched);
    const bool finished = RunModelOnce(mode, report, found);
    registry = inner;
    if (watched.CutShort()) {
        fw::ShowMessage(CutShortMessage(*watched.CutShort()).c_str());
        return false;
    }
    // An entry still there after the restore is a failure, told or not.
    return finished && report.refused.empty();
}

std::optional<std::vector<String16>> UndoStillToWrite(Mode mode, const std::optional<std::vector<String16>>& found)
{
    if (mode == Mode::Restore || !found || found->empty()) {
        return std::nullopt;
    }
    return *found;
}

} // namespace batch
