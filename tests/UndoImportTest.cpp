// Taking a restore back: the .reg text an undo file is made of, read back
// as the bytes it was made from; import files refused where they are wrong;
// and on the .reg store, the undo of a restore imported again.
#include "RegFileFixture.h"
#include "platform/regformat/LineWalk.h"
#include "platform/regimport/RegExport.h"
#include "platform/regimport/RegImport.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>

namespace {

using regimport::CheckImport;
using regformat::ImportError;
using regimport::ParseImport;

// Builds data byte by byte, which allows zero bytes anywhere; a plain string literal would end at
// the first one. The values are ints so that 0xFF can be written without a cast.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (const int value : values) {
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// Gives the store's reader a descriptor without a file on disk. Writing leaves the offset at the
// end, so it is set back to 0 before the descriptor is handed over, and the caller owns what it
// gets.
regfile::UniqueFd MemoryFile(const std::string& bytes)
{
    regfile::UniqueFd fd(::memfd_create("registry", MFD_CLOEXEC));
    regfile::WriteAll(fd.Get(), bytes.data(), bytes.size(), "memory");
    ::lseek(fd.Get(), 0, SEEK_SET);
    return fd;
}

// The form in which the registry holds a string: two zero bytes make one UTF-16 terminator, so
// u"x" becomes the four bytes 78 00 00 00.
std::string Utf16WithNul(std::u16string_view text)
{
    return fw::ToUtf16Le(text) + std::string(2, '\0');
}

const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
const std::string kPrintersA = "[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n";

// An import file, the line it is told by and what is said of it.
struct LineCase {
    std::string text;
    int line;
    // A fragment to be found in the message, not the whole of it.
    const char* reason;
};

// One value to export: `what` only labels a failure, and `data` holds the raw bytes as the
// registry would. The types are the registry's own numbers: 1 a string, 2 an expandable string, 3
// binary, 4 a dword, 7 a multi-string and 11 a qword.
struct ExportCase {
    const char* what;
    String16 name;
    bool isDefault;
    std::uint32_t type;
    std::string data;
};

TEST(RegExportTest, EveryKindOfValueReadsBackAsItsTypeAndBytesInLinesOfAtMost80)
{
    // With 300 bytes every byte value occurs, and at two hex digits and a comma each the value is
    // far too long for one line of 80, so the export has to continue it.
    std::string longBinary;
    for (int i = 0; i < 300; ++i) {
        longBinary += static_cast<char>(i);
    }
    // Text in quotes reads back with a terminator added. Strings with no NUL, of odd length or of
    // no bytes would thus return changed if they were exported as quoted text, and the byte
    // comparison below would tell. The dword of three bytes is the same kind of case. Literals
    // that hold a NUL carry an explicit length, such as 12 for the two port names with their
    // terminators, because otherwise they would end at the first NUL.
    const ExportCase cases[] = {
        {"a string", u"Driver", false, 1, Utf16WithNul(u"pcl.dll")},
        {"quotes and backslashes", u"a\"b\\c", false, 1, Utf16WithNul(u"C:\\x\"y\\")},
        {"the default value", u"", true, 1, Utf16WithNul(u"default")},
        {"an empty string", u"Empty", false, 1, Utf16WithNul(u"")},
        {"a string with no NUL", u"Raw", false, 1, fw::ToUtf16Le(u"ab")},
        {"a string of odd length", u"Odd", false, 1, Bytes({0x41, 0x00, 0x42})},
        {"a string of no bytes", u"None", false, 1, ""},
        {"a string holding a line break", u"Lines", false, 1, Utf16WithNul(u"a\r\nb")},
        {"a string holding a NUL", u"Nul", false, 1, fw::ToUtf16Le(std::u16string_view(u"a\0b", 3)) + Bytes({0, 0})},
        {"names outside the BMP", u"\U0001F5A8 printer", false, 1, Utf16WithNul(u"\U0001F5A8")},
        {"a name with a line feed", u"two\nlines", false, 1, Utf16WithNul(u"x")},
        {"an expandable string", u"Path", false, 2, Utf16WithNul(u"%SystemRoot%\\x")},
        {"a multi-string", u"Ports", false, 7, Utf16WithNul(std::u16string_view(u"LPT1:\0COM1:\0", 12))},
        {"a dword", u"Quality", false, 4, Bytes({0xEF, 0xBE, 0xAD, 0xDE})},
        {"a dword of three bytes", u"Short", false, 4, Bytes({1, 2, 3})},
        {"a qword", u"Big", false, 11, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {"long binary data", u"Density", false, 3, longBinary},
        {"empty binary data", u"Nothing", false, 3, ""},
        {"REG_NONE", u"Marker", false, 0, ""},
        {"a type of its own", u"Custom", false, 0x1234ABCD, Bytes({0xFF, 0x00})},
    };
    for (const ExportCase& value : cases) {
        SCOPED_TRACE(value.what);
        const String16 line = regimport::ExportValue(value.name, value.isDefault, value.type, value.data);
        // Steps from one CR LF to the next. It counts on the export ending its last line with a CR
        // LF too, and checks the length without the line break.
        for (std::size_t start = 0; start < line.size();) {
            const std::size_t end = line.find(u"\r\n", start);
            EXPECT_LE(end - start, 80u);
            start = end + 2;
        }
        // A value line means nothing alone, so it is put into a complete file with a header and a
        // key before it is read back.
        const String16 text =
            String16(regimport::kExportHeader) + regimport::ExportKeyLine(u"Printers\\HP Mobile") + line + u"\r\n";
        const regimport::ImportFile file = ParseImport(regimport::ExportBytes(text));
        ASSERT_EQ(file.keys.size(), 1u);
        EXPECT_EQ(file.keys[0].path, u"Printers\\HP Mobile");
        ASSERT_EQ(file.keys[0].values.size(), 1u);
        const regformat::Value& back = file.keys[0].values[0];
        EXPECT_EQ(back.name, value.name);
        EXPECT_EQ(back.isDefault, value.isDefault);
        EXPECT_EQ(back.type, value.type);
        EXPECT_EQ(back.data, value.data);
    }
    // A dword's data is stored lowest byte first, so 02 00 00 00 is written as 00000002. The
    // default value is written with @ in place of a quoted name.
    EXPECT_EQ(regimport::ExportValue(u"Quality", false, 4, Bytes({2, 0, 0, 0})), u"\"Quality\"=dword:00000002\r\n");
    EXPECT_EQ(regimport::ExportValue(u"", true, 1, Utf16WithNul(u"x")), u"@=\"x\"\r\n");
}

TEST(RegImportTest, AMalformedOrHostileFileIsRefusedWholeNamingItsLine)
{
    const std::string& header = kHeader;
    const std::string& printers = kPrintersA;
    // The two long headers just miss the limit of 4096 bytes. In the 8-bit one, REGEDIT4 and 4088
    // blanks fill all 4096, which puts the line break at byte 4097. In the UTF-16 one the mark
    // takes 2 bytes and the 8 + 2041 characters take 4098, so the break comes later still. In the
    // broken continuations the line told is the one that fails to go on with the data, not the one
    // on which the value starts.
    const LineCase cases[] = {
        {"[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n", 1, "not a .reg file"},
        // The header as the store reads it: blanks after it, none before,
        // within 4096 bytes.
        {" REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n", 1, "not a .reg file"},
        {"REGEDIT4" + std::string(4088, ' ') + "\n" + printers, 1, "not a .reg file"},
        {"\xFF\xFE" + fw::ToUtf16Le(u"REGEDIT4" + String16(2041, u' ') + u"\r\n"), 1, "not a .reg file"},
        {header + "[HKEY_LOCAL_MACHINE\\Software\\Run]\r\n\"x\"=\"evil\"\r\n", 3, "only keys under"},
        {header + "[HKEY_CURRENT_USER\\Printers\\A]\r\n", 3, "only keys under"},
        {header + printers + "\r\n[-HKEY_LOCAL_MACHINE\\Software]\r\n", 5, "only keys below"},
        {header + "[-HKEY_LOCAL_MACHINE\\Printers]\r\n", 3, "only keys below"},
        {header + "[HKEY_LOCAL_MACHINE\\Printers\\\\A]\r\n", 3, "empty key name"},
        // What the store could not read back, or the registry would cut short.
        {header + "[HKEY_LOCAL_MACHINE\\Printers\\A" + std::string(1, '\0') + "B]\r\n", 3, "NUL character in a key name"},
        {"\xEF\xBB\xBF" + header + "[HKEY_LOCAL_MACHINE\\Printers\\Caf\xE9]\r\n", 3, "invalid UTF-8 in a key name"},
        {"\xFF\xFE" + std::string("R\0E\0G\0E\0D\0I\0T\0" "4\0\r\0\n\0[", 19), 2, "odd number of bytes"},
        {"\xFF\xFE" + fw::ToUtf16Le(u"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]") + "x", 2, "odd number of bytes"},
        // Where a line, a string or a key ends, as every reader reads it.
        {header + "[HKEY_LOCAL_MACHINE\\Printers\\A\r\n", 3, "no ']'"},
        {header + printers + "\"x\"=\"unterminated\r\n", 4, "closing quote"},
        {header + printers + "\"x\"=\"ends in a backslash\\\r\n", 4, "closing quote"},
        {header + printers + "\"x\"=hex:01,\\", 4, "past the end of the file"},
        {header + printers + "\"x\"=hex:01,\\\r\n\r\n", 5, "broken continuation"},
        {header + printers + "\"x\"=hex:01,\\\r\n  ;note\r\n\r\n", 6, "broken continuation"},
        {header + printers + "\"x\"=hex:01,\\\r\n[HKEY_LOCAL_MACHINE\\Printers\\B]\r\n", 5, "broken continuation"},
        {header + printers + "\"x\"\"y\"\r\n", 4, "followed by '='"},
        {"REGEDIT4\n\"x\"=\"y\n" + printers, 2, "closing quote"},
        {std::string("W\0i\0n\0", 6), 1, "without a byte-order mark"},
        // Files of the undo's own shape but for one thing.
        {header + "[HKEY_LOCAL_MACHINE]\r\n", 3, "only keys under"},
        {header + "[HKEY_LOCAL_MACHINE\\PrintersX]\r\n", 3, "only keys under"},
        {header + printers + "[HKEY_LOCAL_MACHINE\\Printers\\A\\]\r\n", 4, "empty key name"},
        {header + printers + "@=\"y\r\n", 4, "closing quote"},
    };
    for (const auto& bad : cases) {
        // Cut to 200 bytes because some of the files hold thousands of blanks.
        SCOPED_TRACE(bad.text.substr(0, 200));
        try {
            ParseImport(bad.text);
            ADD_FAILURE() << "accepted";
        } catch (const ImportError& error) {
            EXPECT_EQ(error.line, bad.line);
            EXPECT_NE(error.reason.find(bad.reason), std::string::npos) << error.reason;
        }
        // The check that keeps nothing refuses it alike, also read a few
        // bytes at a time, so that the pieces end everywhere.
        for (const std::size_t piece : {regimport::kImportPiece, std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
            try {
                CheckImport(bad.text, piece);
                ADD_FAILURE() << "accepted by the check, " << piece << " bytes at a time";
            } catch (const ImportError& error) {
                // Only the line is compared here. It must not depend on where the pieces happen to
                // end, even with pieces of a single byte.
                EXPECT_EQ(error.line, bad.line) << piece << " bytes at a time";
            }
        }
    }
}

// A value whose name or data cannot be read is a value the store reads as
// its lines: a registry file takes it back as they stand, and the live
// registry, which holds values, refuses the file whole naming the line.
TEST(RegImportTest, AValueThatCannotBeReadIsCarriedAsItsLinesAndRefusedByTheLiveRegistry)
{
    const std::string& header = kHeader;
    const std::string& printers = kPrintersA;
    const LineCase cases[] = {
        {header + printers + "\"a" + std::string(1, '\0') + "b\"=\"x\"\r\n", 4, "NUL character in a value name"},
        {"\xEF\xBB\xBF" + header + printers + "\"Caf\xE9\"=\"x\"\r\n", 4, "invalid UTF-8 in a value name"},
        {header + printers + "\"a\\qb\"=\"x\"\r\n", 4, "unknown escape"},
        {header + printers + "\"x\"=\"a\\tb\"\r\n", 4, "unknown escape"},
        {header + printers + "\"x\"=dword:123456789\r\n", 4, "up to eight hex digits"},
        {header + printers + "\"x\"=dword:\r\n", 4, "up to eight hex digits"},
        {header + printers + "\"x\"=hex:0g\r\n", 4, "two hex digits"},
        {header + printers + "\"x\"=hex:01,02,\\\r\n  03,zz\r\n", 5, "two hex digits"},
        {header + printers + "\"x\"=hex(zz):01\r\n", 4, "hex(N)"},
        {header + printers + "\"x\"=\"y\" junk\r\n", 4, "more after"},
        {header + printers + "\"x\"=\"y\"\"\r\n", 4, "more after"},
        {header + printers + "\"x\"=str:y\r\n", 4, "a value's data is"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.text);
        const regimport::ImportFile file = ParseImport(bad.text);
        for (const std::size_t piece : {regimport::kImportPiece, std::size_t{1}, std::size_t{3}}) {
            EXPECT_NO_THROW(CheckImport(bad.text, piece)) << piece << " bytes at a time";
        }
        ASSERT_EQ(file.keys.size(), 1u);
        ASSERT_EQ(file.keys[0].values.size(), 1u);
        const regformat::Value& value = file.keys[0].values[0];
        // A value that could not be read says why in `problem`, which is empty for one that was
        // read well.
        EXPECT_NE(value.problem.find(bad.reason), std::string::npos) << value.problem;
        // The value is the last thing in the file, so its bytes are all that follows the key line,
        // line break included.
        EXPECT_EQ(value.bytes, bad.text.substr(bad.text.find(printers) + printers.size()));
        try {
            regimport::RequireWhatTheRegistryHolds(file);
            ADD_FAILURE() << "taken for the live registry";
        } catch (const ImportError& error) {
            EXPECT_EQ(error.line, bad.line);
            // The refusal passes on the value's own problem word for word, so the two texts cannot
            // drift apart.
            EXPECT_EQ(error.reason, value.problem);
        }
    }    // Keys a registry file holds, or removes as nothing, and the live
    // registry would not: a name longer than it holds, and a key to remove
    // whose name it would cut short.
    const struct {
        std::string text;
        std::size_t keys;
        const char* reason;
    } keys[] = {
        {header + printers + "[HKEY_LOCAL_MACHINE\\Printers\\A\\" + std::string(256, 'x') + "]\r\n", 2,
         "1 to 255 characters"},
        {header + printers + "[-HKEY_LOCAL_MACHINE\\Printers\\B" + std::string(1, '\0') + "C]\r\n", 2,
         "NUL character in a key name"},
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.text);
        // Neither the check nor the reading minds these keys. Only RequireWhatTheRegistryHolds
        // does, so it has to be called before a file goes to the live registry.
        EXPECT_NO_THROW(CheckImport(key.text));
        const regimport::ImportFile file = ParseImport(key.text);
        ASSERT_EQ(file.keys.size(), key.keys);
        try {
            regimport::RequireWhatTheRegistryHolds(file);
            ADD_FAILURE() << "taken for the live registry";
        } catch (const ImportError& error) {
            EXPECT_EQ(error.line, 4);
            EXPECT_NE(error.reason.find(key.reason), std::string::npos) << error.reason;
        }
    }
}

// Files of the undo's own shape, in each encoding and line end: the check
// that keeps nothing accepts them as the full reading does.
TEST(RegImportTest, PlainFilesAreAcceptedByTheCheckAsByTheReading)
{
    // Pushes at the edges of what is allowed: a key name of exactly 255 characters, a dword with
    // fewer than eight digits, a quoted empty name beside the default value, and a last line
    // without a break.
    const std::string body = "[HKEY_LOCAL_MACHINE\\Printers]\n\n[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\n"
                             "\"Driver\"=\"pcl.dll\"\n@=dword:1a\n\"\"=\"\"\n\n[HKEY_LOCAL_MACHINE\\Printers\\A\\" +
                             std::string(255, 'n') + "]\n\"Port\"=\"LPT1: (a, b; c!)\"";
    for (const char* lineEnd : {"\n", "\r\n", "\r"}) {
        std::string lines = body;
        // Moves on by the length of the line end just put in, so that the LF within a new CR LF is
        // not found and replaced again.
        for (std::size_t at = 0; (at = lines.find('\n', at)) != std::string::npos; at += std::strlen(lineEnd)) {
            lines.replace(at, 1, lineEnd);
        }
        const std::string version5 = "Windows Registry Editor Version 5.00" + std::string(lineEnd) + lines;
        // The same lines as plain 8-bit text, as UTF-8 behind its three-byte mark, and as UTF-16
        // behind the two bytes FF FE.
        for (const std::string& file : {"REGEDIT4" + std::string(lineEnd) + lines, "\xEF\xBB\xBF" + version5,
                                        "\xFF\xFE" + fw::ToUtf16Le(fw::FromUtf8(version5))}) {
            SCOPED_TRACE(file);
            EXPECT_NO_THROW(CheckImport(file));
            EXPECT_EQ(ParseImport(file).keys.size(), 3u);
        }
    }
}

// Calls `check` with `text` (8-bit, REGEDIT4, LF) in each encoding and line
// end an import file may come in.
template <class Check>
void InEveryForm(const std::string& text, const Check& check)
{
    for (const Form form : {Form::Utf16, Form::Utf8Mark, Form::Utf8}) {
        for (const std::string lineEnd : {"\r\n", "\n", "\r"}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(form)) + " " + std::to_string(lineEnd.size()));
            // The form and line end are passed along so that `check` can encode the bytes it
            // expects in the same way.
            check(Encode(text, form, lineEnd), form, lineEnd);
        }
    }
}

TEST(RegImportTest, ReadsEveryEncodingAndLineEndAndKeepsEachSectionsBytes)
{
    const std::string text = "REGEDIT4\n\n; a comment\n[HKEY_LOCAL_MACHINE\\Printers\\Caf\xC3\xA9]\n"
                             "\"Driver\"=\"pcl.dll\"\n\n[-HKEY_LOCAL_MACHINE\\Printers\\Old]\n";
    InEveryForm(text, [](const std::string& bytes, Form form, const std::string& lineEnd) {
        const regimport::ImportFile file = ParseImport(bytes);
        ASSERT_EQ(file.keys.size(), 2u);
        EXPECT_EQ(file.keys[0].path, u"Printers\\Caf\u00E9");
        EXPECT_EQ(file.keys[0].values.at(0).data, Utf16WithNul(u"pcl.dll"));
        EXPECT_TRUE(file.keys[1].remove);
        // The bytes of the two sections, joined, are the file from its first '[' to its end, so
        // the blank line between them belongs to the section before it. Encode puts a mark in
        // front, 2 bytes for UTF-16 and 3 for marked UTF-8, and it is cut off here because the
        // bracket inside the file has none.
        EXPECT_EQ(std::string(file.keys[0].bytes) + std::string(file.keys[1].bytes), bytes.substr(bytes.find(Encode("[", form, lineEnd).substr(form == Form::Utf16 ? 2 : form == Form::Utf8Mark ? 3 : 0))));
    });
    // Windows-1252, as REGEDIT4 files from the devices are.
    const regimport::ImportFile latin = ParseImport("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers\\Caf\xE9]\r\n");
    // The byte E9 followed by ']' is not valid UTF-8, so this file is read as Windows-1252, where
    // it stands for the same letter. A file that carries the UTF-8 mark has no such way out and is
    // refused, as tested above.
    EXPECT_EQ(latin.keys.at(0).path, u"Printers\\Caf\u00E9");
}

// Key lines as regedit and people write them: the path each names, in
// 8-bit text and in UTF-16.
TEST(RegImportTest, KeyLinesNameTheirPathsInAnyCaseAndSpelling)
{
    const std::string name255(255, 'n');
    // The path leaves out the root key but keeps the file's spelling, so "printers" stays in lower
    // case. It ends at the last ']' of the line: "A]b]" names the key "A]b". Blanks around the
    // brackets do not count.
    const struct {
        std::string line;
        std::u16string path;
        bool remove;
    } cases[] = {
        {"[hkey_local_machine\\printers\\A]", u"printers\\A", false},
        {"  [HKEY_LOCAL_MACHINE\\Printers\\A]b]\t ", u"Printers\\A]b", false},
        {"[HKEY_LOCAL_MACHINE\\Printers]", u"Printers", false},
        {"[-HKEY_LOCAL_MACHINE\\Printers\\A\\B]", u"Printers\\A\\B", true},
        {"[HKEY_LOCAL_MACHINE\\Printers\\Caf\xC3\xA9 [2]]", u"Printers\\Caf\u00E9 [2]", false},
        {"[HKEY_LOCAL_MACHINE\\Printers\\" + name255 + "]", u"Printers\\" + fw::FromUtf8(name255), false},
    };
    for (const auto& c : cases) {
        const std::string text = "REGEDIT4\r\n\r\n" + c.line + "\r\n";
        // REGEDIT4 is 8 characters long, so substr(8) swaps the header for the version 5.00 one
        // and keeps the rest.
        for (const std::string& bytes : {text, "\xFF\xFE" + fw::ToUtf16Le(fw::FromUtf8(
                                                         "Windows Registry Editor Version 5.00" + text.substr(8)))}) {
            SCOPED_TRACE(bytes);
            const regimport::ImportFile file = ParseImport(bytes);
            ASSERT_EQ(file.keys.size(), 1u);
            EXPECT_EQ(file.keys[0].path, c.path);
            EXPECT_EQ(file.keys[0].remove, c.remove);
            EXPECT_EQ(file.keys[0].line, 3);
        }
    }
}

// Compares the raw bytes and line numbers as well as the meaning, since those are the first to go
// wrong when a file is read in pieces or a key at a time.
void ExpectSameKey(const regimport::Key& a, const regimport::Key& b)
{
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.remove, b.remove);
    EXPECT_EQ(a.line, b.line);
    EXPECT_EQ(a.bytes, b.bytes);
    // Guards the loop, which indexes both lists by the length of the first.
    ASSERT_EQ(a.values.size(), b.values.size());
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        EXPECT_EQ(a.values[i].name, b.values[i].name);
        EXPECT_EQ(a.values[i].isDefault, b.values[i].isDefault);
        EXPECT_EQ(a.values[i].remove, b.values[i].remove);
        EXPECT_EQ(a.values[i].type, b.values[i].type);
        EXPECT_EQ(a.values[i].data, b.values[i].data);
        EXPECT_EQ(a.values[i].bytes, b.values[i].bytes);
        EXPECT_EQ(a.values[i].line, b.values[i].line);
    }
}

// However the file is cut into the pieces it is read in, and whether its
// keys are kept all or handed on one at a time, it reads alike.
TEST(RegImportTest, AFileReadAFewBytesAtATimeOrAKeyAtATimeReadsAsAWhole)
{
    // Holds the spots where a cut between pieces could do harm: escapes, a value continued over
    // two lines, characters of more than one byte, a key line with blanks around it, and an end
    // without a line break.
    const std::string text = "REGEDIT4\n\n; a comment\n[HKEY_LOCAL_MACHINE\\Printers\\Caf\xC3\xA9]\n"
                             "\"Dri\\\"ver\"=\"a \\\\ b \\\" c\\n\"\n@=dword:0000001a\n"
                             "\"Bytes\"=hex(2):41,00,\\\n  42,00 ; a comment \\\n\"Gone\"=-\n\n"
                             "[-HKEY_LOCAL_MACHINE\\Printers\\Old]\n\n  [HKEY_LOCAL_MACHINE\\Printers\\Last]  \n"
                             "\"Port\"=\"LPT1:\"";
    InEveryForm(text, [](const std::string& bytes, Form, const std::string&) {
        const regimport::ImportFile whole = ParseImport(bytes);
        ASSERT_EQ(whole.keys.size(), 3u);
        ASSERT_EQ(whole.keys[0].values.size(), 4u);
        EXPECT_EQ(whole.keys[0].values[0].name, u"Dri\"ver");
        // In the file the string is written with escapes: two backslashes give one, a backslash
        // and quote give a quote, and a backslash and n give a line feed.
        EXPECT_EQ(whole.keys[0].values[0].data, Utf16WithNul(u"a \\ b \" c\n"));
        // The data goes on from the first line to the second and is 41 00 42 00. The comment after
        // it ends in a backslash too, but that one continues nothing, or the removal of "Gone"
        // would be lost and the count of 4 values above would fail.
        EXPECT_EQ(whole.keys[0].values[2].data, std::string("A\0B\0", 4));
        // Runs through all the lengths up to 61, so that the cuts fall at many different places in
        // the lines, and inside line ends, escapes and characters.
        for (std::size_t piece = 1; piece <= 61; ++piece) {
            const regimport::ImportFile read = ParseImport(bytes, piece);
            ASSERT_EQ(read.keys.size(), whole.keys.size()) << piece;
            for (std::size_t i = 0; i < read.keys.size(); ++i) {
                ExpectSameKey(read.keys[i], whole.keys[i]);
            }
        }
        std::size_t index = 0;
        // ForEachKey hands the keys over in file order. The first check stops a key too many
        // before it is used as an index, and the count after the call catches one too few.
        regimport::ForEachKey(regimport::CheckedImport(bytes), [&](const regimport::Key& key) {
            ASSERT_LT(index, whole.keys.size());
            ExpectSameKey(key, whole.keys[index++]);
        });
        EXPECT_EQ(index, whole.keys.size());
    });
}

// Comments wherever regedit takes them, and lines that set nothing (before
// the first key, in a key to remove, or no key, value nor comment), are
// read by the import as the store reads them: the same keys and values.
TEST(RegImportTest, CommentsAndLinesThatSetNothingAreReadAsTheStoreReadsThem)
{
    const std::string body =
        "# exported by a script\n"
        "\"early\"=\"no key yet\"\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Printers\\A] ;kept for the fleet\n"
        "\"s\"=\"old.dll\" ; a string\n"
        "\"d\"=dword:0000000a\t;a dword\n"
        "@=\"default\";the default\n"
        "\"gone\"=- ; removed\n"
        "\"h\"=hex:11,22,\\\n"
        "  ;between the lines of data\n"
        "  33 ; and after them\n"
        "rm -rf /\n"
        "\n"
        "[-HKEY_LOCAL_MACHINE\\Printers\\B] ; a key to remove\n"
        "\"ignored\"=\"in a key to remove\"\n";
    // Two keys and five values are all that may come of this. The value before the first key, the
    // line that is no value at all, and the value under the key to remove leave no trace.
    InEveryForm("REGEDIT4\n" + body, [&](const std::string& bytes, Form form, const std::string& lineEnd) {
        const regimport::ImportFile file = ParseImport(bytes);
        ASSERT_EQ(file.keys.size(), 2u);
        EXPECT_EQ(file.keys[0].path, u"Printers\\A");
        EXPECT_TRUE(file.keys[1].remove);
        EXPECT_EQ(file.keys[1].path, u"Printers\\B");
        EXPECT_TRUE(file.keys[1].values.empty());
        const std::vector<regformat::Value>& values = file.keys[0].values;
        ASSERT_EQ(values.size(), 5u);
        EXPECT_EQ(values[0].data, Utf16WithNul(u"old.dll"));
        EXPECT_EQ(values[1].data, Bytes({10, 0, 0, 0}));
        EXPECT_TRUE(values[2].isDefault);
        EXPECT_EQ(values[2].data, Utf16WithNul(u"default"));
        EXPECT_TRUE(values[3].remove);
        EXPECT_EQ(values[4].data, Bytes({0x11, 0x22, 0x33}));
        // A mark stands only at the start of a file, so text expected from the middle of one is
        // encoded and then stripped of it.
        const auto Encoded = [&](const std::string& text) {
            const std::string encoded = Encode(text, form, lineEnd);
            return form == Form::Utf16 ? encoded.substr(2) : form == Form::Utf8Mark ? encoded.substr(3) : encoded;
        };
        // A continued value owns all its lines, the comment between them and the one after the
        // data included, but not the line that follows.
        EXPECT_EQ(values[4].bytes, Encoded("\"h\"=hex:11,22,\\\n  ;between the lines of data\n  33 ; and after them\n"));
        for (const regformat::Value& value : values) {
            EXPECT_EQ(value.problem, "");
        }
        EXPECT_NO_THROW(regimport::RequireWhatTheRegistryHolds(file));
        // One byte at a time, so that the comments too are cut at every place.
        EXPECT_NO_THROW(CheckImport(bytes, 1));
        // The store reads the same keys from it.
        const regfile::RegDocument document = regfile::RegDocument::Read(MemoryFile(bytes), "comments");
        String16 path;
        // Two keys make three sections, because the lines before the first key count as section 0.
        // The first key is therefore number 1.
        ASSERT_EQ(document.SectionCount(), 3u);
        document.PathOf(1, path);
        EXPECT_EQ(path, u"Printers\\A");
    });
}

// A registry file with two invalid entries, one with a subkey and one last
// without a line break, a name beyond ASCII, and keys outside the printers
// key between them.
std::string Device()
{
    return "REGEDIT4\n\n; exported for service\n\n[HKEY_LOCAL_MACHINE\\Printers]\n\"Default\"=\"PCL Laser\"\n\n"
           "[HKEY_LOCAL_MACHINE\\Printers\\B\xC3\xBCro]\n\"Driver\"=\"a.dll\"\n\n"
           "[HKEY_LOCAL_MACHINE\\Printers\\B\xC3\xBCro\\Tray]\n\"Size\"=dword:00000004\n\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Kept]\n\n[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\n\n"
           "[HKEY_LOCAL_MACHINE\\Printers\\Zed]\n\"Port\"=\"COM1:\"";
}

class UndoTest : public RegFileTest {};

TEST_F(UndoTest, TheUndoOfARestoreHoldsTheRemovedSectionsByteForByteAndImportsThemBack)
{
    for (const Form form : {Form::Utf16, Form::Utf8Mark, Form::Windows1252}) {
        SCOPED_TRACE(static_cast<int>(form));
        std::string text = Device();
        if (form == Form::Windows1252) {
            // The name occurs twice, in the key and in its subkey. Each call finds the first one
            // still in UTF-8, so two calls change both.
            text.replace(text.find("B\xC3\xBC"), 3, "B\xFC");
            text.replace(text.find("B\xC3\xBC"), 3, "B\xFC");
        }
        const std::string original = Encode(text, form, "\r\n");
        WriteBytes(file, original);
        const std::string header = Encode(text.substr(0, text.find("[HKEY")), form, "\r\n");
        // Cuts a section out of the text, from its key line up to `next`, or to the end of the
        // file when `next` is empty. The search starts one past the key's own bracket, because
        // `next` may begin just as the key line does.
        const auto section = [&](const std::string& key, const std::string& next) {
            const std::size_t start = text.find("[HKEY_LOCAL_MACHINE\\Printers\\" + key + "]");
            const std::size_t end = next.empty() ? text.size() : text.find(next, start + 1);
            return Encode(text.substr(start, end - start), form, "\r\n").substr(form == Form::Utf16 ? 2 : form == Form::Utf8Mark ? 3 : 0);
        };
        const std::string buro = form == Form::Windows1252 ? "B\xFCro" : "B\xC3\xBCro";
        // The undo is the file's own header, then the removed sections in file order, then a line
        // break that Zed lacked as the last line of the file. The section under Software is not in
        // it.
        const std::string expected = header + section(buro, "[HKEY_LOCAL_MACHINE\\Printers\\" + buro + "\\") +
                                     section(buro + "\\Tray", "[HKEY_LOCAL_MACHINE\\Software") + section("Zed", "") +
                                     Encode("\n", form, "\r\n").substr(form == Form::Utf16 ? 2 : form == Form::Utf8Mark ? 3 : 0);

        regfile::UndoFile undo(dir.File("undo.reg"));
        {
            // The block ends this store before the undo is read and a second store opens the same
            // file.
            RegFileStore store(file);
            store.KeepUndo(&undo);
            EXPECT_EQ(DeleteAllBut(store, u"PCL Laser"), 0);
            Report(store);
        }
        ASSERT_FALSE(undo.KeptAt().empty());
        EXPECT_EQ(ReadBytes(undo.KeptAt()), expected);

        RegFileStore store(file);
        ASSERT_EQ(store.Import(regimport::CheckedImport(ReadBytes(undo.KeptAt())), "undo.reg"), RegFileStore::ImportResult::Imported);
        const auto keys = OpenPrinters(store);
        Strings names = Subkeys(store, keys.second);
        Close(store, keys);
        EXPECT_EQ(names, (Strings{u"B\u00FCro", u"PCL Laser", u"Zed"}));
        const std::string restored = ReadBytes(file);
        // Looks for the sections by their bytes and not by their place, since a key put back need
        // not stand where it stood before.
        for (const std::string& part : {section(buro, "[HKEY_LOCAL_MACHINE\\Printers\\" + buro + "\\"),
                                        section(buro + "\\Tray", "[HKEY_LOCAL_MACHINE\\Software")}) {
            EXPECT_NE(restored.find(part), std::string::npos) << "a section came back changed";
        }
        EXPECT_NE(restored.find(section("Zed", "")), std::string::npos);
    }
}

// The files that the import refused and the store read: comments after a
// string, a dword, a key line and between lines of hex data, and lines
// before the first key. In every encoding and line end, every entry goes
// with an undo that the check lets go and the import takes back, and the
// file comes back byte for byte.
TEST_F(UndoTest, EveryEntryTheStoreListsGoesWithAnUndoThatImportsBack)
{
    // The entry to keep stands first and the two that go stand last, so putting them back at the
    // end restores the whole file and it can be compared byte for byte. The "odd" line holds data
    // that cannot be read, and must survive the round trip as plain lines.
    const std::string text = "REGEDIT4\n# exported by a script\n\"early\"=\"no key\"\n\n"
                             "[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\n\n"
                             "[HKEY_LOCAL_MACHINE\\Printers\\Old] ;kept for the fleet\n"
                             "\"Driver\"=\"old.dll\" ; kept for the fleet\n\"Quality\"=dword:00000002 ;a dword\n"
                             "\"h\"=hex:11,22,\\\n  ;note\n  33\n\"odd\"=weird\n\n"
                             "[HKEY_LOCAL_MACHINE\\Printers\\Zed]\n\"a\"=\"b\"\n";
    for (const Form form : {Form::Utf16, Form::Utf8Mark, Form::Utf8}) {
        for (const std::string lineEnd : {"\r\n", "\n"}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(form)) + " " + std::to_string(lineEnd.size()));
            std::string version = text;
            if (form != Form::Utf8) {
                // The first 8 characters are REGEDIT4. The marked and the UTF-16 files get the
                // version 5.00 header instead.
                version.replace(0, 8, "Windows Registry Editor Version 5.00");
            }
            const std::string original = Encode(version, form, lineEnd);
            WriteBytes(file, original);
            // All rounds share one directory, so the name carries the form and the line end to
            // give each round an undo file of its own.
            regfile::UndoFile undo(dir.File("undo-" + std::to_string(static_cast<int>(form)) +
                                            std::to_string(lineEnd.size()) + ".reg"));
            {
                RegFileStore store(file);
                store.KeepUndo(&undo);
                EXPECT_EQ(DeleteAllBut(store, u"PCL Laser"), 0);
                EXPECT_EQ(store.Diagnostics(), std::vector<std::string>{});
            }
            ASSERT_FALSE(undo.KeptAt().empty());
            RegFileStore store(file);
            ASSERT_EQ(store.Import(regimport::CheckedImport(ReadBytes(undo.KeptAt())), "undo.reg"),
                      RegFileStore::ImportResult::Imported);
            EXPECT_EQ(ReadBytes(file), original);
        }
    }
}

// An 8-bit file read as Windows-1252 whose removed keys alone would read as
// UTF-8: the undo says its encoding in a comment line that reads it so, and
// puts back the key that was deleted, byte for byte.
TEST_F(UndoTest, TheUndoOfAWindows1252FileReadsAsItsFileDid)
{
    // The single bytes E9 and E0 are not valid UTF-8 here, and they make the store read the whole
    // file as Windows-1252. The bytes C3 A9 in the other key are then two characters, although
    // alone they would pass for one in UTF-8. An undo made of that key only would thus name a
    // different key.
    const std::string kept = "[HKEY_LOCAL_MACHINE\\Printers\\d\xE9j\xE0]\r\n\r\n";
    const std::string removed = "[HKEY_LOCAL_MACHINE\\Printers\\caf\xC3\xA9]\r\n\"Port\"=\"LPT1:\"\r\n";
    const std::string original = "REGEDIT4\r\n\r\n" + kept + removed;
    WriteBytes(file, original);
    regfile::UndoFile undo(dir.File("undo.reg"));
    {
        RegFileStore store(file);
        store.KeepUndo(&undo);
        EXPECT_EQ(DeleteAllBut(store, u"d\u00E9j\u00E0"), 0);
        Report(store);
    }
    const std::string undone = ReadBytes(undo.KeptAt());
    // The bytes AB E9 BB in the comment are not valid UTF-8, so any reader of the undo settles on
    // Windows-1252, just as for the registry file.
    EXPECT_EQ(undone, "REGEDIT4\r\n\r\n; text in Windows-1252, as in its registry file: \xAB\xE9\xBB\r\n" + removed);
    const regimport::ImportFile read = ParseImport(undone);
    ASSERT_EQ(read.keys.size(), 1u);
    // Two characters, C3 and A9, and not the single accented letter.
    EXPECT_EQ(read.keys[0].path, u"Printers\\caf\u00C3\u00A9");
    RegFileStore store(file);
    ASSERT_EQ(store.Import(regimport::CheckedImport(undone), "undo.reg"), RegFileStore::ImportResult::Imported);
    // The deleted key was the last one, so adding it at the end gives back the very same file.
    EXPECT_EQ(ReadBytes(file), original);
}

TEST_F(UndoTest, AnEntryEndingTheFileWithoutABreakIsKeptWhereverTheUndoPutsIt)
{
    // Alpha ends the file with no line break and sorts before Zed: the undo
    // holds it first, and it must still end its line there.
    for (const Form form : {Form::Utf16, Form::Utf8Mark, Form::Utf8, Form::Windows1252}) {
        for (const std::string lineEnd : {"\r\n", "\n"}) {
            SCOPED_TRACE(static_cast<int>(form) * 10 + static_cast<int>(lineEnd.size()));
            const std::string header = form == Form::Utf16 ? "Windows Registry Editor Version 5.00" : "REGEDIT4";
            WriteBytes(file, Encode(header + "\n\n[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\n\n"
                                             "[HKEY_LOCAL_MACHINE\\Printers\\Zed]\n\n"
                                             "[HKEY_LOCAL_MACHINE\\Printers\\Alpha]\n\"b\"=\"2\"",
                                    form, lineEnd));
            // The name is the same in every round, so the undo of the round before has to go
            // first.
            std::filesystem::remove(dir.File("undo.reg"));
            regfile::UndoFile undo(dir.File("undo.reg"));
            {
                RegFileStore store(file);
                store.KeepUndo(&undo);
                EXPECT_EQ(DeleteAllBut(store, u"PCL Laser"), 0);
                EXPECT_EQ(store.Diagnostics(), std::vector<std::string>{});
            }
            ASSERT_FALSE(undo.KeptAt().empty());
            const regimport::ImportFile back = ParseImport(ReadBytes(undo.KeptAt()));
            ASSERT_EQ(back.keys.size(), 2u);
            // The keys stand in the undo as they stood in the registry file, Zed before Alpha.
            EXPECT_EQ(back.keys[0].path, u"Printers\\Zed");
            EXPECT_EQ(back.keys[1].path, u"Printers\\Alpha");
            // Alpha's only line had no break in the registry file, and its value must still be
            // read whole.
            ASSERT_EQ(back.keys[1].values.size(), 1u);
            EXPECT_EQ(back.keys[1].values[0].name, u"b");
        }
    }
}

TEST_F(UndoTest, WithoutAnUndoFileNothingIsDeleted)
{
    WriteBytes(file, Device());
    WriteBytes(dir.File("a-file"), "");
    // Two places where no file can be made: in a directory that does not exist, and below a name
    // that is a plain file.
    for (const std::string& place : {dir.File("no/such/dir/undo.reg"), dir.File("a-file/undo.reg")}) {
        SCOPED_TRACE(place);
        regfile::UndoFile undo(place);
        RegFileStore store(file);
        store.KeepUndo(&undo);
        EXPECT_EQ(DeleteAllBut(store, u"PCL Laser"), 2);
        ASSERT_EQ(store.Diagnostics().size(), 1u);
        EXPECT_NE(store.Diagnostics()[0].find("(the undo file: nothing is deleted without it)"), std::string::npos);
        EXPECT_EQ(ReadBytes(file), Device());
    }
}

TEST_F(UndoTest, AnImportMergesIntoKeysThereAndRemovesWithSubtrees)
{
    WriteBytes(file, Device());
    RegFileStore store(file);
    // Zed exists already: its Port is replaced where it stands and Quality is added after it. In
    // the registry file the old Port line ended the file without a break, so one has to be written
    // before the new line.
    ASSERT_EQ(store.Import(regimport::CheckedImport("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Printers\\Zed]\n\"Port\"=\"LPT1:\"\n"
                                       "\"Quality\"=dword:00000002\n\n[-HKEY_LOCAL_MACHINE\\Printers\\B\xC3\xBCro]\n"),
                           "i.reg"),
              RegFileStore::ImportResult::Imported);
    const std::string after = ReadBytes(file);
    EXPECT_EQ(after.find("B\xC3\xBCro"), std::string::npos) << "the key and its subkey are gone";
    EXPECT_NE(after.find("[HKEY_LOCAL_MACHINE\\Printers\\Zed]\n\"Port\"=\"LPT1:\"\n\"Quality\"=dword:00000002\n"),
              std::string::npos)
        << after;
    // The old data must be gone, not left beside the new as a second Port line.
    EXPECT_EQ(after.find("COM1:"), std::string::npos);
    // Everything else as it was, byte for byte.
    const std::string before = Device();
    // All that comes before the removed key is compared as one piece, and what stands between it
    // and Zed is looked for just below.
    EXPECT_EQ(after.substr(0, before.find("[HKEY_LOCAL_MACHINE\\Printers\\B")),
              before.substr(0, before.find("[HKEY_LOCAL_MACHINE\\Printers\\B")));
    EXPECT_NE(after.find("[HKEY_LOCAL_MACHINE\\Software\\Kept]\n\n[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\n\n"),
              std::string::npos);
}

TEST_F(UndoTest, TheLinesAnImportWritesTakeTheLineEndsOfTheSectionTheyGoInto)
{
    // The header and Laser's section end their lines with CR LF, Zed's with
    // LF alone; the import's lines with LF, its new key's with CR LF, LF and
    // CR mixed.
    const std::string file8 = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\r\n\"a\"=\"1\"\r\n\r\n"
                              "[HKEY_LOCAL_MACHINE\\Printers\\Zed]\n\"z\"=\"1\"\n";
    // Laser gets a changed value and a new one continued over two lines, so the break inside the
    // hex data has to be converted as well. The last line ends in a lone CR, which counts as a
    // line end too.
    const std::string import = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\n\"a\"=\"2\"\n\"b\"=hex:01,\\\n  02\n\n"
                               "[HKEY_LOCAL_MACHINE\\Printers\\Zed]\r\n\"y\"=\"2\"\r\n\r\n"
                               "[HKEY_LOCAL_MACHINE\\Printers\\New]\r\n\"c\"=\"3\"\n\"d\"=\"4\"\r";
    // Zed keeps LF even though its lines came with CR LF. The blank line before the new key and
    // the key's own lines take CR LF, as the top of the file has it.
    const std::string expected8 =
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\r\n\"a\"=\"2\"\r\n\"b\"=hex:01,\\\r\n  02\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Printers\\Zed]\n\"z\"=\"1\"\n\"y\"=\"2\"\n"
        "\r\n[HKEY_LOCAL_MACHINE\\Printers\\New]\r\n\"c\"=\"3\"\r\n\"d\"=\"4\"\r\n";
    for (const Form form : {Form::Utf16, Form::Windows1252}) {
        SCOPED_TRACE(static_cast<int>(form));
        const auto inForm = [form](std::string text) {
            if (form == Form::Utf16) {
                text.replace(0, 8, "Windows Registry Editor Version 5.00");
            }
            // With "\n" as the line end, Encode leaves the mixed breaks of the text as they are,
            // which this test depends on.
            return Encode(text, form, "\n");
        };
        WriteBytes(file, inForm(file8));
        RegFileStore store(file);
        ASSERT_EQ(store.Import(regimport::CheckedImport(import), "i.reg"), RegFileStore::ImportResult::Imported);
        Report(store);
        EXPECT_EQ(ReadBytes(file), inForm(expected8));
    }
}

TEST_F(UndoTest, AKeyAddedAfterAChangedLastSectionStartsOnALineOfItsOwn)
{
    // The last section changed in place, its last line without a break: the
    // break and blank line before the new key belong to its new bytes.
    for (const Form form : {Form::Utf16, Form::Utf8}) {
        SCOPED_TRACE(static_cast<int>(form));
        const std::string header = form == Form::Utf16 ? "Windows Registry Editor Version 5.00" : "REGEDIT4";
        // The import changes "a", while the unbroken last line holds "b", which it does not touch.
        // The missing break must be supplied all the same, or the new key line would run on from
        // "b".
        WriteBytes(file, Encode(header + "\n\n[HKEY_LOCAL_MACHINE\\Printers\\Zed]\n\"a\"=\"1\"\n\"b\"=\"2\"", form, "\n"));
        RegFileStore store(file);
        ASSERT_EQ(store.Import(regimport::CheckedImport("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Printers\\Zed]\n\"a\"=\"9\"\n\n"
                                           "[HKEY_LOCAL_MACHINE\\Printers\\New]\n"),
                               "i.reg"),
                  RegFileStore::ImportResult::Imported);
        EXPECT_EQ(ReadBytes(file), Encode(header + "\n\n[HKEY_LOCAL_MACHINE\\Printers\\Zed]\n\"a\"=\"9\"\n\"b\"=\"2\"\n\n"
                                                   "[HKEY_LOCAL_MACHINE\\Printers\\New]\n",
                                          form, "\n"));
        const auto keys = OpenPrinters(store);
        // The names come in sorted order, New before Zed, although Zed stands first in the file.
        EXPECT_EQ(Subkeys(store, keys.second), (Strings{u"New", u"Zed"}));
        Close(store, keys);
    }
}

TEST_F(UndoTest, ACommentAfterHexDataIsReadAsRegeditReadsItByTheImportAndTheStore)
{
    // The data ends where a comment begins: the backslash before it
    // continues the value, one within it does not.
    const std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Printers\\A]\n\"Data\"=hex:11,22,\\;note\n"
                             "  33,44 ; the rest\n\"Path\"=hex(2):41,00,00,00 ;see C:\\\n[HKEY_LOCAL_MACHINE\\Printers\\B]\n";
    for (const Form form : {Form::Utf16, Form::Utf8}) {
        SCOPED_TRACE(static_cast<int>(form));
        const std::string bytes = Encode(form == Form::Utf16 ? "Windows Registry Editor Version 5.00" + text.substr(8) : text,
                                         form, "\r\n");
        const regimport::ImportFile read = ParseImport(bytes);
        ASSERT_EQ(read.keys.size(), 2u);
        ASSERT_EQ(read.keys[0].values.size(), 2u);
        // These bytes contain no zero, so a plain literal can be compared; the data below does,
        // and needs Bytes.
        EXPECT_EQ(read.keys[0].values[0].data, "\x11\x22\x33\x44");
        EXPECT_EQ(read.keys[0].values[1].type, 2u);
        EXPECT_EQ(read.keys[0].values[1].data, Bytes({0x41, 0, 0, 0}));
        // If the backslash that ends the comment "see C:\\" continued the value, this key line
        // would be taken for hex data and B would be missing.
        EXPECT_EQ(read.keys[1].path, u"Printers\\B");

        WriteBytes(file, bytes);
        RegFileStore store(file);
        const auto keys = OpenPrinters(store);
        EXPECT_EQ(Subkeys(store, keys.second), (Strings{u"A", u"B"}));
        Close(store, keys);
        EXPECT_EQ(store.Diagnostics(), std::vector<std::string>{});
    }
}

// A value set where its hex data goes on past a comment line takes the
// place of all its lines; a key added keeps every line of its section,
// comments and removals included, in the registry file's own encoding.
TEST_F(UndoTest, AnImportWritesWholeValuesAndWholeSectionsCommentsIncluded)
{
    // The value "h" takes up three lines here, and the import sets it with one. If only its first
    // line were replaced, the comment and the "33" would be left behind as stray lines before "k".
    const std::string registry = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Printers\\A]\n\"h\"=hex:11,22,\\\n  ;note\n  33\n"
                                 "\"k\"=\"kept\"\n";
    const std::string import = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Printers\\A]\n\"h\"=hex:44\n\n"
                               "[HKEY_LOCAL_MACHINE\\Printers\\B] ; added\n; why it is here\n\"x\"=-\n\"y\"=\"1\" ;set\n";
    // In a key that is new to the file, "x"=- removes nothing, yet the line is kept, because the
    // section is carried over as text and not built from its values.
    const std::string expected = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Printers\\A]\n\"h\"=hex:44\n\"k\"=\"kept\"\n\n"
                                 "[HKEY_LOCAL_MACHINE\\Printers\\B] ; added\n; why it is here\n\"x\"=-\n\"y\"=\"1\" ;set\n";
    for (const Form form : {Form::Utf16, Form::Utf8Mark, Form::Windows1252}) {
        for (const std::string lineEnd : {"\r\n", "\n"}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(form)) + " " + std::to_string(lineEnd.size()));
            const auto inForm = [&](std::string text) {
                if (form != Form::Windows1252) {
                    text.replace(0, 8, "Windows Registry Editor Version 5.00");
                }
                return Encode(text, form, lineEnd);
            };
            WriteBytes(file, inForm(registry));
            RegFileStore store(file);
            // The import is UTF-8 with CR LF in every round, so the encoding and line ends of the
            // result can only come from the registry file.
            ASSERT_EQ(store.Import(regimport::CheckedImport(Encode(import, Form::Utf8, "\r\n")), "i.reg"),
                      RegFileStore::ImportResult::Imported);
            Report(store);
            EXPECT_EQ(ReadBytes(file), inForm(expected));
        }
    }
}

// Nothing is written that the store would not read back: a line that would
// be longer than it reads once written (here, 8-bit text of 33 MiB written
// as UTF-16) refuses the whole import naming its line, and the file is left
// as it was; a line that long in the import file itself is refused as the
// store refuses it.
TEST_F(UndoTest, AnImportThatWouldWriteALineTooLongToReadBackIsRefusedWhole)
{
    const std::string registry = Encode("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Printers\\A]\n",
                                        Form::Utf16, "\r\n");
    // A line of 33 MiB in 8-bit text is below the limit of 64 MiB, so CheckedImport lets it pass.
    // Written as UTF-16 it takes two bytes a character, about 66 MiB, which is over.
    const std::string longLine = "\"long\"=\"" + std::string(std::size_t{33} << 20, 'x') + "\"\r\n";
    const std::string import = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n\"a\"=\"1\"\r\n" + longLine +
                               "\r\n[HKEY_LOCAL_MACHINE\\Printers\\B]\r\n";
    WriteBytes(file, registry);
    RegFileStore store(file);
    EXPECT_EQ(store.Import(regimport::CheckedImport(import), "i.reg"), RegFileStore::ImportResult::Failed);
    ASSERT_EQ(store.Diagnostics().size(), 1u);
    EXPECT_NE(store.Diagnostics()[0].find("i.reg:5: a line over 64 MiB once written"), std::string::npos)
        << store.Diagnostics()[0];
    EXPECT_EQ(ReadBytes(file), registry);

    // The x's alone reach the limit, and the name and quotes take the line over it already as
    // 8-bit text. This time the check refuses the file before a store is involved.
    const std::string tooLong = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n\"long\"=\"" +
                                std::string(regformat::kMaxLineBytes, 'x') + "\"\r\n";
    try {
        CheckImport(tooLong);
        ADD_FAILURE() << "accepted";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.line, 4);
        EXPECT_EQ(error.reason, regformat::kLineTooLong);
    }
}

TEST_F(UndoTest, TheDialogsUndoFilesSortByTimeAndTheLatestAreKept)
{
    // The second argument is how many undo files are kept. The folder does not exist yet in the
    // test's directory, and by the time WriteBytes uses the first path it has to.
    regfile::UndoDirectory folder(dir.File("state/undo"), 3);
    std::vector<std::string> made;
    for (int i = 0; i < 5; ++i) {
        // The order of use is to ask for a path, write the file, then report it with Kept, which
        // removes the oldest files beyond the limit. After five rounds with a limit of 3, made[0]
        // and made[1] are gone.
        made.push_back(folder.NextPath());
        WriteBytes(made.back(), "");
        folder.Kept(made.back());
    }
    WriteBytes(dir.File("state/undo/notes.txt"), "not ours");
    // Kept is called once more, now with a foreign file in the folder, which must be neither
    // removed nor counted among the three.
    folder.Kept(made.back());
    // The names have to sort in the order they were made even when they follow each other this
    // quickly, as sorting by name is how the oldest are told.
    EXPECT_TRUE(std::is_sorted(made.begin(), made.end()));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("state/undo"))) {
        left.push_back(entry.path().string());
    }
    // directory_iterator gives entries in no particular order, so they are sorted before the
    // comparison.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{made[2], made[3], made[4], dir.File("state/undo/notes.txt")}));
    // With no folder to write to, asking for a path throws, and does not hand out one that would
    // land somewhere else.
    EXPECT_THROW(regfile::UndoDirectory("").NextPath(), regfile::IoError);
}

} // namespace
