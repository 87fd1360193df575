/*
 * Drives RegFileStore against real files in a test directory: a test writes a registry file, opens
 * the printers key, lists or deletes subkeys through the store, closes the handles and compares
 * the file with the expected bytes. Deletions are held in memory until the keys close, so the
 * order of reading the file and closing the keys matters in what is checked. The listings show a
 * session's own deletions at once, before the file does. Later tests fork children to run the
 * store under a file size limit, to kill it midway, and to let two writers work on one file. Some
 * inputs also go through the import parser, which has to read names and strings as the store does.
 */
#include "RegFileFixture.h"
#include "platform/regimport/RegImport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One piece of a registry file, with \n as its line break; the line end and encoding under test
// are applied afterwards by Encode, so one list serves all combinations.
struct Section {
    std::string text;
    // True for the sections at or below HKEY_LOCAL_MACHINE\Printers\Bad in any letter case. Bad2
    // merely begins with the same letters and the HKEY_CURRENT_USER section has another root, so
    // both have to stay.
    bool deletedWithBad;
};

// Shaped like real exports: comments, escapes, a string holding line breaks
// and a key line, hex continuations, other roots, a removal line.
std::vector<Section> Sections(Form form)
{
    // The character U+5370 has no Windows-1252 byte, so only the Unicode forms carry it. The
    // literals are split before "cker" because a hex escape takes in all hex digits that follow:
    // "\xFCc" would be read as one escape with the c swallowed.
    const std::string local = form == Form::Windows1252 ? "Dr\xFC" "cker" : "Dr\xC3\xBC" "cker \xE5\x8D\xB0";
    // The two sections to be deleted are not neighbours: others, Bad2 among them, stand between
    // Bad and its Sub. Cutting one run of bytes from the file is therefore not enough to pass.
    return {
        {"Windows Registry Editor Version 5.00\n\n; exported from a device\n", false},
        {"[HKEY_LOCAL_MACHINE\\Printers]\n\"Default\"=\"PCL Laser\"\n\n", false},
        {"[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\n\"Port\"=\"LPT1:\"\n"
         "\"Quoted\"=\"say \\\"hi\\\" [not a key]\"\n"
         "\"Multi\"=\"first [HKEY_LOCAL_MACHINE\\Printers\\NotAKey] last\"\n\n",
         false},
        {"[HKEY_LOCAL_MACHINE\\Printers\\Bad]\n\"Blob\"=hex:00,01,02,\\\n  03,04\n@=\"x\"\n\n", true},
        {"[HKEY_CURRENT_USER\\Printers\\Bad]\n\"Kept\"=dword:00000001\n\n", false},
        {"[HKEY_LOCAL_MACHINE\\Printers\\Bad2]\n\"Name\"=\"" + local + "\"\n\n", false},
        {"[hkey_local_machine\\Printers\\bad\\Sub]\n\"Nested\"=\"gone with Bad\"\n\n", true},
        {"[-HKEY_LOCAL_MACHINE\\Printers\\Old]\n\n", false},
        {"[HKEY_LOCAL_MACHINE\\Printers\\" + local + "]\n\n", false},
        {"[HKEY_LOCAL_MACHINE\\Software\\Vendor]\n\"Path\"=\"C:\\\\Program Files\\\\\"\n", false},
    };
}

// Gives the file as first written, or, with `withoutBad`, the file expected after the deletion.
// Both come from the same list, so they can differ only by whole sections.
std::string Join(const std::vector<Section>& sections, bool withoutBad)
{
    std::string text;
    for (const Section& section : sections) {
        if (!(withoutBad && section.deletedWithBad)) {
            text += section.text;
        }
    }
    return text;
}

TEST_F(RegFileTest, DeletingAKeyRemovesExactlyItsSubtreeInEveryEncodingAndLineEnd)
{
    // Four encodings times three line ends make 12 files, each with a store of its own.
    for (const Form form : {Form::Utf16, Form::Utf8Mark, Form::Utf8, Form::Windows1252}) {
        for (const std::string lineEnd : {"\r\n", "\n", "\r"}) {
            SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(form) << ", line end " << lineEnd.size());
            const std::vector<Section> sections = Sections(form);
            WriteBytes(file, Encode(Join(sections, false), form, lineEnd));
            RegFileStore store(file);
            const auto keys = OpenPrinters(store);
            const String16 local = form == Form::Windows1252 ? u"Dr\u00FCcker" : u"Dr\u00FCcker \u5370";
            // NotAKey stands inside a string value and Old only in a removal line, so neither may
            // be listed. The nested Sub is not a direct child of Printers and is missing here too.
            EXPECT_EQ(Subkeys(store, keys.second), (Strings{u"Bad", u"Bad2", local, u"PCL Laser"}));
            // The file spells the key "Bad" and, in the Sub section, "bad"; asking for "BAD" shows
            // that the match ignores case both in the argument and in the file.
            EXPECT_EQ(store.DeleteKey(keys.second, u"BAD"), fw::kRegistryOk);
            EXPECT_EQ(Subkeys(store, keys.second), (Strings{u"Bad2", local, u"PCL Laser"}));
            // The listing above already lacks Bad while the file still has its old bytes: the
            // deletion is pending until the handles are closed.
            EXPECT_EQ(ReadBytes(file), Encode(Join(sections, false), form, lineEnd)) << "written before close";
            Close(store, keys);
            EXPECT_EQ(ReadBytes(file), Encode(Join(sections, true), form, lineEnd));
            // Two separate sections were removed, yet the session replaced the file once.
            EXPECT_EQ(store.FilesWritten(), 1);
            EXPECT_TRUE(store.Diagnostics().empty());
        }
    }
}

TEST_F(RegFileTest, ReadingAndEnumeratingNeverWrites)
{
    const std::string original = Encode(Join(Sections(Form::Utf8), false), Form::Utf8, "\r\n");
    WriteBytes(file, original);
    RegFileStore store(file);
    const auto keys = OpenPrinters(store);
    Subkeys(store, keys.second);
    Close(store, keys);
    // Comparing bytes cannot tell an identical rewrite from no write at all, so the count of files
    // written is checked as well.
    EXPECT_EQ(store.FilesWritten(), 0);
    EXPECT_EQ(ReadBytes(file), original);
}

TEST_F(RegFileTest, EnumeratesInCaseInsensitiveOrderAndRenumbersAfterADeletion)
{
    // Ordered by code unit, "C" (0x43) would come before "a" (0x61) and "b" (0x62). Key "a" is
    // known only through a\deeper, and that under PRINTERS in capitals, so the parent has to be
    // matched without regard to case as well.
    WriteBytes(file, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Printers\\b]\n[HKEY_LOCAL_MACHINE\\Printers\\C]\n"
                     "[HKEY_LOCAL_MACHINE\\PRINTERS\\a\\deeper]\n");
    RegFileStore store(file);
    const auto keys = OpenPrinters(store);
    EXPECT_EQ(Subkeys(store, keys.second), (Strings{u"a", u"b", u"C"}));
    char16_t name[256];
    // Counted in characters, with room for the closing NUL. It is passed by pointer, so it is set
    // anew before each call instead of being relied on to have kept its value.
    std::uint32_t capacity = 256;
    ASSERT_EQ(store.EnumKey(keys.second, 0, name, &capacity), fw::kRegistryOk);
    // Removes "a", the name just read at index 0. The remaining names move down: "b" is then at
    // index 0 and "C" at index 1.
    EXPECT_EQ(store.DeleteKey(keys.second, name), fw::kRegistryOk);
    capacity = 256;
    ASSERT_EQ(store.EnumKey(keys.second, 0, name, &capacity), fw::kRegistryOk);
    EXPECT_EQ(String16(name), u"b");
    capacity = 1; // too small for "b" and its NUL
    // Index 1 is "C" by now. One character and its NUL need a capacity of 2, so 1 yields
    // kRegistryMoreData and not a name cut short.
    EXPECT_EQ(store.EnumKey(keys.second, 1, name, &capacity), fw::kRegistryMoreData);
    Close(store, keys);
    EXPECT_EQ(ReadBytes(file), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Printers\\b]\n[HKEY_LOCAL_MACHINE\\Printers\\C]\n");
}

// Keys out of order, one of them in sections far apart: each is listed
// once, spelled as its first section spells it, and deleted whole.
TEST_F(RegFileTest, ListsKeysOutOfOrderOnceEachAndDeletesEverySectionOfOne)
{
    // Key b is spread over three sections: b, B\x and b\y, with other keys between them. Its first
    // section spells it in lower case, and that is the spelling the listing has to show.
    WriteBytes(file, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Printers\\d]\n[HKEY_LOCAL_MACHINE\\Printers\\b]\n"
                     "[HKEY_LOCAL_MACHINE\\Printers\\e]\n[HKEY_LOCAL_MACHINE\\Printers\\a]\n"
                     "[HKEY_LOCAL_MACHINE\\Printers\\B\\x]\n[HKEY_LOCAL_MACHINE\\Printers\\f]\n"
                     "[HKEY_LOCAL_MACHINE\\Printers\\c]\n[HKEY_LOCAL_MACHINE\\Printers\\b\\y]\n");
    RegFileStore store(file);
    const auto keys = OpenPrinters(store);
    EXPECT_EQ(Subkeys(store, keys.second), (Strings{u"a", u"b", u"c", u"d", u"e", u"f"}));
    EXPECT_EQ(store.DeleteKey(keys.second, u"B"), fw::kRegistryOk);
    EXPECT_EQ(Subkeys(store, keys.second), (Strings{u"a", u"c", u"d", u"e", u"f"}));
    Close(store, keys);
    // The sections that stay keep the order of the file (d, e, a, f, c); sorting belongs to the
    // listing and is not carried into the bytes.
    EXPECT_EQ(ReadBytes(file), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Printers\\d]\n[HKEY_LOCAL_MACHINE\\Printers\\e]\n"
                               "[HKEY_LOCAL_MACHINE\\Printers\\a]\n[HKEY_LOCAL_MACHINE\\Printers\\f]\n"
                               "[HKEY_LOCAL_MACHINE\\Printers\\c]\n");
}

// 8-bit text is read in one encoding a file: UTF-8 where all of it is, else
// Windows-1252 throughout, whatever byte decides it, by the store and the
// import alike; the bytes Windows-1252 leaves unassigned are the C1 controls
// of their own value, so that no two names read as one.
TEST_F(RegFileTest, EightBitTextIsReadInOneEncodingAFile)
{
    const std::string printers = "[HKEY_LOCAL_MACHINE\\Printers\\";
    // The bytes C3 A9 are one letter, U+00E9, in UTF-8 but two, U+00C3 and U+00A9, in
    // Windows-1252. In the second case E9 is followed by "j", which no UTF-8 sequence allows, so
    // the first name changes its reading too although its own bytes are valid. The third case has
    // the deciding byte in a value, after the name it affects.
    const struct {
        std::string text;
        Strings listed;
    } cases[] = {
        {printers + "caf\xC3\xA9]\n", {u"caf\u00E9"}},
        {printers + "caf\xC3\xA9]\n" + printers + "d\xE9j\xE0]\n", {u"caf\u00C3\u00A9", u"d\u00E9j\u00E0"}},
        {printers + "caf\xC3\xA9]\n\"S\"=\"\xE9\" ; a byte in a value decides too\n", {u"caf\u00C3\u00A9"}},
        {printers + "X\x81]\n" + printers + "X\x8D]\n", {u"X\u0081", u"X\u008D"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string bytes = "REGEDIT4\n\n" + c.text;
        WriteBytes(file, bytes);
        RegFileStore store(file);
        const auto keys = OpenPrinters(store);
        EXPECT_EQ(Subkeys(store, keys.second), c.listed);
        Close(store, keys);
        // The importer gets the same bytes as the store, so that a difference between the two
        // readers shows up as a different name.
        const regimport::ImportFile imported = regimport::ParseImport(bytes);
        // An assertion that stops the test, because the loop below indexes `imported.keys` by the
        // length of the expected list.
        ASSERT_EQ(imported.keys.size(), c.listed.size());
        for (std::size_t i = 0; i < c.listed.size(); ++i) {
            // The importer's path leaves out the root's name and starts at Printers.
            EXPECT_EQ(imported.keys[i].path, u"Printers\\" + c.listed[i]);
        }
    }
    // A string's bytes read as the file's other text does.
    for (const auto& [key, read] : {std::pair<std::string, std::u16string>{"F05\xE9", u"\u00E9\u20AC\u0160"},
                                    std::pair<std::string, std::u16string>{"F05", u"\u900A"}}) {
        // The value bytes E9 80 8A are the same in both rounds. With E9 before the "]" of the key
        // line the file is not UTF-8, and they are three Windows-1252 characters; without it they
        // are the single character U+900A.
        const regimport::ImportFile imported =
            regimport::ParseImport("REGEDIT4\n\n" + printers + key + "]\n\"S\"=\"\xE9\x80\x8A\"\n");
        // String data is held as UTF-16LE with its terminator, which is the two zero bytes added
        // here.
        EXPECT_EQ(imported.keys.at(0).values.at(0).data, fw::ToUtf16Le(read) + std::string(2, '\0'));
    }
    // A deletion that leaves text which alone would read as UTF-8 keeps the
    // file's reading with a line after its header; its undo does the same.
    const std::string kept = printers + "caf\xC3\xA9]\n";
    // The E9 and E0 in the second key are all that keeps this file from being UTF-8. Deleting that
    // key leaves only C3 A9, which would turn the kept name into another one at the next reading.
    WriteBytes(file, "REGEDIT4\n\n" + kept + printers + "d\xE9j\xE0]\n");
    {
        RegFileStore store(file);
        const auto keys = OpenPrinters(store);
        EXPECT_EQ(store.DeleteKey(keys.second, u"d\u00E9j\u00E0"), fw::kRegistryOk);
        Close(store, keys);
    }
    // In the added comment line the byte AB follows a space. It is a UTF-8 continuation byte and
    // cannot start a character, so the file still fails as UTF-8 and stays Windows-1252.
    EXPECT_EQ(ReadBytes(file), "REGEDIT4\n\n; text in Windows-1252, as in its registry file: \xAB\xE9\xBB\n" + kept);
    // A new store has only the file to go by, so this shows that the added line alone is enough to
    // keep the old reading of the name.
    RegFileStore after(file);
    const auto left = OpenPrinters(after);
    EXPECT_EQ(Subkeys(after, left.second), (Strings{u"caf\u00C3\u00A9"}));
    Close(after, left);
}

TEST_F(RegFileTest, CreatesAMissingFileTheWayRegeditWritesOne)
{
    const std::string nested = dir.File("data/ostrevane/registry.reg");
    RegFileStore store(nested);
    const auto keys = OpenPrinters(store);
    Close(store, keys);
    // A new file is UTF-16 with CRLF line ends and already holds the printers section.
    EXPECT_EQ(ReadBytes(nested), Encode("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Printers]\n",
                                        Form::Utf16, "\r\n"));
    EXPECT_EQ(store.FilesWritten(), 1);
}

TEST_F(RegFileTest, AddsThePrintersSectionAtTheEndInTheFilesOwnStyle)
{
    WriteBytes(file, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"x\"=\"1\""); // no final line break
    RegFileStore store(file);
    Close(store, OpenPrinters(store));
    // The last line had no break, so the first \n ends it and the second makes the blank line
    // before the new section. The line ends stay \n as in the rest of the file.
    EXPECT_EQ(ReadBytes(file), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"x\"=\"1\"\n\n[HKEY_LOCAL_MACHINE\\Printers]\n");
}

TEST_F(RegFileTest, AKeyThatOnlyADescendantNamesExists)
{
    WriteBytes(file, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Printers\\X\\Y]\n");
    RegFileStore store(file);
    const auto keys = OpenPrinters(store);
    EXPECT_EQ(Subkeys(store, keys.second), Strings{u"X"});
    Close(store, keys);
    // OpenPrinters adds a section where the key is missing, as the test before this one shows.
    // Here X\Y is enough for both Printers and X to exist, so nothing is added.
    EXPECT_EQ(store.FilesWritten(), 0);
}

TEST_F(RegFileTest, KeysOutsideThePrintersKeyAreBytesToKeepWhateverTheirNames)
{
    const std::string printers = "[HKEY_LOCAL_MACHINE\\Printers\\Bad]\n\"v\"=\"1\"\n\n[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\n";
    const std::string after = "[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\n";
    // A high surrogate, D800, in little-endian order and without its partner. The length is given
    // because the literal starts with a NUL and would otherwise come out empty.
    const std::string utf16Lone = std::string("\x00\xD8", 2);
    const std::string utf16Nul = std::string("\x00\x00", 2);
    // What precedes the printers key: names the registry could not hold.
    const std::pair<std::string, Form> cases[] = {
        {"[HKEY_CURRENT_USER\\A" + std::string(1, '\0') + "B]\n\"x\"=\"1\"\n\n", Form::Utf8},
        {"[HKEY_LOCAL_MACHINE\\Software\\A" + std::string(1, '\0') + "B]\n\n", Form::Utf8},
        {"[HKEY_LOCAL_MACHINE\\Software\\" + std::string(300, 'n') + "]\n\n", Form::Utf8},
        {"[HKEY_LOCAL_MACHINE\\Software\\\\X]\n\n", Form::Utf8},
        {"[HKEY_LOCAL_MACHINE\\Software\\\xC3]\n\n", Form::Utf8Mark},
        {"[HKEY_CURRENT_USER\\LONE]\n\n", Form::Utf16},
        {"[HKEY_LOCAL_MACHINE\\Software\\NUL]\n\n", Form::Utf16},
        // A whole-hive export names the root with a trailing backslash.
        {"[HKEY_LOCAL_MACHINE\\]\n\n[HKEY_LOCAL_MACHINE\\Software]\n\n", Form::Utf16},
        {"[HKEY_LOCAL_MACHINE\\]\n\n", Form::Utf8},
    };
    for (const auto& [before, form] : cases) {
        SCOPED_TRACE(before);
        std::string content;
        if (form == Form::Utf16) {
            content = Encode("REGEDIT4\n" + before + printers, form, "\r\n");
            for (const auto& [word, units] : {std::pair{std::string("LONE"), utf16Lone}, std::pair{std::string("NUL"), utf16Nul}}) {
                // Widened by hand, one zero byte after each ASCII character. Encoding the word as
                // Utf16 would put a byte-order mark in front, and the search would not find it
                // inside the file.
                const std::string encoded = Encode(word, Form::Utf8, "\n");
                std::string wide;
                for (const char c : encoded) {
                    wide += std::string{c, '\0'};
                }
                if (const std::size_t at = content.find(wide); at != std::string::npos) {
                    content.replace(at, wide.size(), units);
                }
            }
        } else {
            content = (form == Form::Utf8Mark ? "\xEF\xBB\xBF" : "") + std::string("REGEDIT4\n") + before + printers;
        }
        WriteBytes(file, content);
        RegFileStore store(file);
        const auto keys = OpenPrinters(store);
        EXPECT_EQ(Subkeys(store, keys.second), (Strings{u"Bad", u"PCL Laser"}));
        EXPECT_EQ(store.DeleteKey(keys.second, u"Bad"), fw::kRegistryOk);
        Close(store, keys);
        Report(store);
        EXPECT_TRUE(store.Diagnostics().empty());
        // Encode puts a two-byte mark before UTF-16 text. The encoded size of `printers` is thus 2
        // more than the bytes it takes up at the end of `content`, hence the + 2, and the mark of
        // the encoded `after` is dropped by substr(2). Everything before the printers key is
        // compared with the original bytes.
        const std::string expected = form == Form::Utf16 ? content.substr(0, content.size() - Encode(printers, form, "\r\n").size() + 2) +
                                                               Encode(after, form, "\r\n").substr(2)
                                                         : content.substr(0, content.size() - printers.size()) + after;
        EXPECT_EQ(ReadBytes(file), expected);
    }
}

TEST_F(RegFileTest, UnderThePrintersKeyALoneSurrogateIsListedAndALongNameEndsTheWalk)
{
    // UTF-16: "X" and a lone high surrogate.
    std::string content = Encode("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Printers\\X#]\n[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\n",
                                 Form::Utf16, "\r\n");
    // In UTF-16LE "#" is the bytes 23 00, which are replaced by 00 D8, the lone unit D800. The
    // explicit lengths keep the NUL bytes in both strings.
    content.replace(content.find(std::string("#\0", 2)), 2, std::string("\x00\xD8", 2));
    WriteBytes(file, content);
    {
        RegFileStore store(file);
        const auto keys = OpenPrinters(store);
        EXPECT_EQ(Subkeys(store, keys.second), (Strings{u"PCL Laser", String16(u"X") + char16_t(0xD800)}));
        EXPECT_EQ(store.DeleteKey(keys.second, (String16(u"X") + char16_t(0xD800)).c_str()), fw::kRegistryOk);
        Close(store, keys);
        Report(store);
    }
    EXPECT_EQ(ReadBytes(file), Encode("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\n", Form::Utf16, "\r\n"));

    // A name of 300 characters: the walk meets it at its index and ends there.
    const std::string longName(300, 'L');
    // In listing order the names are A, the long one, Z. The walk stops at index 1, so Z is not
    // reported even though its own name would fit.
    const std::string text = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Printers\\A]\n[HKEY_LOCAL_MACHINE\\Printers\\" + longName +
                             "]\n[HKEY_LOCAL_MACHINE\\Printers\\Z]\n";
    WriteBytes(file, text);
    RegFileStore store(file);
    const auto keys = OpenPrinters(store);
    EXPECT_EQ(Subkeys(store, keys.second), Strings{u"A"});
    Close(store, keys);
    // A name too long to list is not an error of the file: it opens, nothing is reported and
    // nothing is rewritten.
    EXPECT_TRUE(store.Diagnostics().empty());
    EXPECT_EQ(ReadBytes(file), text);
}

TEST_F(RegFileTest, RefusesMalformedFilesNamingTheLineAndLeavesThemAlone)
{
    // Each pair is a file and a part of the message expected for it, with the line number where
    // there is one. A continuation with nothing after it is reported on its own line, 3, but one
    // followed by a key line on that line, 4. The length 49 counts the whole literal with its
    // embedded NUL, which would otherwise end the string after "HP".
    const std::pair<std::string, std::string> cases[] = {
        {"Windows Registry Editor Version 4.00\n", ":1: not a registry file"},
        {"", ":1: not a registry file"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Printers\n", ":3: unterminated key line"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"b\"=hex:00,\\\n", ":3: broken continuation"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"b\"=hex:00,\\\n[HKEY_LOCAL_MACHINE\\B]\n", ":4: broken continuation"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"s\"=\"never closed\n\n", ":3: unterminated string value"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"name=1\n", ":3: unterminated value name"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Printers\\\\B]\n", ":2: empty key name"},
        {"\xEF\xBB\xBFREGEDIT4\n[HKEY_LOCAL_MACHINE\\Printers\\\xC3]\n", ":2: invalid UTF-8"},
        {Encode("REGEDIT4\n", Form::Utf16, "\n") + "x", "invalid UTF-16"},
        // A stray byte is on the last line, or after its break on a line of its own.
        {Encode("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]", Form::Utf16, "\n") + "x", ":2: invalid UTF-16"},
        {Encode("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n", Form::Utf16, "\n") + "x", ":3: invalid UTF-16"},
        // Listed cut short at the NUL, such a name could never be deleted.
        {std::string("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Printers\\HP\0Mobile]\n", 49), ":2: NUL character in a key name"},
        {Encode("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Printers\\HP", Form::Utf16, "\n") + std::string("\0\0M\0]\0", 6),
         ":2: NUL character in a key name"},
        {Encode("REGEDIT4\n", Form::Utf16, "\n").substr(2), ":1: UTF-16 without a byte-order mark"},
        {"\xFE\xFF" + std::string("\0R\0E\0G", 6), ":1: UTF-16 without a byte-order mark (or big-endian)"},
        // Megabytes without a line break: refused after the first few KiB.
        {std::string(1 << 20, 'A'), ":1: not a registry file"},
    };
    for (const auto& [content, diagnostic] : cases) {
        SCOPED_TRACE(content);
        WriteBytes(file, content);
        RegFileStore store(file);
        fw::RegistryKey root = nullptr;
        // Opening the root is enough to fail: the file is checked whole at that point, before a
        // subkey is asked for.
        EXPECT_NE(store.OpenKey(fw::kLocalMachine, nullptr, 0, 0, &root), fw::kRegistryOk);
        ASSERT_EQ(store.Diagnostics().size(), 1u);
        // rfind with position 0 can match only at the very start, so this tests that the message
        // begins with the path of the file.
        EXPECT_EQ(store.Diagnostics()[0].rfind(file, 0), 0u) << store.Diagnostics()[0];
        EXPECT_NE(store.Diagnostics()[0].find(diagnostic), std::string::npos) << store.Diagnostics()[0];
        EXPECT_EQ(ReadBytes(file), content);
    }
}

// Runs `work` in a child process whose files may not grow past `limit` bytes.
int RunWithFileSizeLimit(rlim_t limit, const std::function<int()>& work)
{
    return InChild([limit, &work] {
        ::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
        // Sets the soft and the hard limit. This happens in the child because limits last for the
        // life of a process, and the test process has to go on writing files of its own.
        const rlimit small{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &small);
        return work();
    });
}

// Names outside the printers key are read again from the file when such a
// key is listed: a file cut short in place behind the store's back fails that
// call, saying why, and no other.
TEST_F(RegFileTest, ANameThatCannotBeReadAgainFailsItsCallAndSaysWhy)
{
    WriteBytes(file, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Vendor]\n\n[HKEY_LOCAL_MACHINE\\Printers\\Old]\n");
    RegFileStore store(file);
    fw::RegistryKey root = nullptr;
    fw::RegistryKey key = nullptr;
    ASSERT_EQ(store.OpenKey(fw::kLocalMachine, nullptr, 0, 0, &root), fw::kRegistryOk);
    // Ten bytes are exactly "REGEDIT4" and the two line breaks after it, so the Software line is
    // gone from the very file the store has read.
    ASSERT_EQ(::truncate(file.c_str(), 10), 0);
    EXPECT_EQ(store.OpenKey(root, u"Software", 0, 0, &key), fw::kRegistryCorrupt);
    ASSERT_FALSE(store.Diagnostics().empty());
    EXPECT_EQ(store.Diagnostics().back(), "cannot read the registry file again: Input/output error");
    // The names under the printers key are kept from the first reading, so this still works on the
    // shortened file.
    ASSERT_EQ(store.OpenKey(root, u"Printers", 0, 0, &key), fw::kRegistryOk);
    EXPECT_EQ(Subkeys(store, key), Strings{u"Old"});
    store.CloseKey(key);
    store.CloseKey(root);
}

TEST_F(RegFileTest, AWriteThatCannotSucceedFailsAtOnceLeavingTheFileWholeAndNothingBeside)
{
    // The padding makes the file over 4000 bytes, so that no rewritten copy of it can fit the
    // limit of 1000.
    const std::string original = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"pad\"=\"" + std::string(4000, 'x') +
                                 "\"\n\n[HKEY_LOCAL_MACHINE\\Software\\Old]\n";
    WriteBytes(file, original);
    // The limit refuses a file this size: creating the printers key, which is
    // written at once, and a deletion, written later, both fail when asked for.
    const int result = RunWithFileSizeLimit(1000, [this] {
        RegFileStore store(file);
        fw::RegistryKey root = nullptr;
        fw::RegistryKey key = nullptr;
        store.OpenKey(fw::kLocalMachine, nullptr, 0, 0, &root);
        const bool createFailed = store.CreateKey(root, u"Printers", 0, 0, &key, nullptr) != fw::kRegistryOk;
        store.OpenKey(root, u"Software", 0, 0, &key);
        const bool deleteFailed = store.DeleteKey(key, u"Old") != fw::kRegistryOk;
        store.CloseKey(key);
        store.CloseKey(root);
        // The cause is said once: the deletion, in the same batch, is refused
        // without another attempt.
        const auto& told = store.Diagnostics();
        const bool explained = told.size() == 1 && told[0] == "cannot write " + file + ": File too large";
        // The outcome travels in the return value, since an expectation that failed in a forked
        // child would not be counted in the test process.
        return createFailed && deleteFailed && explained && store.FilesWritten() == 0 ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadBytes(file), original);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 2) << "the file and its lock file only";
}

} // namespace

namespace {

// A printers key with many invalid entries among kept ones, each section
// padded so that writing the file takes a while.
struct BigRegistry {
    // The file as the test writes it. It shares the kept sections with `after`, in the same order.
    std::string before;
    std::string after; // once every invalid entry is gone
};

BigRegistry MakeBigRegistry(int invalidEntries)
{
    BigRegistry files;
    // Appends to `before` in any case and to `after` only when kept, which keeps the two in step.
    const auto add = [&files](const std::string& section, bool kept) {
        files.before += section;
        if (kept) {
            files.after += section;
        }
    };
    add("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers]\r\n\r\n", true);
    // 915 bytes a section. With 3000 entries the file is close to 3 MB, and the 30 kept Software
    // sections (one for each hundred) break up the run of deleted ones.
    const std::string padding = "\"Driver\"=\"" + std::string(900, 'd') + "\"\r\n\r\n";
    for (int i = 0; i < invalidEntries; ++i) {
        add("[HKEY_LOCAL_MACHINE\\Printers\\Entry " + std::to_string(i) + "]\r\n" + padding, false);
        if (i % 100 == 0) {
            add("[HKEY_LOCAL_MACHINE\\Software\\Kept " + std::to_string(i) + "]\r\n" + padding, true);
        }
    }
    add("[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\r\n" + padding, true);
    return files;
}

TEST_F(RegFileTest, AKillAtAnyInstantLeavesTheOldFileOrTheNewOneWhole)
{
    const BigRegistry files = MakeBigRegistry(3000);
    // Kills land anywhere from the start to a little after a whole run.
    WriteBytes(file, files.before);
    const auto started = std::chrono::steady_clock::now();
    {
        RegFileStore store(file);
        DeleteAllBut(store, u"PCL Laser");
    }
    const auto wholeRun = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    // A quarter more than the measured time, in microseconds. A run of 200000 gives a span of
    // 250001, so delays go from 0 to 250000; the + 1 keeps the remainder below from dividing by
    // zero.
    const int span = static_cast<int>(wholeRun.count() * 5 / 4) + 1;
    std::srand(12345);
    int old = 0;
    int replaced = 0;
    for (int run = 0; run < 40; ++run) {
        WriteBytes(file, files.before);
        const pid_t child = ::fork();
        if (child == 0) {
            RegFileStore store(file);
            DeleteAllBut(store, u"PCL Laser");
            ::_exit(0);
        }
        ::usleep(static_cast<useconds_t>(std::rand() % span));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const std::string now = ReadBytes(file);
        // Any mixture or shortened file fails here. Only the size is printed, as the contents are
        // megabytes long.
        ASSERT_TRUE(now == files.before || now == files.after) << "run " << run << ": " << now.size() << " bytes";
        (now == files.before ? old : replaced) += 1;
    }
    // Recorded but not checked: how many kills land before or after the replacement depends on the
    // speed of the machine.
    RecordProperty("old", old);
    RecordProperty("replaced", replaced);
    // A clean run afterwards removes what the killed writers left behind.
    WriteBytes(file, files.before);
    RegFileStore store(file);
    DeleteAllBut(store, u"PCL Laser");
    EXPECT_EQ(ReadBytes(file), files.after);
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        EXPECT_EQ(entry.path().filename().string().find(".ostrevane-new."), std::string::npos) << entry.path();
    }
}

TEST_F(RegFileTest, TwoProcessesChangingOneFileLoseNothing)
{
    std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Kept]\r\n\"v\"=\"1\"\r\n\r\n";
    const int entries = 60;
    for (int i = 0; i < entries; ++i) {
        text += "[HKEY_LOCAL_MACHINE\\Printers\\K" + std::to_string(i) + "]\r\n\r\n";
    }
    WriteBytes(file, text);
    pid_t children[2];
    // Child 0 deletes K0, K2 and so on, child 1 the odd ones, 30 each. Neither touches the other's
    // keys, so each deletion should succeed however the two interleave.
    for (int parity = 0; parity < 2; ++parity) {
        children[parity] = ::fork();
        if (children[parity] == 0) {
            // One deletion per operation: each one its own locked write.
            RegFileStore store(file);
            for (int i = parity; i < entries; i += 2) {
                fw::RegistryKey root = nullptr;
                fw::RegistryKey printers = nullptr;
                store.OpenKey(fw::kLocalMachine, nullptr, 0, 0, &root);
                store.CreateKey(root, u"Printers", 0, 0, &printers, nullptr);
                const String16 name = u"K" + fw::FromUtf8(std::to_string(i));
                const bool deleted = store.DeleteKey(printers, name.c_str()) == fw::kRegistryOk;
                store.CloseKey(printers);
                store.CloseKey(root);
                // Each round must add exactly one write. With parity 1 and i = 5, the third round,
                // the count has to be (5 - 1) / 2 + 1 = 3.
                if (!deleted || store.FilesWritten() != (i - parity) / 2 + 1) {
                    for (const std::string& line : store.Diagnostics()) {
                        std::fprintf(stderr, "%s\n", line.c_str());
                    }
                    std::fprintf(stderr, "K%d: deleted %d, files written %d\n", i, deleted, store.FilesWritten());
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Had one process written back a listing read before the other's change, a section deleted by
    // the other would be here again.
    EXPECT_EQ(ReadBytes(file), "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Kept]\r\n\"v\"=\"1\"\r\n\r\n");
}

TEST_F(RegFileTest, AWalkKeepsOneListingWhileAnotherProgramWritesAndLosesNothingOfIt)
{
    WriteBytes(file, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Printers\\A]\n[HKEY_LOCAL_MACHINE\\Printers\\B]\n"
                     "[HKEY_LOCAL_MACHINE\\Printers\\C]\n");
    RegFileStore walker(file);
    const auto keys = OpenPrinters(walker);
    char16_t name[256];
    std::uint32_t capacity = 256;
    ASSERT_EQ(walker.EnumKey(keys.second, 0, name, &capacity), fw::kRegistryOk);
    EXPECT_EQ(String16(name), u"A");

    // A second store on the same file plays the other program. Its deletion reaches the file at
    // its Close, while the walker's keys are still open.
    RegFileStore other(file);
    const auto otherKeys = OpenPrinters(other);
    EXPECT_EQ(other.DeleteKey(otherKeys.second, u"A"), fw::kRegistryOk);
    Close(other, otherKeys);

    // The indices do not shift under the walk: index 1 is still B.
    capacity = 256;
    ASSERT_EQ(walker.EnumKey(keys.second, 1, name, &capacity), fw::kRegistryOk);
    EXPECT_EQ(String16(name), u"B");
    EXPECT_EQ(walker.DeleteKey(keys.second, u"B"), fw::kRegistryOk);
    // After its own deletion the same index holds the next name.
    capacity = 256;
    // The walker's own listing was A, B, C and is now A, C. A still counts in it, though it is
    // gone from the file, so index 1 is C.
    ASSERT_EQ(walker.EnumKey(keys.second, 1, name, &capacity), fw::kRegistryOk);
    EXPECT_EQ(String16(name), u"C");
    Close(walker, keys);
    // The walker's deletion is applied to the file as it stands now: B goes, and A, which the
    // walker still listed, is not written back.
    EXPECT_EQ(ReadBytes(file), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Printers\\C]\n");

    // The next open sees both programs' changes.
    const auto again = OpenPrinters(walker);
    EXPECT_EQ(Subkeys(walker, again.second), Strings{u"C"});
    Close(walker, again);
}

} // namespace
