#include "ImportApply.h"

#include "framework/KeyName.h"
#include "platform/regimport/RegExport.h"

#include <algorithm>
#include <map>

namespace regfile {
namespace {

bool SameEncoding(Encoding document, regimport::Encoding import)
{
    return (document == Encoding::Utf16Le) == (import == regimport::Encoding::Utf16Le) &&
           (document == Encoding::Utf8Bom) == (import == regimport::Encoding::Utf8Bom);
}

// The sections of the printers key and below, by folded path, read once, so
// that an import of many keys costs one pass and a lookup a key; an import
// touches nothing else.
class SectionIndex {
public:
    explicit SectionIndex(const RegDocument& document)
    {
        String16 path;
        const RegDocument::Prefix printers(u"Printers");
        for (std::size_t i = 0; i < document.SectionCount(); ++i) {
            if (document.IsKeySection(i) && document.Starts(i, printers) != RegDocument::PrefixMatch::No) {
                document.PathOf(i, path);
                if (regimport::AtOrBelowPrinters(path)) {
                    m_sections[fw::FoldKeyName(path)].push_back(i);
                }
            }
        }
    }

    // The sections that are the key itself, in file order.
    std::vector<std::size_t> Of(const String16& path) const
    {
        const auto found = m_sections.find(fw::FoldKeyName(path));
        return found == m_sections.end() ? std::vector<std::size_t>{} : found->second;
    }

    void Set(const String16& path, std::size_t section) { m_sections[fw::FoldKeyName(path)] = {section}; }

    // Takes out the key and every key below it; their sections.
    std::vector<std::size_t> RemoveSubtree(const String16& path)
    {
        const String16 folded = fw::FoldKeyName(path);
        std::vector<std::size_t> removed;
        const auto take = [&](auto begin, auto end) {
            for (auto at = begin; at != end; ++at) {
                removed.insert(removed.end(), at->second.begin(), at->second.end());
            }
            m_sections.erase(begin, end);
        };
        const auto self = m_sections.find(folded);
        if (self != m_sections.end()) {
            take(self, std::next(self));
        }
        // Below it: the paths from "key\" up to "key]", ']' following '\'.
        take(m_sections.lower_bound(folded + u'\\'), m_sections.lower_bound(folded + u']'));
        return removed;
    }

private:
    std::map<String16, std::vector<std::size_t>> m_sections;
};

void Add(RegDocument& document, SectionIndex& index, const regimport::Key& key, regimport::Encoding encoding)
{
    const std::vector<std::size_t> sections = index.Of(key.path);
    const bool removesValues =
        std::any_of(key.values.begin(), key.values.end(), [](const regimport::Value& value) { return value.remove; });
    if (sections.empty() && !removesValues && SameEncoding(document.TextEncoding(), encoding)) {
        document.AppendSection(key.bytes, SplitKeyPath(key.path)); // as the file gave it, byte for byte
        index.Set(key.path, document.SectionCount() - 1);
        return;
    }
    // Merged into the key's own section (one text of all of them, where a
    // key is spelled in several), which moves to the end.
    String16 text = regimport::ExportKeyLine(key.path);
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
    document.AppendSection(document.Encoded(merged), SplitKeyPath(key.path));
    index.Set(key.path, document.SectionCount() - 1);
}

} // namespace

void ApplyImport(RegDocument& document, const regimport::ImportFile& file)
{
    SectionIndex index(document);
    for (const regimport::Key& key : file.keys) {
        if (key.remove) {
            for (const std::size_t section : index.RemoveSubtree(key.path)) {
                document.DeleteSection(section);
            }
        } else {
            Add(document, index, key, file.encoding);
        }
    }
}

} // namespace regfile
