// The URL of a Subversion file, folder or revision.
#include "plugins/fsprovider/vcsobjects/SvnUri.h"

#include "plugins/fsprovider/misc/ComErrors.h"

namespace ondrix::fsprovider {

// Dropping the first three characters turns "svnhttp" into "http". "svn" and "svn+ssh" pass
// through, as the client knows them itself.
std::u16string MapSvnScheme(const std::u16string& scheme) {
    if (scheme == u"svnhttp" || scheme == u"svnhttps" || scheme == u"svnfile") {
        return scheme.substr(3);
    }
    return scheme;
}

std::u16string CutSvnRevision(const std::u16string& path) {
    size_t at = path.rfind(u'@');
    return at == std::u16string::npos ? path : path.substr(0, at);
}

// The base class parses the text first, since the check needs Scheme(). The error message quotes
// the URL through a plain Uri, without its credentials.
SVNUri::SVNUri(std::u16string text) : Uri(std::move(text)) {
    std::u16string scheme = Scheme();
    if (scheme != u"svn" && scheme != u"svnhttp" && scheme != u"svnhttps" && scheme != u"svnfile" &&
        scheme != u"svn+ssh") {
        throw ComException(
            E_INVALIDARG,
            LoadMessage(IDS_SVN_INVALID_URI, {Uri::FromText(ToString())->WithoutCredentials()->ToString()}));
    }
}

// Built from a plain Uri, because an SVNUri would refuse a mapped scheme such as "http".
std::shared_ptr<Uri> SVNUri::DisplayUri() const {
    return Uri::FromText(u"")->Build(MapSvnScheme(Scheme()), {}, {}, Host(), Port(), Path());
}

std::shared_ptr<Uri> SVNUri::ComparableUri() const {
    return Uri::FromText(u"")->Build(MapSvnScheme(Scheme()), {}, {}, Host(), Port(), CutSvnRevision(Path()));
}

std::shared_ptr<Uri> SVNUri::Clone() const {
    return Build(Scheme(), User(), Password(), Host(), Port(), CutSvnRevision(Path()));
}

// "/repo/a.c@12" gives "12". A path ending in "@" gives an empty text, just like a path without
// one.
std::u16string SVNUri::Revision() const {
    std::u16string path = Path();
    size_t at = path.rfind(u'@');
    return at == std::u16string::npos ? std::u16string() : path.substr(at + 1);
}

} // namespace ondrix::fsprovider
