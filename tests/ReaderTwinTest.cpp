// The reader, which reads by block marks, against its line-by-line twin:
// every file below, and many put together at random from the pieces files
// are made of, in each encoding and read a few bytes at a time or in large
// chunks, gives both the same sections and names, or the same refusal at
// the same line.
#include "LineByLineReader.h"
#include "framework/Text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> InEveryEncoding(const std::string& body)
{
    const std::string version5 = "Windows Registry Editor Version 5.00" + body;
    return {"REGEDIT4" + body, "\xEF\xBB\xBF" + version5, "\xFF\xFE" + fw::ToUtf16Le(fw::FromEightBit(version5))};
}

void ExpectTwinsAgree(const std::string& body)
{
    for (const std::string& bytes : InEveryEncoding(body)) {
        for (const std::size_t chunk : {1, 2, 3, 7, 61, 4096, 1 << 20}) {
            ASSERT_EQ(regfile::DifferenceFromLineByLine(bytes, chunk), "") << "chunk " << chunk << ": " << body;
        }
    }
}

TEST(ReaderTwinTest, HostileAndOrdinaryFilesReadAlike)
{
    const char* const bodies[] = {
        "\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers]\r\n\"Default\"=\"PCL Laser\"\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\r\n\"Driver\"=\"pcl.dll\"\r\n",
        "\n[HKEY_LOCAL_MACHINE\\Printers\\A]\n\"s\"=\"line one\nline two \\\" still\n\\\\\"\n[HKEY_LOCAL_MACHINE\\Printers\\B]\n",
        "\r[HKEY_LOCAL_MACHINE\\Printers\\A]\r\"h\"=hex:01,02,\\\r  03,04\r\r",
        "\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n\"h\"=hex:01,\\\r\n\r\n",                // continued into a blank line
        "\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n\"h\"=hex:01,\\\r\n[HKEY_LOCAL_MACHINE\\Printers\\B]\r\n",
        "\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n\"h\"=hex:01,\\",                    // continued past the end
        "\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n\"h\"=hex:01,\\;c\\\r\n 02 ;\\\r\n[HKEY_LOCAL_MACHINE\\Printers\\B]\r\n", // comments
        "\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n\"h\"=hex:01 ;\\\r\n[HKEY_LOCAL_MACHINE\\Printers\\B]\r\n",
        "\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n\"a;b\"=hex:01,\\\r\n;c\\\r\n[HKEY_LOCAL_MACHINE\\Printers\\B]\r\n",
        "\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n\"s\"=\"open to the end\r\n",
        "\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n\"name without its quote=1\r\n",
        "\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n\"x\" y\r\n",
        "\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n  \"x\"  =  \"a \\\\\\\" b\"  \r\n@=dword:1\r\n",
        "\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n\"a\\\\\"=\"b\\\\\\\\\"\r\n\"c\\\"d\"=-\r\n",
        "\r\n[HKEY_LOCAL_MACHINE\\Printers\\A\r\n",                                   // no ']'
        "\r\n[HKEY_LOCAL_MACHINE\\Printers\\\\A]\r\n",                               // an empty name
        "\r\n[HKEY_LOCAL_MACHINE\\Printers\\A] ; trailing\r\n[-HKEY_LOCAL_MACHINE\\Printers\\B]\r\n",
        "\r\n[HKEY_CURRENT_USER\\x]\r\n\"v\"=\"1\"\r\n[HKEY_LOCAL_MACHINE\\Software\\\\bad]\r\n",
        "\r\n; a comment \"with a quote\r\nanything else \\\r\n[HKEY_LOCAL_MACHINE]\r\n[HKEY_LOCAL_MACHINE\\]\r\n",
        "\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]",                                      // no final line break
        "\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]\r",
        "  \r\n",
        " \t\r\n\t[HKEY_LOCAL_MACHINE\\Printers\\Caf\xE9]\r\n",
    };
    for (const char* body : bodies) {
        ExpectTwinsAgree(body);
    }
    ExpectTwinsAgree("\r\n[HKEY_LOCAL_MACHINE\\Printers\\" + std::string(300, 'n') + "]\r\n"); // a name too long
    ExpectTwinsAgree("\r\n[HKEY_LOCAL_MACHINE\\Printers\\" + std::string(1, '\0') + "]\r\n");
    ExpectTwinsAgree("\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n\"v\"=\"" + std::string(5000, '\\') + "\"\r\n");
    ExpectTwinsAgree("\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n\"v\"=\"" + std::string(5001, '\\') + "\"\r\n");
    ExpectTwinsAgree("\r\n[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n\"v\"=hex:" + std::string(9000, ',') + "\\\r\n 00\r\n");
}

// Files put together from the pieces that turn a reading: quotes, runs of
// backslashes, breaks of every kind, blanks, brackets, names; thousands of
// them, so that every piece falls across block, window and chunk boundaries.
TEST(ReaderTwinTest, FilesPutTogetherAtRandomReadAlike)
{
    const char* const pieces[] = {
        "\r\n", "\n", "\r", "\"", "\\", "\\\\", "=", " ", "\t", "[", "]", "@", ";", "-", "x", "hex:01,\\",
        "[HKEY_LOCAL_MACHINE\\Printers\\", "[HKEY_LOCAL_MACHINE\\Software\\", "\r\n\"v\"=\"", "\r\n\"v\"=hex:00,\\\r\n",
        "\r\n[HKEY_LOCAL_MACHINE\\Printers\\P]\r\n", "\xE9", "\xC3\xA9",
    };
    std::mt19937 random(29);
    for (int round = 0; round < 3000; ++round) {
        std::string body = "\r\n";
        const int count = 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < count; ++i) {
            body += pieces[random() % std::size(pieces)];
        }
        const std::vector<std::string> files = InEveryEncoding(body);
        const std::string& bytes = files[random() % files.size()];
        const std::size_t chunk = 1 + random() % 70;
        ASSERT_EQ(regfile::DifferenceFromLineByLine(bytes, chunk), "") << "chunk " << chunk << ": " << body;
    }
}

// A file of the size users have, with lines longer than a chunk among its
// sections (a string of escaped quotes and backslashes 15,000 bytes long, a
// hex value continued over thousands), read in chunks that cut lines,
// strings and runs of backslashes anywhere.
TEST(ReaderTwinTest, ALargeFileWithLongLinesReadsAlike)
{
    std::string body = "\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers]\r\n\r\n";
    for (int i = 0; i < 4000; ++i) {
        const std::string n = std::to_string(i);
        body += "[HKEY_LOCAL_MACHINE\\Printers\\Printer " + n + "]\r\n\"Driver\"=\"pcl.dll\"\r\n\r\n";
        body += "[HKEY_LOCAL_MACHINE\\Software\\Vendor\\App " + n + "]\r\n\"Path\"=\"C:\\\\Program Files\\\\App" + n +
                "\"\r\n\"Data\"=hex:5a,5a,\\\r\n  a5,a5\r\n\r\n";
        if (i % 1000 == 7) {
            body += "[HKEY_LOCAL_MACHINE\\Printers\\Long " + n + "]\r\n\"s\"=\"";
            for (int k = 0; k < 3000; ++k) {
                body += k % 3 == 0 ? "\\\"" : k % 3 == 1 ? "\\\\" : "text ";
            }
            body += "\"\r\n\"h\"=hex:";
            for (int k = 0; k < 5000; ++k) {
                body += "00,01,02,\\\r\n  ";
            }
            body += "03\r\n\r\n";
        }
    }
    for (const std::string& bytes : InEveryEncoding(body)) {
        for (const std::size_t chunk : {4093, 65537, 1 << 20}) {
            ASSERT_EQ(regfile::DifferenceFromLineByLine(bytes, chunk), "") << "chunk " << chunk;
        }
        // Read alike, and read whole: the twins agree on the sections, not on a refusal.
        regfile::UniqueFd file(::memfd_create("registry", MFD_CLOEXEC));
        regfile::WriteAll(file.Get(), bytes.data(), bytes.size(), "memory");
        ::lseek(file.Get(), 0, SEEK_SET);
        EXPECT_EQ(regfile::RegDocument::Read(std::move(file), "registry").SectionCount(), 1 + 1 + 2 * 4000 + 4);
    }
}

} // namespace
