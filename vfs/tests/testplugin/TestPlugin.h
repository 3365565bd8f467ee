// The classes of the test plug-in module (konfatestfs.so) and how its file system behaves.
#pragma once

// The classes of the test plug-in module (konfatestfs.so) and how its file system behaves. URLs are
// "<scheme>://<kind>/<rest>"; a URL that begins with '/' is a real local file. Kinds:
//   files/<name>            in-memory files shared by every instance of the module
//   fail/<hex>/<name>       BindFile and BindFolder fail with the HRESULT, with error information whose
//                           description is kFailDescription followed by <name>
//   plainfail/<hex>/<name>  the same without error information
//   busy/<n>/<name>         the first n binds of an instance fail with 0x80070020; the bound file's
//                           base name is then "attempt-<k>" (k counting from 1)
//   busyopen/<n>/<name>     Open fails n times with 0x80070020 (per file object), then opens <name>
//   failwrite/<n>/<name>    the stream fails every write after the first n bytes with STG_E_MEDIUMFULL
//   cap/<n>/...             Capability answers n; capfail/... fails
//   rev/...                 HasRevisions true; GetRevisions gives three revisions, the second of which
//                           cannot be read and the third of which has no comment; rev0/... gives none
//   cmpfail-full/..., cmpfail-name/...   the comparable full path or name fails
//   host/greeting           reading gives the host's configuration string "Greeting" (UTF-8)
//   host/status/<text>      binding sets the host's status text; the base name is "abandoned" when the
//                           host says the job was abandoned, else "running"
//   counter/<name>          reading gives the decimal value of a module counter ("revisions": calls of
//                           HasRevisions and GetRevisions; "connects": calls of Connect; "binds":
//                           calls of BindFile and BindFolder)
// Copies within the file system read "<to>" names: a destination containing "liar" makes a cancelled
// copy answer S_OK. CopyFileEx stores its flags as the decimal text of files/.lastflags, CopyFile stores
// "none". Names containing "cancel" make Delete answer 0x800704C7.

#include "platform/com/Guid.h"

inline constexpr CLSID CLSID_TestFileSystem =
    ondrix::platform::GuidLiteral("6A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9");
// The same file system without IFileSystemInit, IFileSystemCopyEx and IFileSystemUrlComparableInfo.
inline constexpr CLSID CLSID_BareTestFileSystem =
    ondrix::platform::GuidLiteral("7B2C3D4E-5F60-4172-9384-A5B6C7D8E9FA");
// Connect fails with E_ACCESSDENIED and kConnectDescription.
inline constexpr CLSID CLSID_RefusingTestFileSystem =
    ondrix::platform::GuidLiteral("8C3D4E5F-6071-4283-A495-B6C7D8E9FA0B");
// Its constructor throws: the factory must answer with an error, never let the exception out.
inline constexpr CLSID CLSID_ThrowingTestFileSystem =
    ondrix::platform::GuidLiteral("9D4E5F60-7182-4394-B5A6-C7D8E9FA0B1C");
// The standard local file system's class, answered by the test file system so that the standard
// module's road can be tested with this module in its place.
inline constexpr CLSID CLSID_StandardLocalFileSystem =
    ondrix::platform::GuidLiteral("C288C4B2-E4B9-42A7-94B6-8EAF37DB96DB");

inline constexpr const char16_t* kFailDescription = u"The test file system refused \u201C";
inline constexpr const char16_t* kConnectDescription =
    u"The test server refused the connection \u2014 \u6771\u4EAC.";
