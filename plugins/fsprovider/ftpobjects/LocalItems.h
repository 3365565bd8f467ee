// The local file system's files, folders and folder listings.
#pragma once

// The items of the local file system: files (and data streams of files), folders and folder listings.
// An item is a snapshot of what was on the disk when it was bound or listed.

#include "interfaces/Konfa70VFS.h"
#include "platform/com/ErrorInfo.h"
#include "plugins/fsprovider/misc/Helpers.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace ondrix::fsprovider {

// What files and folders share: their names, cached attributes, size and time, and deletion.
class IFileSystemItemImpl : public IFileSystemItem {
public:
    // Fills the state from the item's location (its parent folder's path) and its find record.
    void InitializeItem(const std::u16string& location, const FindData& record, IHostUI* host);

    HRESULT get_ModificationTime(FILETIME* fileTime) override;
    HRESULT get_Attributes(uint32_t* attributes) override;
    HRESULT put_Attributes(uint32_t attributes) override;
    HRESULT get_Basename(BSTR* basename) override;
    HRESULT get_Location(BSTR* location) override;
    HRESULT get_FullPath(BSTR* fullPath) override;
    HRESULT Delete(VARIANT_BOOL neverPrompt, VARIANT_BOOL recursive) override;

    const std::u16string& FullPath() const { return m_fullPath; }
    bool IsDataStream() const { return m_isDataStream; }

protected:
    ~IFileSystemItemImpl() = default;
    // The class named by the error information of the item's methods.
    virtual const CLSID& ClassId() const = 0;
    HRESULT CopyOut(const std::u16string& text, BSTR* out);
    // The file whose attributes and times the item stands for (the file of a data stream).
    std::u16string AttributePath() const;

    std::u16string m_fullPath;
    size_t m_nameOffset = 0;
    uint32_t m_attributes = 0;
    uint64_t m_size = 0;
    FILETIME m_modified{};
    platform::ComPtr<IHostUI> m_host;
    bool m_isDataStream = false;
    std::u16string m_streamFile;
    std::u16string m_streamName;
};

class CWin32FileObject
    : public platform::ComObject<IFileSystemItemImpl, IFileSystemItemExt, IFile, ISupportErrorInfo> {
public:
    HRESULT get_Size(uint32_t* size) override;
    HRESULT get_SizeHigh(uint32_t* sizeHigh) override;
    HRESULT Open(uint32_t desiredAccess, uint32_t creationDisposition, IFileStream** stream) override;
    HRESULT put_ModificationTime(FILETIME modificationTime) override;
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

    // The item's record was read from the disk just now: the first open soon after takes the record's
    // word that the path is a plain file instead of looking at the path once more.
    void NoteExaminedNow();

protected:
    const CLSID& ClassId() const override;

private:
    // Whether the first open may still rely on the record, and take that right away.
    bool TakeFreshExamination();

    // When the record was read (steady clock, nanoseconds); 0 once an open took it, or never.
    std::atomic<int64_t> m_examinedAt{0};
};

class CWin32FolderObject : public platform::ComObject<IFileSystemItemImpl, IFolder, ISupportErrorInfo> {
public:
    HRESULT get_Contents(IFolderContents** contents) override;
    HRESULT Create(VARIANT_BOOL createHierarchy) override;
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

    // The folder's listing as find records, in the order the disk gives them, with the data streams of
    // each file after it when the host's "IterateStreams" is on. Sets error information on failure.
    HRESULT ReadContents(std::vector<FindData>& entries);

protected:
    const CLSID& ClassId() const override;
};

class CWin32FolderContentsObject : public platform::ComObject<IFolderContents, ISupportErrorInfo> {
public:
    void Initialize(std::u16string folderPath, std::vector<FindData> entries, IHostUI* host);

    HRESULT get_Count(int32_t* count) override;
    HRESULT get_Item(int32_t index, IFileSystemItem** item) override;
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

private:
    std::u16string m_folderPath;
    std::vector<FindData> m_entries;
    platform::ComPtr<IHostUI> m_host;
};

// New items from a location and a record, queried for `iid`; they set no error information.
// `examinedNow`: the record was just read from the disk (CWin32FileObject::NoteExaminedNow).
HRESULT CreateWin32FileObject(const std::u16string& location, const FindData& record, const IID& iid,
                              void** item, IHostUI* host, bool examinedNow = false);
HRESULT CreateWin32FolderObject(const std::u16string& location, const FindData& record, const IID& iid,
                                void** item, IHostUI* host);

} // namespace ondrix::fsprovider
