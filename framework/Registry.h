#pragma once
// The registry calls the tool relies on. Status 0 is success, anything else a
// failure, as with the Win32 calls these stand for.
#include "KeyName.h"

#include <cstdint>

namespace fw {

struct RegistryKeyObject;
using RegistryKey = RegistryKeyObject*;
using RegistryStatus = long;

inline constexpr RegistryStatus kRegistryOk = 0;
// Failures, numbered as Win32 numbers them.
inline constexpr RegistryStatus kRegistryNotFound = 2;        // ERROR_FILE_NOT_FOUND
inline constexpr RegistryStatus kRegistryAccessDenied = 5;    // ERROR_ACCESS_DENIED
inline constexpr RegistryStatus kRegistryBadHandle = 6;       // ERROR_INVALID_HANDLE
inline constexpr RegistryStatus kRegistryWriteFault = 29;     // ERROR_WRITE_FAULT
inline constexpr RegistryStatus kRegistryBadParameter = 87;   // ERROR_INVALID_PARAMETER
inline constexpr RegistryStatus kRegistryMoreData = 234;      // ERROR_MORE_DATA
inline constexpr RegistryStatus kRegistryNoMoreItems = 259;   // ERROR_NO_MORE_ITEMS
inline constexpr RegistryStatus kRegistryCorrupt = 1015;      // ERROR_BADDB
inline constexpr RegistryStatus kKeyDeleted = 1018;           // ERROR_KEY_DELETED
// The root key HKEY_LOCAL_MACHINE, as a handle value every port recognises.
inline const RegistryKey kLocalMachine = reinterpret_cast<RegistryKey>(static_cast<std::uintptr_t>(0x80000002));

class RegistryPort {
public:
    virtual ~RegistryPort() = default;

    // Opens `parent\subKey`; a null subKey opens another handle to `parent`.
    virtual RegistryStatus OpenKey(RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                                   std::uint32_t access, RegistryKey* result) = 0;
    // Opens `parent\subKey`, creating it first when it is missing.
    virtual RegistryStatus CreateKey(RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                                     std::uint32_t access, RegistryKey* result, bool* created) = 0;
    // Copies the name of subkey `index` (0-based) into `name`, NUL-terminated.
    // `capacity` holds the buffer's size in UTF-16 units, the NUL included;
    // on success it is set to the name's length without the NUL.
    virtual RegistryStatus EnumKey(RegistryKey key, std::uint32_t index, char16_t* name,
                                   std::uint32_t* capacity) = 0;
    // Removes the named subkey of `key`.
    virtual RegistryStatus DeleteKey(RegistryKey key, const char16_t* subKey) = 0;
    virtual RegistryStatus CloseKey(RegistryKey key) = 0;
    // Writes every change made so far to storage, and returns once it is
    // there: a registry kept in memory (Windows CE's) loses what it was not
    // told to keep at the next reset.
    virtual RegistryStatus FlushKey(RegistryKey key) = 0;
    // Whether any key went since the last flush: a deletion that failed part
    // way has still changed the registry, and what it removed is kept past
    // a reset only once flushed.
    virtual bool ChangedSinceFlush() const = 0;
};

// An open key, closed when its owner goes, unless closed before: a walk that
// is unwound (a signal while a message box is up) leaks no handle.
class OwnedKey {
public:
    OwnedKey() = default;
    OwnedKey(const OwnedKey&) = delete;
    OwnedKey& operator=(const OwnedKey&) = delete;
    ~OwnedKey() { Close(); }

    // Where an open call puts the new handle; the key must not be open.
    RegistryKey* Receive() { return &m_key; }
    RegistryKey Get() const { return m_key; }
    void Close();

private:
    RegistryKey m_key = nullptr;
};

// The calls the tool makes; they go to the platform's registry.
RegistryStatus OpenRegistryKey(RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                               std::uint32_t access, RegistryKey* result);
RegistryStatus CreateRegistryKey(RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                                 std::uint32_t access, RegistryKey* result, bool* created);
RegistryStatus EnumRegistryKey(RegistryKey key, std::uint32_t index, char16_t* name, std::uint32_t* capacity);
RegistryStatus DeleteRegistryKey(RegistryKey key, const char16_t* subKey);
RegistryStatus CloseRegistryKey(RegistryKey key);
RegistryStatus FlushRegistryKey(RegistryKey key);
bool RegistryChangedSinceFlush();

} // namespace fw
