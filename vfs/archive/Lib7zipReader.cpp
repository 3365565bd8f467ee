// Archives read through 7-Zip's library, loaded at run time.
#include "vfs/archive/Lib7zipReader.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/TemporaryFiles.h"
#include "platform/Utf.h"
#include "vfs/VirtualFileSystemRegistry.h"
#include "vfs/archive/ArchiveMessages.h"
#include "vfs/archive/ArchiveStreams.h"

#include <dlfcn.h>
#include <fcntl.h>

namespace ondrix::konfa {

using platform::ComObject;
using platform::ComPtr;

// Loads 7-Zip's library, wraps the archive objects it creates and turns their items into a folder
// listing. Lib7zLibrary::Load checks the entry points and the interface layout first, because
// later calls go through the library's function pointers and vtables. Opening creates an object
// for one handler, opens the stream and reads the listing, whose item indexes extraction uses
// later. During extraction the library is in control and calls ExtractCallback for output streams
// and results. A successful full extraction leaves the members in one data file, found by offset
// and length, and drops the archive object.
static_assert(sizeof(wchar_t) == 4, "the library's texts are 4-byte wchar_t strings");

namespace {

// Property value types the reader reads.
enum : uint16_t {
    // The code in vt tells which field of Lib7zPropVariant holds the value, so it has to be
    // checked before a field is read. The numbers are those of the platform's PROPVARIANT types
    // and cannot be renumbered.
    kVtEmpty = 0,
    kVtI4 = 3,
    kVtBstr = 8,
    kVtBool = 11,
    kVtUi4 = 19,
    kVtI8 = 20,
    kVtUi8 = 21,
    kVtInt = 22,
    kVtUint = 23,
    kVtFiletime = 64,
};

// Property ids.
enum : uint32_t {
    // These ids go to the library as they are, so they must match its own numbering.
    kPropertyPath = 3,
    kPropertyIsFolder = 6,
    kPropertySize = 7,
    kPropertyModified = 12,
    kPropertySolid = 13,
};

// What GetModuleProp answers.
enum : uint32_t {
    kModuleInterfaceType = 0,
    kModuleVersion = 1,
};

// The oldest library whose layout this reader has been built for.
constexpr uint32_t kOldestMajorVersion = 21;

// A property value cleared with the library's own function when it goes.
class Property {
public:
    explicit Property(const Lib7zLibrary& library) : m_library(library) {}
    // A text value is memory the library allocated, so the library has to free it. Doing this at
    // the end of the scope also covers the early continue statements in ReadListing.
    ~Property() { m_library.Clear(m_value); }
    // Lets &property be passed straight to a library call as the place for its answer. It yields
    // the address of the inner value, not of the Property.
    Lib7zPropVariant* operator&() { return &m_value; }
    const Lib7zPropVariant& operator*() const { return m_value; }

private:
    const Lib7zLibrary& m_library;
    Lib7zPropVariant m_value{};
};

// Turns the library's 4-byte characters into UTF-16. A null pointer gives an empty string, which
// ReadListing then skips like an empty name.
std::u16string FromWide(const wchar_t* text) {
    std::u16string result;
    if (!text) {
        return result;
    }
    for (; *text; ++text) {
        auto c = static_cast<char32_t>(*text);
        // The cast to char32_t makes a negative wchar_t very large, so it ends here as U+FFFD
        // together with values beyond Unicode's range.
        if (c >= 0x110000) {
            result.push_back(u'\uFFFD');
        } else if (c >= 0x10000) {
            // Splits the value into a surrogate pair. 0x1F600 becomes 0xF600, whose upper bits
            // 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
            c -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(c));
        }
    }
    return result;
}

class OpenCallback final : public ComObject<ILib7zArchiveOpenCallback> {
public:
    // Progress is not shown while opening; S_OK lets the library carry on.
    HRESULT SetTotal(const uint64_t*, const uint64_t*) override { return S_OK; }
    HRESULT SetCompleted(const uint64_t*, const uint64_t*) override { return S_OK; }
};

// The extraction callback: one member into its own file, or every member one after another into the
// data file, recording where each begins and whether the library could extract it.
class ExtractCallback final : public ComObject<ILib7zArchiveExtractCallback> {
public:
    ExtractCallback(ComPtr<FileStream> output, IHost* host) : m_output(std::move(output)), m_host(host) {}

    // For the full extraction.
    void RecordInto(std::vector<int64_t>* offsets, std::vector<uint64_t>* lengths, int64_t unreadable) {
        // The vectors remain the caller's and must outlive the extraction. A non-null m_offsets is
        // what switches the callback from one member to all of them.
        m_offsets = offsets;
        m_lengths = lengths;
        m_unreadable = unreadable;
    }

    HRESULT SetTotal(uint64_t) override { return S_OK; }
    HRESULT SetCompleted(const uint64_t*) override { return S_OK; }
    // Called by the library for an item before its data is written. It answers with the shared
    // output stream, or with S_OK and a null stream when the item is not to be written.
    HRESULT GetStream(uint32_t index, ILib7zSequentialOutStream** outStream,
                      int32_t askExtractMode) override {
        if (!outStream) {
            return E_POINTER;
        }
        *outStream = nullptr;
        m_current = -1;
        if (m_offsets) {
            // The host is asked each time a stream is requested, so cancelling takes effect
            // between members. The flag lets ExtractAll recognise this whatever code the library
            // returns.
            if (IsHostAbandoned(m_host.Get())) {
                m_abandoned = true;
                return ReportArchiveMessage(E_ABORT, stringid::kArchiveExtractionCancelled,
                                            IID_ILib7zArchiveExtractCallback);
            }
            if (askExtractMode != 0 || index >= m_offsets->size()) {
                return S_OK;
            }
            SetHostStatusText(m_host.Get(), base::MessageFormatter(stringid::kArchiveExtractingMemberOf)
                                                .Arg(static_cast<int32_t>(index))
                                                .Arg(static_cast<int32_t>(m_offsets->size()))
                                                .Str());
            uint64_t position = 0;
            // Moving by 0 from the current position only asks where the stream stands. Members are
            // written one after another, so this is where the new one begins.
            HRESULT hr = m_output->Seek(0, 1, &position);
            if (FAILED(hr)) {
                return hr;
            }
            (*m_offsets)[index] = static_cast<int64_t>(position);
            // SetOperationResult is not told the index, so it is kept here for that call.
            m_current = static_cast<int64_t>(index);
        } else if (askExtractMode != 0) {
            return S_OK;
        }
        *outStream = static_cast<ILib7zSequentialOutStream*>(static_cast<ILib7zOutStream*>(m_output.Get()));
        (*outStream)->AddRef();
        // The reference added above belongs to the library. m_output keeps its own, so the same
        // stream can serve the next member.
        return S_OK;
    }
    HRESULT PrepareOperation(int32_t) override { return S_OK; }
    // Closes the record that GetStream began. It returns S_OK even for a failed member, so one
    // damaged member does not stop the rest.
    HRESULT SetOperationResult(int32_t operationResult) override {
        m_lastResult = operationResult;
        if (operationResult != 0) {
            ++m_failures;
        }
        if (m_offsets && m_current >= 0) {
            size_t index = static_cast<size_t>(m_current);
            uint64_t position = 0;
            // If member 0 starts at 0 and leaves the stream at 300, its length is 300; member 1
            // then starts at 300, and an end at 350 gives it 50. A failed member has its offset
            // replaced by the unreadable mark, and whatever was written for it stays in the file
            // before the next one.
            if (operationResult != 0 || FAILED(m_output->Seek(0, 1, &position))) {
                (*m_offsets)[index] = m_unreadable;
            } else {
                (*m_lengths)[index] = position - static_cast<uint64_t>((*m_offsets)[index]);
            }
            // A further result without a new GetStream then changes no entry.
            m_current = -1;
        }
        return S_OK;
    }

    bool Abandoned() const { return m_abandoned; }
    int32_t LastResult() const { return m_lastResult; }
    int Failures() const { return m_failures; }

private:
    ComPtr<FileStream> m_output;
    ComPtr<IHost> m_host;
    std::vector<int64_t>* m_offsets = nullptr;
    std::vector<uint64_t>* m_lengths = nullptr;
    int64_t m_unreadable = -1;
    int64_t m_current = -1;
    bool m_abandoned = false;
    int32_t m_lastResult = 0;
    int m_failures = 0;
};

} // namespace

// Two kinds of failure are told apart: null with an empty refusal means the library could not be
// loaded, null with a text means it was loaded but cannot be used.
std::shared_ptr<Lib7zLibrary> Lib7zLibrary::Load(const std::string& path, std::u16string& refusal) {
    refusal.clear();
    // RTLD_NOW makes unresolved symbols fail here rather than in a later call, and RTLD_LOCAL
    // keeps the library's names out of the symbol lookup of libraries loaded afterwards.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        return nullptr;
    }
    using GetModulePropFunction = HRESULT (*)(uint32_t, Lib7zPropVariant*);
    auto getModuleProp = reinterpret_cast<GetModulePropFunction>(::dlsym(handle, "GetModuleProp"));
    auto createObject = reinterpret_cast<CreateObjectFunction>(::dlsym(handle, "CreateObject"));
    auto variantClear = reinterpret_cast<VariantClearFunction>(::dlsym(handle, "VariantClear"));
    // Unloads the library again, so the function pointers taken from it must not be used after a
    // refusal.
    auto refuse = [&](std::u16string why) -> std::shared_ptr<Lib7zLibrary> {
        refusal = std::move(why);
        ::dlclose(handle);
        return nullptr;
    };
    if (!getModuleProp) {
        return refuse(u"it does not report its interface layout");
    }
    if (!createObject || !variantClear) {
        return refuse(u"an entry this program calls is missing");
    }
    // Only numbers are asked for, so nothing the library allocates is left to free here.
    Lib7zPropVariant interfaceType{};
    if (FAILED(getModuleProp(kModuleInterfaceType, &interfaceType)) || interfaceType.vt != kVtUi4) {
        return refuse(u"it does not report its interface layout");
    }
    // Virtual destructors add entries to the vtables. Calls through the interfaces declared in
    // this program would then reach the wrong methods.
    if (interfaceType.u4 != 0) {
        return refuse(u"its objects carry virtual destructors");
    }
    Lib7zPropVariant version{};
    // The major version is in the upper 16 bits: 0x00150000 gives 21 and is accepted, 0x00140000
    // gives 20 and is refused.
    if (FAILED(getModuleProp(kModuleVersion, &version)) || version.vt != kVtUi4 ||
        (version.u4 >> 16) < kOldestMajorVersion) {
        return refuse(u"its version is older than this program reads");
    }
    std::shared_ptr<Lib7zLibrary> library(new Lib7zLibrary());
    library->m_createObject = createObject;
    library->m_variantClear = variantClear;
    library->m_version = version.u4;
    // The library stays loaded for the life of the process.
    return library;
}

HRESULT Lib7zLibrary::CreateArchive(const CLSID& handler,
                                    std::unique_ptr<Lib7zArchiveObject>& archive) const {
    // Cleared first, so the caller holds no earlier object after a failure.
    archive.reset();
    void* object = nullptr;
    HRESULT hr = m_createObject(&handler, &IID_ILib7zInArchive, &object);
    if (FAILED(hr)) {
        return hr;
    }
    // A success code without an object is turned into a failure, so callers need to test only the
    // result.
    if (!object) {
        return E_NOINTERFACE;
    }
    // The wrapper takes over the reference the library handed out and releases it in its
    // destructor.
    archive = std::make_unique<Lib7zArchiveObject>(static_cast<ILib7zInArchive*>(object));
    return S_OK;
}

// Turns off the sanitizer's vptr check in functions that call the library's objects. That check
// compares C++ type information, which the library's own classes do not share with the interfaces
// declared here.
#define KONFA_CALL_INTO_LIBRARY __attribute__((no_sanitize("vptr")))

KONFA_CALL_INTO_LIBRARY Lib7zArchiveObject::~Lib7zArchiveObject() {
    if (m_object) {
        m_object->Release();
    }
}

KONFA_CALL_INTO_LIBRARY HRESULT Lib7zArchiveObject::Open(ILib7zInStream* stream,
                                                         const uint64_t* maxCheckStartPosition,
                                                         ILib7zArchiveOpenCallback* callback) {
    return m_object->Open(stream, maxCheckStartPosition, callback);
}

KONFA_CALL_INTO_LIBRARY HRESULT Lib7zArchiveObject::GetNumberOfItems(uint32_t* count) {
    return m_object->GetNumberOfItems(count);
}

KONFA_CALL_INTO_LIBRARY HRESULT Lib7zArchiveObject::GetProperty(uint32_t index, uint32_t propertyId,
                                                                Lib7zPropVariant* value) {
    return m_object->GetProperty(index, propertyId, value);
}

KONFA_CALL_INTO_LIBRARY HRESULT Lib7zArchiveObject::Extract(const uint32_t* indices, uint32_t count,
                                                            int32_t testMode,
                                                            ILib7zArchiveExtractCallback* callback) {
    return m_object->Extract(indices, count, testMode, callback);
}

KONFA_CALL_INTO_LIBRARY HRESULT Lib7zArchiveObject::GetArchiveProperty(uint32_t propertyId,
                                                                       Lib7zPropVariant* value) {
    return m_object->GetArchiveProperty(propertyId, value);
}

void Lib7zLibrary::Clear(Lib7zPropVariant& value) const {
    // An empty value owns nothing, so the library is not called for it. The reset below makes a
    // second Clear do nothing.
    if (value.vt != kVtEmpty) {
        m_variantClear(&value);
    }
    value = Lib7zPropVariant{};
}

Lib7zipArchive::Lib7zipArchive(std::shared_ptr<Lib7zLibrary> library) : m_library(std::move(library)) {}
Lib7zipArchive::~Lib7zipArchive() = default;

HRESULT Lib7zipArchive::Open(IHost* host, VirtualFileSystemRegistryWin32&, IUnknown* stream,
                             const std::u16string& localPath) {
    // The handler is chosen from the path alone, before a byte of the stream is read.
    std::optional<ArchiveFormat> format = FindArchiveFormat(localPath);
    if (!format) {
        return E_FAIL;
    }
    return OpenWith(host, stream, format->handler, localPath);
}

HRESULT Lib7zipArchive::OpenWith(IHost* host, IUnknown* stream, const CLSID& handler,
                                 const std::u16string& localPath) {
    // Held locally until the opening has succeeded, so an earlier failure leaves m_archive and the
    // listing untouched.
    std::unique_ptr<Lib7zArchiveObject> archive;
    HRESULT hr = m_library->CreateArchive(handler, archive);
    if (FAILED(hr)) {
        return hr;
    }
    ComPtr<ILib7zInStream> input = ComPtr<IUnknown>(stream).As<ILib7zInStream>();
    if (!input) {
        return E_NOINTERFACE;
    }
    ComPtr<OpenCallback> callback(new OpenCallback());
    SetHostStatusText(host, base::MessageFormatter(stringid::kArchiveOpening).Arg(localPath).Str());
    // Bounds how far into the stream the library may look for the start of the archive; the
    // largest 64-bit value sets no practical limit.
    const uint64_t maxCheckStart = ~uint64_t{0};
    hr = archive->Open(input.Get(), &maxCheckStart, callback.Get());
    if (FAILED(hr)) {
        return hr;
    }
    // Taken only after the library has opened the stream, so that slow step does not hold the
    // lock. From here on the reader's shared state is replaced.
    std::lock_guard lock(m_lock);
    m_extractionState = 1;
    // S_FALSE counts as success for FAILED, so it passes the check above and needs its own branch.
    if (hr == S_FALSE) {
        // The library's answer that the bytes are not an archive of this kind. Its archive object is not
        // asked anything more (some handlers then read through a stream they never kept), and the
        // archive is reported as unreadable rather than shown as an empty folder.
        ResetListing();
        m_archive = nullptr;
        SetDamage(E_FAIL,
                  base::MessageFormatter(stringid::kArchiveDamaged)
                      .Arg(localPath)
                      .Arg(int32_t(1))
                      .Arg(std::u16string(u"the archive library could not read it as an archive of its kind"))
                      .Str());
        return hr;
    }
    SetHostStatusText(host, base::MessageFormatter(stringid::kArchiveOpened).Arg(localPath).Str());
    bool solid = false;
    {
        Property property(*m_library);
        // Without a readable boolean answer the archive is treated as not solid.
        if (SUCCEEDED(archive->GetArchiveProperty(kPropertySolid, &property)) && (*property).vt == kVtBool) {
            solid = (*property).boolean != 0;
        }
    }
    m_solid = solid;
    // Must come before ReadListing, which asks m_archive for the items.
    m_archive = std::move(archive);
    ReadListing();
    return hr;
}

void Lib7zipArchive::ReadListing() {
    ResetListing();
    uint32_t count = 0;
    if (FAILED(m_archive->GetNumberOfItems(&count))) {
        return;
    }
    // Counts the library's items, including those skipped below. ExtractAll sizes m_lengths with
    // it, because the library's callbacks use the same indexes.
    m_itemCount = count;
    for (uint32_t index = 0; index < count; ++index) {
        Property path(*m_library);
        if (FAILED(m_archive->GetProperty(index, kPropertyPath, &path)) || (*path).vt != kVtBstr) {
            continue;
        }
        std::u16string name = FromWide((*path).bstr);
        // An item whose name begins with a separator is left out of the listing: "a/b.txt" is
        // kept, "/a/b.txt" is not.
        if (name.empty() || name[0] == u'/' || name[0] == u'\\') {
            continue;
        }
        Property folder(*m_library);
        Property modified(*m_library);
        Property size(*m_library);
        bool isFolder = SUCCEEDED(m_archive->GetProperty(index, kPropertyIsFolder, &folder)) &&
                        (*folder).vt == kVtBool && (*folder).boolean != 0;
        std::optional<uint64_t> time;
        if (SUCCEEDED(m_archive->GetProperty(index, kPropertyModified, &modified)) &&
            (*modified).vt == kVtFiletime) {
            // Joins the two 32-bit halves: high 1 and low 2 give 0x100000002. Without a file time
            // the entry is passed on with no time at all.
            time = (static_cast<uint64_t>((*modified).filetime.dwHighDateTime) << 32) |
                   (*modified).filetime.dwLowDateTime;
        }
        uint64_t bytes = 0;
        if (SUCCEEDED(m_archive->GetProperty(index, kPropertySize, &size))) {
            // The size may come in a 4-byte or an 8-byte kind. Another kind, or no value, leaves
            // it at 0.
            switch ((*size).vt) {
            case kVtI4:
            case kVtUi4:
            case kVtInt:
            case kVtUint:
                bytes = (*size).u4;
                break;
            case kVtI8:
            case kVtUi8:
                bytes = (*size).u8;
                break;
            default:
                break;
            }
        }
        // The library's own index goes with the name, so skipped items do not shift the numbers
        // that ExtractItem passes back.
        InsertListingPath(name, index, time, bytes, !isFolder);
    }
}

HRESULT Lib7zipArchive::ExtractItem(IHost* host, VirtualFileSystemRegistryWin32&, const ArchivePathInfo& path,
                                    IFileStream** stream) {
    *stream = nullptr;
    auto [name, entry] = FindEntry(path.InnerPath());
    if (!entry || !entry->isFile) {
        return STG_E_PATHNOTFOUND;
    }
    // The archive object is gone after a successful ExtractAll, and also after an opening the
    // library answered with S_FALSE.
    if (!m_archive) {
        return E_UNEXPECTED;
    }
    SetHostStatusText(host, base::MessageFormatter(stringid::kArchiveExtracting).Arg(name).Str());
    ComPtr<FileStream> output(new FileStream());
    // O_EXCL makes the call fail if the name already exists, so only a new file is written to. It
    // is opened for both directions because the library writes it and the caller then reads the
    // same stream.
    HRESULT hr = output->Open(platform::Utf16ToUtf8(GetTemporaryFileName(std::u16string())),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, true);
    if (FAILED(hr)) {
        return hr;
    }
    ComPtr<ExtractCallback> callback(new ExtractCallback(output, host));
    uint32_t index = entry->itemIndex;
    {
        // The library's archive object is shared by the callers of this reader, so its extraction
        // runs under the archive's lock. Preparing the file and the callback needs no lock.
        std::lock_guard archiveLock(path.archive->lock);
        hr = m_archive->Extract(&index, 1, 0, callback.Get());
    }
    if (FAILED(hr)) {
        return hr;
    }
    // A member the library could not extract (damaged data, an unsupported method, an encrypted member:
    // no password is ever given) is an error, never a stream of what was written before the failure.
    if (callback->LastResult() != 0) {
        return ReportArchiveError(STG_E_READFAULT,
                                  base::MessageFormatter(stringid::kArchiveMemberUnreadable)
                                      .Arg(path.InnerPath())
                                      .Arg(path.archive->localPath)
                                      .Arg(callback->LastResult())
                                      .Arg(std::u16string(u"the archive library could not extract it"))
                                      .Str(),
                                  IID_IFile);
    }
    // The library leaves the position after the last byte written; without this step the caller's
    // first read would find the end of the file.
    hr = output->Seek(0, 0, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    *stream = static_cast<IFileStream*>(output.Detach());
    return S_OK;
}

HRESULT Lib7zipArchive::ExtractAll(IHost* host, VirtualFileSystemRegistryWin32& registry,
                                   const ArchivePathInfo& path) {
    ArchiveBase::ExtractAll(host, registry, path);
    // ExtractCallback checks an index against m_offsets only, so m_lengths must be at least as
    // long. Members that are not extracted keep length 0.
    m_lengths.assign(m_itemCount, 0);
    if (!m_archive) {
        return E_UNEXPECTED;
    }
    ComPtr<FileStream> data;
    HRESULT hr = NewDataFile(data);
    if (FAILED(hr)) {
        return hr;
    }
    ComPtr<ExtractCallback> callback(new ExtractCallback(data, host));
    callback->RecordInto(&m_offsets, &m_lengths, kMemberUnreadable);
    // A null list with the count 0xFFFFFFFF is 7-Zip's way of asking for every item. Members that
    // fail singly are marked in m_offsets and do not show in hr.
    hr = m_archive->Extract(nullptr, 0xFFFFFFFFu, 0, callback.Get());
    // Asked before hr, so a cancelled run ends as E_ABORT whatever the library made of the
    // callback's answer.
    if (callback->Abandoned()) {
        return E_ABORT;
    }
    if (SUCCEEDED(hr)) {
        uint64_t end = 0;
        // The end of the file gives the byte count that MemberData adds to the process total.
        hr = data->Seek(0, 2, &end);
        if (SUCCEEDED(hr)) {
            m_memberData = data->ShareForReading(end, hr);
        }
    }
    // Comes after ShareForReading, which needs the descriptor still open to duplicate it. The
    // duplicate keeps the data reachable from here on.
    data->Close();
    // After a failure the archive object is kept, so ExtractItem can still try single members.
    if (SUCCEEDED(hr)) {
        // Every member now lies in the data file.
        m_archive = nullptr;
    }
    return hr;
}

size_t Lib7zipArchive::ListForTesting(const std::shared_ptr<Lib7zLibrary>& library, const CLSID& handler,
                                      const uint8_t* data, size_t size) {
    ComPtr<MemoryInStream> stream(new MemoryInStream(data, size));
    // Declared after the stream, so the reader and its archive object are destroyed first, while
    // the stream still exists.
    Lib7zipArchive reader(library);
    // There is no host here, and the name serves only the status and damage texts, since the
    // handler is given directly.
    if (FAILED(reader.OpenWith(nullptr, static_cast<ILib7zInStream*>(stream.Get()), handler, u"fuzz"))) {
        return 0;
    }
    return reader.m_itemCount;
}

} // namespace ondrix::konfa
