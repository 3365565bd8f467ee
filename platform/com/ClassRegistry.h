// Class and ProgID registrations in the registry store and creation of registered classes.
#pragma once

#include "platform/com/ClassFactory.h"

#include <string>
#include <vector>

// Class and ProgID registrations in the registry store and creation of registered classes, the way
// in-process COM servers are found:
//   Software\Classes\CLSID\{clsid}                      (default) the class's description
//   Software\Classes\CLSID\{clsid}\InprocServer32       (default) the module's absolute path,
//                                                       ThreadingModel
//   Software\Classes\CLSID\{clsid}\ProgID               (default) the ProgID
//   Software\Classes\CLSID\{clsid}\VersionIndependentProgID
//   Software\Classes\<ProgID>\CLSID                     (default) "{clsid}"
// HKEY_CLASSES_ROOT reads the user's Software\Classes first, then the machine's.
//
// A registered module is loaded only from a trusted module folder (TrustedModuleFolders) and only when
// IsTrustedFile accepts it; any other path answers E_ACCESSDENIED. Loaded modules stay loaded.

constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
constexpr uint32_t CLSCTX_INPROC_HANDLER = 0x2;
constexpr uint32_t CLSCTX_LOCAL_SERVER = 0x4;
constexpr uint32_t CLSCTX_REMOTE_SERVER = 0x10;
constexpr uint32_t CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr uint32_t CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3u);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9u);

// The CLSID a ProgID is registered for: CO_E_CLASSSTRING when it is not registered or the stored text
// is not a CLSID.
HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid) noexcept;

// The class factory of a registered in-process class (only CLSCTX_INPROC_SERVER is served; other
// contexts alone give REGDB_E_CLASSNOTREG). `reserved` must be null.
HRESULT CoGetClassObject(const CLSID& clsid, uint32_t context, void* reserved, const IID& iid,
                         void** object) noexcept;
// A new object of a registered class through its class factory.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t context, const IID& iid,
                         void** object) noexcept;

namespace ondrix::platform {

enum class RegistrationScope { User, Machine };

struct ClassRegistration {
    CLSID clsid;
    std::u16string description;
    // UTF-8 absolute path of the module.
    std::string modulePath;
    std::u16string threadingModel = u"Apartment";
    std::u16string progId;                   // may be empty
    std::u16string versionIndependentProgId; // may be empty
};

// Writes the keys above under the scope's Software\Classes. Returns the registry's Win32 error as an
// HRESULT; a relative module path is E_INVALIDARG.
HRESULT RegisterInprocServer(RegistrationScope scope, const ClassRegistration& registration) noexcept;
// Removes the class's key and its ProgIDs' keys from the scope.
HRESULT UnregisterInprocServer(RegistrationScope scope, const ClassRegistration& registration) noexcept;

// The module path registered for the class (UTF-8): REGDB_E_CLASSNOTREG when there is none.
HRESULT GetInprocServerPath(const CLSID& clsid, std::string& modulePath) noexcept;

// The DllGetClassObject of the module at the path, loaded once per process and kept loaded. The module
// must be a trusted file (IsTrustedFile); `trustedFolders` non-empty further requires it to lie in one
// of them. E_ACCESSDENIED for an untrusted path, CO_E_DLLNOTFOUND when it cannot be loaded,
// CO_E_ERRORINDLL when it exports no DllGetClassObject.
HRESULT GetClassObjectFromModule(const std::string& modulePath,
                                 const std::vector<std::string>& trustedFolders, const CLSID& clsid,
                                 const IID& iid, void** object) noexcept;

} // namespace ondrix::platform
