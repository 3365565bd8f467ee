// Identifiers of the module's type library and of its classes.
#pragma once

// Identifiers of the module's type library and of its classes. Objects name their class in the error
// information they raise; only the file-system classes can be created from outside (Module.cpp).

#include "platform/com/Guid.h"

namespace ondrix::fsprovider {

// Fixes the GUIDs of the type library and the classes as constants, parsed from text during
// compilation. The templates in ObjectTemplates.h take a class's constant as a template argument
// and hand it to GuardComMethod, so a failing method's error information names that class. A value
// is part of the binary contract: clients that create or recognise a class by its CLSID stop
// finding it once the value changes.
inline constexpr GUID LIBID_Fsprovider = platform::GuidLiteral("660B45A7-2336-47F9-98ED-0A27C7E7E703");

// The templates take a CLSID by reference, so the constant's identity counts, not just its value.
// inline makes it one object across all translation units; plain constexpr would give each unit
// its own, and the same template would become a different type in each. Two constants with equal
// values still compile as separate classes, so a copied GUID goes unnoticed by the compiler.
inline constexpr CLSID CLSID_Win32FileSystem = platform::GuidLiteral("C288C4B2-E4B9-42A7-94B6-8EAF37DB96DB");
inline constexpr CLSID CLSID_Win32File = platform::GuidLiteral("AB8A7FDB-733F-4D00-AE91-C0BD41C9A616");
inline constexpr CLSID CLSID_Win32Folder = platform::GuidLiteral("AE552CBE-69BA-40CA-BDBE-23297517765F");
inline constexpr CLSID CLSID_Win32FolderContents =
    platform::GuidLiteral("FAC9BCA5-8761-4832-83C2-1790D6ED2275");
inline constexpr CLSID CLSID_P4FileSystem = platform::GuidLiteral("80A589EF-7641-498E-B699-7F373D0A5528");
// An identifier given to FileObject also reaches its IUriFileSystemItemImpl base, so errors from
// shared getters such as get_Basename name the file class.
inline constexpr CLSID CLSID_P4File = platform::GuidLiteral("EE66EDEB-C99B-4332-BED0-7959912C2BB9");
inline constexpr CLSID CLSID_P4Folder = platform::GuidLiteral("D2F86E83-F419-4BCC-B3DE-28E002DE40B2");
inline constexpr CLSID CLSID_P4FolderContents = platform::GuidLiteral("B66D5EA1-BE4A-4C32-B56A-451F3FC5F790");
inline constexpr CLSID CLSID_VSSFileSystem = platform::GuidLiteral("37048C65-BAF6-49FE-B0B0-B6A089D270E9");
inline constexpr CLSID CLSID_VSSFile = platform::GuidLiteral("12ED1546-1AF5-4E3A-9B8F-1420F37B91E2");
inline constexpr CLSID CLSID_VSSFolder = platform::GuidLiteral("C28D57BD-8F73-49B5-95CC-DE6DED5AB352");
inline constexpr CLSID CLSID_VSSFolderContents =
    platform::GuidLiteral("817068C0-9553-4B64-847E-26BB98951453");
inline constexpr CLSID CLSID_FTPFileSystem = platform::GuidLiteral("9D257888-CAD1-4C4C-8A7C-BDC9276969B8");
inline constexpr CLSID CLSID_FTPFile = platform::GuidLiteral("D909B669-1B3D-488E-B0B4-4D6EF2313C50");
inline constexpr CLSID CLSID_FTPFolder = platform::GuidLiteral("0BCCBF18-CB6D-48F8-9DDF-7989D92AEB1D");
inline constexpr CLSID CLSID_FTPFolderContents =
    platform::GuidLiteral("F310DD1E-875D-45C1-94AE-DB46743E6371");
inline constexpr CLSID CLSID_SVNFileSystem = platform::GuidLiteral("507C07AE-EEC4-4FDF-A520-49669E04A79C");
inline constexpr CLSID CLSID_SVNFile = platform::GuidLiteral("013B02BB-2BDB-41F8-85A9-5B48740A99C9");
inline constexpr CLSID CLSID_SVNFolder = platform::GuidLiteral("AEE1153E-3793-4A8C-B296-D593BA556EAB");
inline constexpr CLSID CLSID_SVNFolderContents =
    platform::GuidLiteral("C773272A-0CF6-4F03-871E-2F75E7AD1B33");
inline constexpr CLSID CLSID_OtherRevision = platform::GuidLiteral("3C0CD249-8B22-41AD-A65B-52601AB418CD");
inline constexpr CLSID CLSID_OtherRevisions = platform::GuidLiteral("B45B9DE2-9AFA-44FF-AA91-80BACB743989");
// Has a file class but no folder or listing identifiers, as with GIT below. FileSystemObject's
// default CreateFolderObject throws E_NOTIMPL for file systems without folders.
inline constexpr CLSID CLSID_HGFileSystem = platform::GuidLiteral("80469991-508A-4E72-95AE-6154668ACD6E");
inline constexpr CLSID CLSID_HGFile = platform::GuidLiteral("1E936A41-7902-49E5-8336-D4D2DD1EFE84");
inline constexpr CLSID CLSID_GITFileSystem = platform::GuidLiteral("F38CD0B7-09D0-4F5B-A4CA-5BB749C8F849");
inline constexpr CLSID CLSID_GITFile = platform::GuidLiteral("649B0EE4-676B-49B2-A763-2592F3B7B535");

// ProgIDs of the file-system classes.
inline constexpr char16_t kProgIdWin32FileSystem[] = u"Konfa7.Win32VFS.1";

} // namespace ondrix::fsprovider
