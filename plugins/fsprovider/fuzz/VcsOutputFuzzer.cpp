// Feeds arbitrary bytes to the parsers of the version-control clients' output (git log, hg log, svn's
// XML log, listing and info, p4's tagged fstat, dirs, filelog, have and info): whatever a client or a
// repository prints, parsing ends, and every revision it gives carries the URL of the file it was asked
// about.

#include "plugins/fsprovider/misc/Handles.h"
#include "plugins/fsprovider/vcsobjects/P4FileSystem.h"
#include "plugins/fsprovider/vcsobjects/RepositoryFileSystems.h"
#include "plugins/fsprovider/vcsobjects/SvnFileSystem.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace ondrix::fsprovider;

namespace {

int DescriptorOver(const uint8_t* data, size_t size) {
    int fd = ::memfd_create("output", 0);
    size_t written = 0;
    WriteFully(fd, data, size, written);
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

void Check(const std::vector<RevisionInfo>& list, const std::u16string& prefix) {
    for (const RevisionInfo& info : list) {
        if (info.URL.rfind(prefix, 0) != 0) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t kind = data[0] % 4;
    ++data;
    --size;
    if (kind == 0) {
        OsHandle fd(DescriptorOver(data, size));
        Check(ParseGitLog(fd.Get(), u"/r/a.txt"), u"git:///r/a.txt#");
    } else if (kind == 1) {
        OsHandle fd(DescriptorOver(data, size));
        Check(ParseHgLog(fd.Get(), u"/r/a.txt"), u"hg:///r/a.txt#");
    } else if (kind == 2) {
        for (int parser = 0; parser < 5; ++parser) {
            OsHandle fd(DescriptorOver(data, size));
            std::u16string depotFile;
            switch (parser) {
            case 0:
                for (const auto& entry : ParseP4Fstat(fd.Get())) {
                    if (entry->isFolder) {
                        std::abort();
                    }
                }
                break;
            case 1:
                ParseP4Dirs(fd.Get());
                break;
            case 2:
                ParseP4FileLog(fd.Get(), depotFile, -3600);
                break;
            case 3:
                ParseP4Have(fd.Get());
                break;
            default:
                ParseP4ServerOffset(fd.Get());
            }
        }
    } else {
        try {
            SvnXmlDocument document(std::string(reinterpret_cast<const char*>(data), size));
            SVNUri uri(u"svn://h/r/a.txt@3");
            Check(ParseSvnLog(uri, document), u"svn://h/r/a.txt@");
            for (const auto& entry : ParseSvnListFolder(document, u"svn://h/r")) {
                if (entry->name.rfind(u"svn://h/r/", 0) != 0) {
                    std::abort();
                }
            }
            ParseSvnInfo(document);
        } catch (const ComException&) {
            // Output that is not what the client prints fails the request: that is all.
        }
    }
    return 0;
}
