// The file a local path names once its symbolic links are followed, for writing in the link's place.
#pragma once

#include <string>

namespace ondrix::konfa {

// The file a local path names once its symbolic links are followed (the path itself when it is none);
// a link to nothing gives the path it names, so that writing there makes the file the link points at
// and keeps the link. Links that lead round in a loop throw FileException with the system's ELOOP (and a
// link that cannot be read its error), `subject` named.
std::string FollowSymbolicLinks(std::string path, const std::u16string& subject);

} // namespace ondrix::konfa
