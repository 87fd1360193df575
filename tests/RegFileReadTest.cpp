// The .reg reader on the files users meet: any encoding and line end, with or
// without a final line break, read a few bytes at a time; and paths that are
// no registry at all.
#include "RegFileFixture.h"
#include "RegReference.h"
#include "framework/KeyName.h"
#include "platform/regfile/KeyListing.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A random registry that is valid in `form`: printers, other keys, values of
// every shape that can hide a key line, comments and blank lines.
struct GeneratedFile {
    std::string text; // UTF-8 with \n, before encoding
    Strings printers; // the subkeys of Printers, in listing order
};

// Writes the text and collects the expected names side by side, so the expectation does not come
// from reading the text back.
GeneratedFile Generate(std::mt19937& random, Form form)
{
    // Gives a number from 0 to count - 1; count must not be 0, which would wrap round to the
    // largest size.
    const auto pick = [&random](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
    // The Windows-1252 names use the single bytes FC and E9, which are not valid UTF-8 where they
    // stand here. The other forms use characters of two and three UTF-8 bytes, which small chunks
    // can cut in the middle.
    const std::vector<std::string> pieces =
        form == Form::Windows1252 ? std::vector<std::string>{"HP", "Laser", " ", "Dr\xFC", "x", "PCL", "-", "\xE9"}
                                  : std::vector<std::string>{"HP", "Laser", " ", "Dr\xC3\xBC", "x", "PCL", "\xE5\x8D\xB0", "\xD0\x96"};
    // Some of these look like a key but sit in a string or a comment, and the hex value runs on to
    // a second line. None may add a printer to the list.
    const std::vector<std::string> values = {
        "\"Port\"=\"LPT1:\"\n",
        "\"Quoted\"=\"say \\\"[HKEY_LOCAL_MACHINE\\\\Printers\\\\Fake]\\\"\"\n",
        "\"Within\"=\"one [HKEY_LOCAL_MACHINE\\Printers\\NotAKey] two\"\n",
        "\"Blob\"=hex:00,01,\\\n  02,03\n",
        "@=dword:00000001\n",
        "; a comment [HKEY_LOCAL_MACHINE\\Printers\\Comment]\n",
        "\n",
    };
    GeneratedFile file;
    file.text = pick(2) == 0 ? "REGEDIT4\n" : "Windows Registry Editor Version 5.00\n";
    // Keeps the names in listing order and drops repeats: two sections for HP give one entry.
    std::set<String16, bool (*)(const String16&, const String16&)> names(
        [](const String16& a, const String16& b) { return fw::CompareKeyNames(a, b) < 0; });
    const std::size_t keys = pick(6);
    for (std::size_t k = 0; k < keys; ++k) {
        std::string name;
        for (std::size_t length = 1 + pick(4); length > 0; --length) {
            name += pieces[pick(pieces.size())];
        }
        const bool printer = pick(3) != 0;
        // About one section in four is for a deeper key. A section for Printers\HP\Sub still has
        // to list HP, though HP may have no section of its own.
        file.text += "\n[HKEY_LOCAL_MACHINE\\" + std::string(printer ? "Printers\\" : "Software\\") + name +
                     (pick(4) == 0 ? "\\Sub" : "") + "]\n";
        if (printer) {
            String16 latin1; // the 8-bit names here are Latin-1: bytes as units
            for (const char c : name) {
                latin1 += static_cast<char16_t>(static_cast<unsigned char>(c));
            }
            names.insert(form == Form::Windows1252 ? latin1 : fw::FromUtf8(name));
        }
        for (std::size_t v = pick(3); v > 0; --v) {
            file.text += values[pick(values.size())];
        }
    }
    file.printers.assign(names.begin(), names.end());
    // Half of them end without a final line break, as hand-edited files do.
    while (pick(2) == 0 && !file.text.empty() && file.text.back() == '\n') {
        // A text that ends in several breaks loses one per successful draw. With no sections, the
        // bare header can be the whole file.
        file.text.pop_back();
    }
    return file;
}

regfile::UniqueFd OpenFile(const std::string& path)
{
    return regfile::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

TEST_F(RegFileTest, RandomValidFilesReadAsGeneratedInEveryFormAndAtEveryChunkSize)
{
    std::mt19937 random(20261215);
    int files = 0;
    for (int round = 0; round < 150; ++round) {
        for (const Form form : {Form::Utf16, Form::Utf8Mark, Form::Utf8, Form::Windows1252}) {
            // 150 rounds of four forms and three line ends make 1800 files, each read at five
            // chunk sizes. Generate is called inside this loop, so each combination draws a text
            // of its own.
            for (const std::string lineEnd : {"\r\n", "\n", "\r"}) {
                const GeneratedFile generated = Generate(random, form);
                const std::string bytes = Encode(generated.text, form, lineEnd);
                WriteBytes(file, bytes);
                // Chunks of 1, 2, 3 and 7 bytes can split byte order marks, characters and the
                // pair \r\n between two reads.
                for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                                regfile::RegDocument::kReadChunk}) {
                    SCOPED_TRACE(testing::Message() << "round " << round << ", form " << static_cast<int>(form)
                                                    << ", line end " << lineEnd.size() << ", chunk " << chunk);
                    regfile::RegDocument document = regfile::RegDocument::Read(OpenFile(file), file, chunk);
                    regfile::KeyListing printers(document, {u"Printers"});
                    Strings listed;
                    for (std::size_t i = 0; const auto name = printers.At(i); ++i) {
                        listed.emplace_back(*name);
                    }
                    ASSERT_EQ(listed, generated.printers) << generated.text;
                    // The size is that of the file as stored, mark included, and not of the
                    // decoded text.
                    ASSERT_EQ(document.Size(), bytes.size());

                    ASSERT_EQ(DifferenceFromReference(document, bytes), "") << generated.text;
                }
                ++files;
            }
        }
    }
    RecordProperty("files", files);
}

TEST_F(RegFileTest, ALastLineWithoutALineBreakIsReadAndTheFileLeftAsItIs)
{
    const std::string cases[] = {
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Printers\\HP Mobile]",
        "REGEDIT4\r[HKEY_LOCAL_MACHINE\\Printers\\HP Mobile]",
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Printers]\n[HKEY_LOCAL_MACHINE\\Printers\\HP Mobile]\n\"a\"=\"b\"",
        Encode("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Printers\\HP Mobile]", Form::Utf16, "\r\n"),
    };
    for (const std::string& content : cases) {
        SCOPED_TRACE(content);
        WriteBytes(file, content);
        RegFileStore store(file);
        // All but the third file lack a section for Printers itself. Creating it must find the key
        // that HP Mobile implies and leave nothing to write.
        const auto keys = OpenPrinters(store);
        EXPECT_EQ(Subkeys(store, keys.second), Strings{u"HP Mobile"});
        // Closed before the file is compared, so that a write held back until closing would show
        // too.
        Close(store, keys);
        EXPECT_EQ(ReadBytes(file), content);
        EXPECT_EQ(store.FilesWritten(), 0);
    }
}

TEST_F(RegFileTest, APathThatIsNoRegularFileIsRefusedAtOnce)
{
    const std::string fifo = dir.File("fifo.reg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = dir.File("directory.reg");
    std::filesystem::create_directory(directory);
    WriteBytes(dir.File("plain"), "REGEDIT4\n");
    // Opening a FIFO for reading can wait for a writer, and /dev/zero has no end, so neither may
    // be read like a file. The last path runs through a plain file, and its text is the system's
    // message for ENOTDIR.
    const std::pair<std::string, std::string> cases[] = {
        {fifo, "cannot read " + fifo + ": not a regular file"},
        {"/dev/zero", "cannot read /dev/zero: not a regular file"},
        {directory, "cannot read " + directory + ": not a regular file"},
        {dir.File("plain/registry.reg"), "cannot read " + dir.File("plain/registry.reg") + ": Not a directory"},
    };
    for (const auto& [path, diagnostic] : cases) {
        SCOPED_TRACE(path);
        // A hang ends by the child's alarm and comes back as -1. The captures are spelled out
        // because a lambda before C++20 cannot capture structured bindings directly.
        const int result = InChild([&path = path, &diagnostic = diagnostic] {
            RegFileStore store(path);
            fw::RegistryKey root = nullptr;
            const bool refused = store.OpenKey(fw::kLocalMachine, nullptr, 0, 0, &root) != fw::kRegistryOk;
            const bool told = store.Diagnostics() == std::vector<std::string>{diagnostic};
            Report(store);
            return refused && told ? 0 : 1;
        });
        EXPECT_EQ(result, 0);
    }
}

// On Linux ru_maxrss is in KiB and is a high-water mark: it does not fall when memory is freed, so
// a short peak still shows.
long PeakKilobytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(RegFileTest, HugeFilesAreRefusedEarlyAndWithinBoundedMemory)
{
    struct Case {
        std::string start;      // then zeros, sparse on disk, to `size`
        off_t size;
        std::string diagnostic; // after the file's name
        long maxGrowthKiB;
    };
    // The shift is done in off_t, as 3 << 30 does not fit a 32-bit int. The limits are 8 MiB for a
    // 1 GiB file and 160 MiB for 3 GiB, so holding either file whole would fail.
    const Case cases[] = {
        // No line break anywhere: no header in the first few KiB.
        {"", off_t{1} << 30, ":1: not a registry file", 8 * 1024},
        // A header, then a line without end: bounded; and over 2 GiB, which a
        // 32-bit build without large-file support could not even open.
        {"REGEDIT4\r\n", off_t{3} << 30, ":2: a line over 64 MiB", 160 * 1024},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.diagnostic);
        WriteBytes(file, test.start);
        const int fd = ::open(file.c_str(), O_WRONLY);
        ASSERT_EQ(::ftruncate(fd, test.size), 0);
        ::close(fd);
        // Each case has a child of its own, so the peak of one does not hide the growth of the
        // other.
        const int result = InChild([this, &test] {
            const long before = PeakKilobytes();
            RegFileStore store(file);
            fw::RegistryKey root = nullptr;
            const bool refused = store.OpenKey(fw::kLocalMachine, nullptr, 0, 0, &root) != fw::kRegistryOk;
            const long grown = PeakKilobytes() - before;
            Report(store);
            std::fprintf(stderr, "grew by %ld KiB\n", grown);
            const auto& told = store.Diagnostics();
            // rfind from position 0 matches at the start alone, so the diagnostic may go on after
            // the expected text.
            return refused && told.size() == 1 && told[0].rfind(file + test.diagnostic, 0) == 0 &&
                           grown < test.maxGrowthKiB
                       ? 0
                       : 1;
        });
        EXPECT_EQ(result, 0);
    }
}

} // namespace
