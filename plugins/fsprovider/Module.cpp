// The fsprovider module: its class table and exported entries. The module carries the local, FTP, Git,
// Mercurial, Subversion and Perforce file systems; konfa loads it from its own folder and asks it for class
// objects directly.

#include "platform/com/Module.h"
#include "plugins/fsprovider/ftpobjects/FtpFileSystem.h"
#include "plugins/fsprovider/ftpobjects/LocalFileSystem.h"
#include "plugins/fsprovider/interfaceimpl/ClassIds.h"
#include "plugins/fsprovider/vcsobjects/P4FileSystem.h"
#include "plugins/fsprovider/vcsobjects/RepositoryFileSystems.h"
#include "plugins/fsprovider/vcsobjects/SvnFileSystem.h"

namespace {

using ondrix::platform::ClassEntry;
using ondrix::platform::ComModule;
using ondrix::platform::CreateComInstance;

// The creatable classes, searched in this order.
constexpr ClassEntry kClasses[] = {
    {ondrix::fsprovider::CLSID_Win32FileSystem,
     &CreateComInstance<ondrix::fsprovider::CWin32FileSystemObject>},
    {ondrix::fsprovider::CLSID_FTPFileSystem, &CreateComInstance<ondrix::fsprovider::FTPFileSystemObject>},
    {ondrix::fsprovider::CLSID_GITFileSystem, &CreateComInstance<ondrix::fsprovider::GITFileSystemObject>},
    {ondrix::fsprovider::CLSID_HGFileSystem, &CreateComInstance<ondrix::fsprovider::HGFileSystemObject>},
    {ondrix::fsprovider::CLSID_P4FileSystem, &CreateComInstance<ondrix::fsprovider::P4FileSystemObject>},
    {ondrix::fsprovider::CLSID_SVNFileSystem, &CreateComInstance<ondrix::fsprovider::SVNFileSystemObject>},
};

ComModule g_module(kClasses);

} // namespace

KONFA_MODULE_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    return g_module.GetClassObject(clsid, iid, object);
}

// Never: objects of the module may be referred to by code that holds no reference the count sees.
KONFA_MODULE_EXPORT HRESULT DllCanUnloadNow() {
    return S_FALSE;
}

// Nothing to write: the classes are registered by setup, and there is no type library to register.
KONFA_MODULE_EXPORT HRESULT DllRegisterServer() {
    return S_OK;
}

KONFA_MODULE_EXPORT HRESULT DllUnregisterServer() {
    return S_OK;
}
