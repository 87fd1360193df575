#include "RemovalReg.h"

#include "platform/regfile/ReplacementFile.h"

#include <unistd.h>

namespace batch {

std::string RemovalRegBytes(const std::vector<String16>& names)
{
    String16 text = u"Windows Registry Editor Version 5.00\r\n\r\n";
    for (const String16& name : names) {
        text += u"[-HKEY_LOCAL_MACHINE\\Printers\\" + name + u"]\r\n\r\n";
    }
    return "\xFF\xFE" + fw::ToUtf16Le(text);
}

void WriteRemovalReg(const std::string& path, const std::vector<String16>& names)
{
    const std::string bytes = RemovalRegBytes(names);
    regfile::ReplacementFile file(path, bytes.size());
    if (::lseek(file.Fd(), 0, SEEK_SET) != 0) {
        throw regfile::Failure("write", path, errno);
    }
    regfile::WriteAll(file.Fd(), bytes.data(), bytes.size(), path);
    if (const std::string warning = file.Install(bytes.size()); !warning.empty()) {
        throw regfile::IoError{warning};
    }
}

} // namespace batch
