// What every Subversion request shares.
#pragma once

// What every Subversion request shares: the client's command line (global options, credentials,
// revision), the judgement of its error output, and the reading of its XML output with XPath.
// The password never appears on the command line: the client reads it from standard input.

#include "interfaces/Konfa70VFS.h"
#include "plugins/fsprovider/misc/StringTable.h"
#include "plugins/fsprovider/vcsobjects/ClientProcess.h"
#include "plugins/fsprovider/vcsobjects/SvnUri.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace ondrix::fsprovider {

inline constexpr ClientMessages kSvnMessages{IDS_SVN_COMMUNICATION_FAILED, IDS_SVN_CLIENT_MISSING};

// The client command with the global options of every request for `uri`: no prompts, and the user
// name and password (from the URL, or saved by the host) when the repository is not a local one.
// Throws ComException (E_ACCESSDENIED, message 156) when credentials are needed and the host has none.
ClientCommand BuildSvnCommand(IHost* host, const SVNUri& uri);

// Returns when the run succeeded; otherwise throws. A credentials problem is reported to the host and
// fails with message 159; any other failure (error text or a failing exit code) with message 153.
// `shownUrl` is quoted in the message (it holds no password).
void CheckSvnAuthentication(IHost* host, const std::u16string& shownUrl, const ClientResult& result);

// Runs a request naming `uri` with its output into `outputFd`. A URI with a revision is read first as
// the path as it was in that revision (URL@REV: a file deleted since), then, when that fails, as the
// history of today's path back to that revision (-r REV URL@HEAD: a file listed in a tag made after
// its last change). `request` are the arguments before the URL.
void RunSvnRequest(IHost* host, const SVNUri& uri, const std::vector<std::string>& request, int outputFd,
                   bool withRevision = true);

// The client's XML output, parsed without network access or external entities.
class SvnXmlDocument {
public:
    // Reads the whole output file. Throws ComException (message 151) when it is not XML.
    explicit SvnXmlDocument(int fd);
    explicit SvnXmlDocument(const std::string& text);
    ~SvnXmlDocument();
    SvnXmlDocument(const SvnXmlDocument&) = delete;
    SvnXmlDocument& operator=(const SvnXmlDocument&) = delete;

    // The nodes an XPath expression selects under `node` (the document when null).
    std::vector<_xmlNode*> Select(_xmlNode* node, const char* expression) const;
    // The text of the first node selected; nullopt when there is none.
    std::optional<std::u16string> FindText(_xmlNode* node, const char* expression) const;
    // The same, a missing node being an error (message 151).
    std::u16string SelectNodeText(_xmlNode* node, const char* expression) const;

private:
    void Parse(const std::string& text);
    _xmlDoc* m_document = nullptr;
};

// "2019-03-04T12:34:56.123456Z" anywhere in the text, as UTC; without a fraction the time is read whole.
// A text without such a time gives 0.
FILETIME ParseSvnTime(const std::u16string& text);

} // namespace ondrix::fsprovider
