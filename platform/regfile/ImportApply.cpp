#include "ImportApply.h"

#include "framework/KeyName.h"
#include "platform/regformat/LineWalk.h"
#include "platform/regformat/NameRules.h"
#include "platform/regformat/Utf8Text.h"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>

namespace regfile {
namespace {

using regformat::ImportError;

// Text in the registry file's own encoding, as its reader will read it back
// with the rest of the file. 8-bit text is read in one encoding throughout:
// a file of ASCII alone takes Windows-1252 where that holds the text (as
// regedit's REGEDIT4) and the bytes cannot be read as UTF-8, else UTF-8,
// and is read so from then on. Throws ImportError at `line` where the file
// cannot hold the text.
std::string EncodedFor(RegDocument& document, std::u16string_view text, int line)
{
    const Encoding encoding = document.TextEncoding();
    if (encoding == Encoding::Utf16Le) {
        return fw::ToUtf16Le(text);
    }
    if (regformat::HasLoneSurrogate(text)) {
        throw ImportError(line, "a lone surrogate, which a registry file of UTF-8 or 8-bit text cannot hold");
    }
    std::string bytes;
    const bool ascii = std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
    if (ascii || encoding == Encoding::Utf8Bom || encoding == Encoding::Utf8) {
        return fw::ToUtf8(text);
    }
    const bool holds = fw::ToWindows1252(text, bytes);
    if (encoding == Encoding::Windows1252) {
        if (!holds) {
            throw ImportError(line, "text that this 8-bit registry file, read as Windows-1252, cannot hold");
        }
        return bytes;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (holds && !regformat::IsUtf8(data, bytes.size())) {
        document.TakeEightBitEncoding(Encoding::Windows1252);
        return bytes;
    }
    document.TakeEightBitEncoding(Encoding::Utf8);
    return fw::ToUtf8(text);
}

// Whether lines of an import file in `encoding` are written into the
// registry file as they stand: where both read them alike. Bytes beyond
// ASCII written into a file of ASCII alone make it read as the import file
// is read.
bool CarriedAsTheyStand(RegDocument& document, std::string_view bytes, Encoding encoding)
{
    const Encoding target = document.TextEncoding();
    if (target == encoding) {
        return true;
    }
    if (encoding == Encoding::Ascii) {
        return target != Encoding::Utf16Le;
    }
    if (target != Encoding::Ascii || (encoding != Encoding::Utf8 && encoding != Encoding::Windows1252)) {
        return false;
    }
    if (regformat::BeyondAscii<1>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
        document.TakeEightBitEncoding(encoding);
    }
    return true;
}

bool EndsWithLineBreak(std::string_view bytes, Encoding encoding)
{
    const std::size_t unit = encoding == Encoding::Utf16Le ? 2 : 1;
    if (bytes.size() < unit) {
        return false;
    }
    const char last = bytes[bytes.size() - unit];
    return (last == '\n' || last == '\r') && (unit == 1 || bytes.back() == '\0');
}

// Lines of the import file, from its line `line` on, for the registry file:
// as they stand where the two read them alike, else each decoded and
// written in the file's; in the line ends `lineEnd`, ending with a break,
// and refused where one would be longer than the store reads.
std::string LinesFor(RegDocument& document, std::string_view bytes, regimport::Encoding encoding, int line,
                     std::string_view lineEnd)
{
    std::string lines =
        CarriedAsTheyStand(document, bytes, encoding)
            ? regimport::WithLineEnds(bytes, encoding, lineEnd)
            : regimport::WithLineEnds(EncodedFor(document, regimport::TextOf(bytes, encoding), line),
                                      document.TextEncoding(), lineEnd);
    if (!EndsWithLineBreak(lines, document.TextEncoding())) {
        lines += lineEnd;
    }
    if (const int tooLong = regimport::FirstLineTooLong(lines, document.TextEncoding())) {
        throw ImportError(line + tooLong - 1, std::string(regformat::kLineTooLong) + " once written in the registry file");
    }
    return lines;
}

// What the import does to each value of a key: the last word for each name.
std::vector<const regformat::Value*> Effects(const regimport::Key& key)
{
    std::vector<const regformat::Value*> effects;
    for (const regformat::Value& value : key.values) {
        const auto same = std::find_if(effects.begin(), effects.end(), [&value](const regformat::Value* effect) {
            return regimport::SameValueName(*effect, value);
        });
        if (same != effects.end()) {
            *same = &value;
        } else {
            effects.push_back(&value);
        }
    }
    return effects;
}

// The sections of the printers key and below, by folded path, read once, so
// that an import of many keys costs one pass and a lookup a key; an import
// touches nothing else. Looked up by hashing: paths below one key share a
// long start, which an ordered lookup would compare again at every step.
// Their order is made only for the first key the import removes, whose
// subtree it finds.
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

    // The sections that are the key itself, in file order; its path folded.
    std::vector<std::size_t> Of(const String16& folded) const
    {
        const auto found = m_sections.find(folded);
        return found == m_sections.end() ? std::vector<std::size_t>{} : found->second;
    }

    void Set(const String16& folded, std::size_t section)
    {
        if (m_ordered) {
            m_ordered->insert(folded);
        }
        m_sections[folded] = {section};
    }

    // Takes out the key and every key below it; their sections.
    std::vector<std::size_t> RemoveSubtree(const String16& folded)
    {
        if (!m_ordered) {
            m_ordered.emplace();
            for (const auto& entry : m_sections) {
                m_ordered->insert(entry.first);
            }
        }
        std::vector<std::size_t> removed;
        const auto take = [&](auto begin, auto end) {
            for (auto at = begin; at != end; ++at) {
                std::vector<std::size_t>& sections = m_sections.at(*at);
                removed.insert(removed.end(), sections.begin(), sections.end());
                m_sections.erase(*at);
            }
            m_ordered->erase(begin, end);
        };
        const auto self = m_ordered->find(folded);
        if (self != m_ordered->end()) {
            take(self, std::next(self));
        }
        // Below it: the paths from "key\" up to "key]", ']' following '\'.
        take(m_ordered->lower_bound(folded + u'\\'), m_ordered->lower_bound(folded + u']'));
        return removed;
    }

private:
    std::unordered_map<String16, std::vector<std::size_t>> m_sections;
    std::optional<std::set<String16>> m_ordered;
};

// Sets and removes the key's values in its sections where they stand; a
// value new to the key goes after the last value of its last section. Each
// other line keeps its bytes; a value set to what it holds keeps its own.
bool MergeInto(RegDocument& document, const std::vector<std::size_t>& sections, const regimport::Key& key,
               regformat::Encoding encoding)
{
    const std::vector<const regformat::Value*> effects = Effects(key);
    std::vector<bool> placed(effects.size(), false);
    bool changed = false;
    for (std::size_t n = 0; n < sections.size(); ++n) {
        const std::string bytes = document.SectionBytes(sections[n]);
        regimport::SectionValues found;
        try {
            found = regimport::ValuesInSection(bytes, document.TextEncoding());
        } catch (const ImportError& error) {
            throw IoError{"cannot merge into the key HKEY_LOCAL_MACHINE\\" + fw::ToUtf8(key.path) +
                          ": its section's line " + std::to_string(error.line) + ": " + error.reason};
        }
        // The line end of the section's first line, or the file's where it has none.
        const std::string lineEnd =
            found.lineEnd.empty() ? document.Encoded(document.LineEnd()) : std::string(found.lineEnd);
        std::string merged;
        std::size_t copied = 0;
        for (const regimport::ValueInSection& old : found.values) {
            const auto effect = std::find_if(effects.begin(), effects.end(), [&old](const regformat::Value* value) {
                return regimport::SameValueName(*value, old.value);
            });
            if (effect == effects.end()) {
                continue;
            }
            merged.append(bytes, copied, old.byteStart - copied);
            copied = old.byteEnd;
            const regformat::Value& wanted = **effect;
            if (wanted.remove || placed[static_cast<std::size_t>(effect - effects.begin())]) {
                continue; // removed, or the same value spelled again
            }
            placed[static_cast<std::size_t>(effect - effects.begin())] = true;
            if (old.value.problem.empty() && wanted.problem.empty() && old.value.type == wanted.type &&
                old.value.data == wanted.data) {
                merged.append(bytes, old.byteStart, old.byteEnd - old.byteStart);
            } else {
                merged += LinesFor(document, wanted.bytes, encoding, wanted.line, lineEnd);
            }
        }
        if (n + 1 == sections.size()) {
            std::string added;
            for (std::size_t i = 0; i < effects.size(); ++i) {
                if (!placed[i] && !effects[i]->remove) {
                    added += LinesFor(document, effects[i]->bytes, encoding, effects[i]->line,
                                     lineEnd);
                }
            }
            if (!added.empty()) {
                const std::size_t at = std::max(copied, found.bodyEnd);
                merged.append(bytes, copied, at - copied);
                copied = at;
                if (!EndsWithLineBreak(merged, document.TextEncoding())) {
                    merged += lineEnd;
                }
                merged += added;
            }
        }
        merged.append(bytes, copied);
        if (merged != bytes) {
            document.ReplaceSection(sections[n], std::move(merged));
            changed = true;
        }
    }
    return changed;
}

// A key the file does not hold: its section as the import gives it, every
// line of it, comments included: byte for byte where the two files share an
// encoding, else each line in the file's; its line ends the file's.
void AddKey(RegDocument& document, SectionIndex& index, const regimport::Key& key, const String16& folded,
            regimport::Encoding encoding)
{
    const std::string lineEnd = document.Encoded(document.LineEnd());
    const bool asWritten = !key.lineEndsDiffer && (key.lineEnd.empty() || key.lineEnd == lineEnd);
    if (asWritten && CarriedAsTheyStand(document, key.bytes, encoding)) {
        document.AppendSection(key.bytes, key.path);
    } else {
        document.AppendSection(LinesFor(document, key.bytes, encoding, key.line, lineEnd), key.path);
    }
    index.Set(folded, document.SectionCount() - 1);
}

} // namespace

bool ApplyImport(RegDocument& document, const regimport::ImportText& file)
{
    SectionIndex index(document);
    // Room for the keys it may add, as the import spells them; what is not
    // used is never touched.
    document.ReserveAppended(file.bytes.size());
    bool changed = false;
    regimport::ForEachKey(file, [&](const regimport::Key& key) {
        const String16 folded = fw::FoldKeyName(key.path);
        if (key.remove) {
            for (const std::size_t section : index.RemoveSubtree(folded)) {
                document.DeleteSection(section);
                changed = true;
            }
        } else if (const std::vector<std::size_t> sections = index.Of(folded); !sections.empty()) {
            changed = MergeInto(document, sections, key, file.encoding) || changed;
        } else {
            AddKey(document, index, key, folded, file.encoding);
            changed = true;
        }
    });
    return changed;
}

} // namespace regfile
