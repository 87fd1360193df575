#include "ImportApply.h"

#include "KeyListing.h"
#include "framework/KeyName.h"

#include <algorithm>

namespace regfile {
namespace {

KeyPath Split(const String16& path)
{
    KeyPath names;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find(u'\\', start), path.size());
        names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// The sections that are the key itself (not its subkeys), in file order.
std::vector<std::size_t> SectionsOf(const RegDocument& document, const String16& path)
{
    std::vector<std::size_t> sections;
    String16 sectionPath;
    for (std::size_t i = 0; i < document.SectionCount(); ++i) {
        if (document.IsKeySection(i) && document.MayStartWith(i, path)) {
            document.PathOf(i, sectionPath);
            if (fw::CompareKeyNames(sectionPath, path) == 0) {
                sections.push_back(i);
            }
        }
    }
    return sections;
}

bool SameEncoding(Encoding document, regimport::Encoding import)
{
    return (document == Encoding::Utf16Le) == (import == regimport::Encoding::Utf16Le) &&
           (document == Encoding::Utf8Bom) == (import == regimport::Encoding::Utf8Bom);
}

void Remove(RegDocument& document, const String16& path)
{
    KeyPath names = Split(path);
    const String16 name = names.back();
    names.pop_back();
    KeyListing(document, names).Remove(name, document);
}

void Add(RegDocument& document, const regimport::Key& key, regimport::Encoding encoding)
{
    const std::vector<std::size_t> sections = SectionsOf(document, key.path);
    const bool removesValues =
        std::any_of(key.values.begin(), key.values.end(), [](const regimport::Value& value) { return value.remove; });
    if (sections.empty() && !removesValues && SameEncoding(document.TextEncoding(), encoding)) {
        document.AppendSection(key.bytes, Split(key.path)); // as the file gave it, byte for byte
        return;
    }
    // Merged into the key's own section (one text of all of them, where a
    // key is spelled in several), which moves to the end.
    String16 text = u"[HKEY_LOCAL_MACHINE\\" + key.path + u"]\r\n";
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const String16 section = document.SectionText(sections[i]);
        if (i == 0) {
            text = section;
        } else {
            const std::size_t lineEnd = section.find_first_of(u"\r\n");
            text += section.substr(std::min(section.find_first_not_of(u"\r\n", lineEnd), section.size()));
        }
        document.DeleteSection(sections[i]);
    }
    String16 merged;
    try {
        merged = regimport::MergeSection(text, key);
    } catch (const regimport::ImportError& error) {
        throw IoError{"cannot merge into the key HKEY_LOCAL_MACHINE\\" + fw::ToUtf8(key.path) +
                      ": its section's line " + std::to_string(error.line) + ": " + error.reason};
    }
    document.AppendSection(document.Encoded(merged), Split(key.path));
}

} // namespace

void ApplyImport(RegDocument& document, const regimport::ImportFile& file)
{
    for (const regimport::Key& key : file.keys) {
        if (key.remove) {
            Remove(document, key.path);
        } else {
            Add(document, key, file.encoding);
        }
    }
}

} // namespace regfile
