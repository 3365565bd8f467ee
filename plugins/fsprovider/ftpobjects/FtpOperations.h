// The server operations of the FTP file system, in two layers.
#pragma once

// The server operations of the FTP file system, in two layers: the session layer works on a given
// session (logging it in first when needed); the pool layer takes a session for the URL from the pool,
// runs the session layer and hands the session back, or lets it go after a failure of the connection.
// The COM objects call only the pool layer.
//
// Items are named by their full URL, user and password included, so that later binds can log in; the
// texts shown to the user never hold the password (Uri::DisplayUri).

#include "interfaces/Konfa70VFS.h"
#include "plugins/fsprovider/ftpobjects/FileStream.h"
#include "plugins/fsprovider/ftpobjects/FtpSession.h"
#include "plugins/fsprovider/misc/Helpers.h"

#include <memory>
#include <string>
#include <vector>

namespace ondrix::fsprovider {

using FtpListing = std::vector<std::shared_ptr<FSItem>>;

// Session layer.
FtpListing FtpListFolder(FTPSession& session, IHost* host, const std::shared_ptr<Uri>& folder);
std::shared_ptr<FSItem> FtpQueryItem(FTPSession& session, IHost* host, const std::shared_ptr<Uri>& item);
void FtpCreateFolder(FTPSession& session, IHost* host, const std::shared_ptr<Uri>& folder, bool ancestors);
void FtpCreateFolderPath(FTPSession& session, IHost* host, const std::shared_ptr<Uri>& folder);
void FtpDeleteItems(FTPSession& session, IHost* host, const std::shared_ptr<Uri>& item, bool recursive);
void FtpDeleteFolderRecursive(FTPSession& session, IHost* host, const std::shared_ptr<Uri>& folder);
// a/b/c gives a, a/b, a/b/c; /a/b gives /a, /a/b; a/b/ gives a, a/b.
std::vector<std::u16string> FtpPathPrefixes(const std::u16string& path);

// Pool layer.
FtpListing PooledFtpListFolder(IHost* host, const std::shared_ptr<Uri>& folder);
std::shared_ptr<FSItem> PooledFtpQueryItem(IHost* host, const std::shared_ptr<Uri>& item);
void PooledFtpCreateFolder(IHost* host, const std::shared_ptr<Uri>& folder, bool ancestors);
// The plug-in shows no windows: the host asks the user before it deletes, so every delete runs as if
// the never-prompt flag were set. Deleting stops with 0x800703E3 when the host's operation is abandoned.
void FtpDeleteItemConfirmed(IHost* host, const std::shared_ptr<Uri>& item, bool neverPrompt, bool recursive);
void FtpDeleteCollection(IHost* host, IUrlCollection* items, bool neverPrompt, bool recursive);
// Deletes one file; used to remove an upload that did not finish.
void PooledFtpDeleteFile(IHost* host, const std::shared_ptr<Uri>& file);
// An open download (GENERIC_READ) or upload (GENERIC_WRITE) holding its own session.
platform::ComPtr<IFileStream> PooledFtpOpenStream(IHost* host, const std::shared_ptr<Uri>& file,
                                                  uint32_t access);
// Copies between two FTP locations in blocks of 65536 bytes, asking `continueOperation` after each
// block. A cancelled or failed copy removes what it wrote and fails (0x800703E3 when cancelled).
void FtpCopyFile(IHost* host, const std::shared_ptr<Uri>& source, const std::shared_ptr<Uri>& target,
                 IContinueOperation* continueOperation);

} // namespace ondrix::fsprovider
