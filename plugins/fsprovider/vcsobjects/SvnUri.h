// The URL of a Subversion file, folder or revision.
#pragma once

// The URL of a Subversion file, folder or revision. Its scheme names the client's access method and is
// mapped to the URL scheme the client understands; the text after the path's last "@" is a revision.
//   svn://host/repo/a.c        svn+ssh://user@host/repo/a.c@12
//   svnhttp://host/repo/a.c    (http://)     svnhttps://host:8443/repo/a.c (https://)
//   svnfile:///srv/repo/a.c    (file://)

#include "plugins/fsprovider/uri/Uri.h"

namespace ondrix::fsprovider {

class SVNUri : public Uri {
public:
    // Throws ComException (E_INVALIDARG, message 152) for any other scheme.
    explicit SVNUri(std::u16string text);
    static std::shared_ptr<Uri> Make(const std::u16string& text) { return std::make_shared<SVNUri>(text); }

    // The client's URL without user, password, revision kept.
    std::shared_ptr<Uri> DisplayUri() const override;
    // The client's URL without user, password and revision: the URL every request names.
    std::shared_ptr<Uri> ComparableUri() const override;
    std::shared_ptr<Uri> Create(const std::u16string& text) const override { return Make(text); }
    // The same URI, credentials kept, without its revision.
    std::shared_ptr<Uri> Clone() const override;

    // The revision after the path's last "@"; empty when there is none.
    std::u16string Revision() const;
};

// "svnhttp" -> "http", "svnhttps" -> "https", "svnfile" -> "file"; any other text unchanged.
std::u16string MapSvnScheme(const std::u16string& scheme);

// The path without the text from its last "@" on.
std::u16string CutSvnRevision(const std::u16string& path);

} // namespace ondrix::fsprovider
