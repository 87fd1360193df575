#include "Registry.h"

#include "framework/CWinApp.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr const char16_t* kScanRootFailure = u"Failed to open Registry";
constexpr const char16_t* kRestoreRootFailure = u"Failed to open registry";
constexpr const char16_t* kPrintersKeyFailure = u"Failed to open Printer subkey";
constexpr const char16_t* kDeleteFailure = u"Registry reset failed";

enum class Entry { Valid, Ignored, Invalid };

// Whole names, compared unit by unit: letter case counts.
Entry Classify(std::u16string_view name)
{
    if (name == u"PCL Laser" || name == u"PCL Inkjet") {
        return Entry::Valid;
    }
    if (name == u"Ports") {
        return Entry::Ignored;
    }
    return Entry::Invalid;
}

// Reads the subkeys of `key` by index until a step fails. `visit` gets each
// name and answers whether the entry has gone from that index, in which case
// the index is read again: the registry has moved the next entry into it.
template <class Visit>
void WalkSubkeys(fw::RegistryKey key, Visit visit)
{
    // The longest name a registry allows (255 units) and its terminating NUL.
    char16_t name[fw::kMaxKeyName + 1];
    std::uint32_t index = 0;
    while (true) {
        std::uint32_t capacity = fw::kMaxKeyName + 1;
        if (fw::EnumRegistryKey(key, index, name, &capacity) != fw::kRegistryOk) {
            return;
        }
        if (!visit(std::u16string_view(name))) {
            ++index;
        }
    }
}

} // namespace

bool CRegistry::IsInvalidPrinter(std::u16string_view name)
{
    return Classify(name) == Entry::Invalid;
}

int CRegistry::OpenPrinters(OpenKeys& keys, const char16_t* rootFailure)
{
    if (fw::OpenRegistryKey(fw::kLocalMachine, nullptr, 0, 0, keys.root.Receive()) != fw::kRegistryOk) {
        fw::ShowMessage(rootFailure);
        return kRootFailed;
    }
    bool created = false;
    if (fw::CreateRegistryKey(keys.root.Get(), kPrintersKey, 0, 0, keys.printers.Receive(), &created) !=
        fw::kRegistryOk) {
        keys.root.Close(); // before the user is told
        fw::ShowMessage(kPrintersKeyFailure);
        return kPrintersKeyFailed;
    }
    return kSuccess;
}

int CRegistry::ScanPrinters()
{
    OpenKeys keys;
    if (const int result = OpenPrinters(keys, kScanRootFailure); result != kSuccess) {
        return result;
    }
    m_listValid.RemoveAll();
    m_listInvalid.RemoveAll();
    WalkSubkeys(keys.printers.Get(), [this](std::u16string_view name) {
        switch (Classify(name)) {
        case Entry::Invalid:
            m_listInvalid.AddHead(String16(name));
            break;
        case Entry::Valid:
            if (std::find(m_listValid.begin(), m_listValid.end(), name) == m_listValid.end()) {
                m_listValid.AddHead(String16(name));
            }
            break;
        case Entry::Ignored:
            break;
        }
        return false;
    });
    return kSuccess; // both keys close as they go
}

int CRegistry::RestoreDefaults()
{
    OpenKeys keys;
    if (const int result = OpenPrinters(keys, kRestoreRootFailure); result != kSuccess) {
        return result;
    }
    WalkSubkeys(keys.printers.Get(), [&keys](std::u16string_view name) {
        if (!IsInvalidPrinter(name)) {
            return false;
        }
        const String16 subKey(name);
        const fw::RegistryStatus status = fw::DeleteRegistryKey(keys.printers.Get(), subKey.c_str());
        // A key another program deleted first is gone as wanted, not refused.
        if (status == fw::kRegistryOk || status == fw::kRegistryNotFound) {
            return true;
        }
        fw::ShowMessage(kDeleteFailure);
        return false;
    });
    // A registry kept in memory keeps the deletions past a reset only once
    // told to (also those of a deletion that failed part way); a failure to
    // is a reset that failed.
    if (fw::RegistryChangedSinceFlush() && fw::FlushRegistryKey(keys.root.Get()) != fw::kRegistryOk) {
        keys.printers.Close();
        keys.root.Close(); // before the user is told
        fw::ShowMessage(kDeleteFailure);
    }
    return kSuccess; // both keys close as they go
}
