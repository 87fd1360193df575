#pragma once
// The printer registry model: reads HKEY_LOCAL_MACHINE\Printers, sorts its
// subkeys into valid and invalid printer entries, and deletes invalid ones.
#include "framework/CObject.h"
#include "framework/CStringList.h"
#include "framework/Registry.h"

#include <string_view>


class CRegistry : public CObject {
public:
    // Result codes of ScanPrinters and RestoreDefaults.
    static constexpr int kSuccess = 1;
    static constexpr int kRootFailed = -7;
    static constexpr int kPrintersKeyFailed = -2;
    // The key below HKEY_LOCAL_MACHINE whose subkeys are the printer entries.
    static constexpr const char16_t* kPrintersKey = u"Printers";

    CRegistry() = default;
    ~CRegistry() override = default; // m_listInvalid goes first, then m_listValid

    // Rebuilds both lists from the printers key; on failure they stay as they were.
    int ScanPrinters();
    // Deletes every invalid entry of the printers key; the lists stay as they are.
    int RestoreDefaults();
    bool HasInvalidPrinters() const { return m_listInvalid.GetCount() > 0; }
    // Whether a subkey of the printers key is one RestoreDefaults deletes.
    static bool IsInvalidPrinter(std::u16string_view name);
    bool HasValidPrinters() const { return m_listValid.GetCount() > 0; }

    CStringList m_listValid{10};
    CStringList m_listInvalid{10};

private:
    // Closed in reverse order when they go: the printers key first.
    struct OpenKeys {
        fw::OwnedKey root;
        fw::OwnedKey printers;
    };

    // Opens the root and the printers key, creating it when missing; shows the
    // failure and returns its result code, or kSuccess with both keys open.
    static int OpenPrinters(OpenKeys& keys, const char16_t* rootFailure);
};
