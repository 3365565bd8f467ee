// Comparisons of two or three files as jobs.
#include "documents/FileComparisonJobs.h"

#include "documents/UiMailbox.h"
#include "engine/picture/PictureEngine.h"
#include "engine/text/DiffTextLines.h"
#include "foundation/Exceptions.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/TextHelpers.h"
#include "foundation/VirtualFileSystem.h"
#include "settings/EngineConfiguration.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"

namespace ondrix::konfa {

namespace {

using engine::DiffTextLines;

// The first three bits are ORed into the text engine's option word according to the file kind. The
// two whitespace bits are only tested here, against what GetTextComparisonFlags returns, so their
// values must agree with that function.
constexpr uint32_t kXmlOption = 0x200;
constexpr uint32_t kPtpOption = 0x1000;
constexpr uint32_t kHexOption = 0x2000;
constexpr uint32_t kIgnoreAllWhitespace = 0x2;
constexpr uint32_t kIgnoreTrailingWhitespace = 0x80;

// Only these three fields count. Two encodings that differ in anything else are the same choice,
// and CompareTextJob then keeps the engine's own object.
bool SameEncodingChoice(const CharacterEncoding& a, const CharacterEncoding& b) {
    return a.bom == b.bom && a.lcid == b.lcid && a.codePage == b.codePage;
}

// Both separators count, so "a\b/c.txt" gives "c.txt". A path that ends in a separator gives an
// empty name, and one without a separator comes back whole.
std::u16string BaseName(const std::u16string& path) {
    auto slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// A Win32Exception that says the user stopped the operation ends the job like a cancellation.
template <class Body> auto AbandonOnAbort(Body body) {
    try {
        return body();
    } catch (const base::Win32Exception& failure) {
        if (failure.IsCancellation()) {
            // The Run...Job functions catch this type apart from other failures and drop the
            // result. Any other Win32 failure goes on unchanged and ends in their catch-all, which
            // keeps the engine.
            throw engine::ExAbandoned{};
        }
        throw;
    }
}

// Ties the warning to one setting: OnDismissed writes it and IsWanted reads it. Dismissing without
// the "do not show again" choice writes 1, so the warning stays wanted. With null settings the
// warning is always wanted and no answer is remembered.
class ReformatWarningWhimperContext : public CWhimperContext {
public:
    explicit ReformatWarningWhimperContext(CKonfaConfig* settings) : m_settings(settings) {}
    void OnDismissed(bool doNotShowAgain) override {
        if (m_settings) {
            // SetLong writes only a value that differs.
            m_settings->SetLong(longsetting::kWhitespaceWarningTrayIconEnabled, doNotShowAgain ? 0 : 1);
        }
    }
    void OnClicked() override {}
    bool IsWanted() override {
        return !m_settings || m_settings->longs[longsetting::kWhitespaceWarningTrayIconEnabled] != 0;
    }

private:
    // Not owned, so the settings must outlive every notification that holds this context.
    CKonfaConfig* m_settings;
};

// Called while the job runs. The posted call captures the bar and the settings pointer but not the
// job, whose reference need not be valid by the time the call runs; the bar and the settings must
// still exist then. Without a mailbox or a bar the warning is dropped silently.
void PostReformatWarning(const FileDiffInfo& job) {
    if (job.mailbox && job.notificationBar) {
        // The record and its context are made on the UI thread, where the settings live.
        job.mailbox->Post([bar = job.notificationBar, settings = job.uiSettings] {
            bar->Notify(MakeReformatWarning(settings));
        });
    }
}

// A side is read again when the request forces it or names another file than the engine holds.
bool SideNeedsReload(const FileDiffInfo& job, const base::FileSystemItemInfo& loaded, int side) {
    // The three reload flags are neighbouring bits: side 2 tests ReloadSide0 shifted left by two.
    const bool forced = (job.flags & (request::ReloadSide0 << side)) != 0;
    const std::u16string current = loaded.GetFullPath();
    // A path that differs only in case is the same file. Going from a path to an empty one, or
    // back, counts as a move, while an empty path against an item without a path does not, so an
    // unused third side is left alone.
    const bool moved =
        job.paths[side].size() != current.size() || !base::EqualsNoCase(job.paths[side], current);
    return forced || moved;
}

// The item of a side to read: what the file system says of the path, or the bare path when it cannot say.
void PrepareSideItem(const std::u16string& path, base::FileSystemItemInfo& item) {
    // Path and attributes are filled in before the lookup, so the item can be used even when there
    // is no registry, the path is empty or GetFileInfo throws.
    item.SetFullPath(path);
    item.attributes = 0x80;
    try {
        if (auto registry = base::GetVirtualFileSystemRegistry(); registry && !path.empty()) {
            registry->GetFileInfo(path, false, item);
        }
    } catch (...) {
        // The engine's own open records what is wrong with the side.
    }
}

// Clears the engine's advisor however the body ends.
template <class Engine> struct AdvisorScope {
    // The engine usually lives on in the job's result while the advisor is a plain pointer to the
    // record, so it must not stay behind. Declare the scope after the shared pointer that holds
    // the engine, so that it is destroyed first.
    Engine* engine;
    ~AdvisorScope() {
        if (engine) {
            engine->advisor = nullptr;
        }
    }
};

// Takes one of three routes. An engine with Recompare or Fresh compares the lines it already holds
// and opens no file. Without those flags, only the sides that need it are read, into the given
// engine or a new one. With one of the flags but no engine, all the sides are read.
void CompareTextJob(const std::shared_ptr<ComparisonInfo>& record, FileDiffInfo& job) {
    std::shared_ptr<DiffTextLines> engine = job.textResult;
    const bool rerun = (job.flags & (request::Recompare | request::Fresh)) != 0;
    if (engine && rerun) {
        // The options come from the request here, not from the settings, which may be null on this
        // route. The paths still matter, because the file kind is chosen from them.
        uint32_t options = job.recompareOptionFlags;
        int kind = AbandonOnAbort([&] { return GetJobComparisonType(job); });
        if (kind == kPtpFileKind) {
            options |= kPtpOption;
        } else if (kind == kHexFileKind) {
            options |= kHexOption;
        }
        AdvisorScope<DiffTextLines> scope{engine.get()};
        engine->advisor = record.get();
        engine->optionFlags = options;
        engine->changes[0].clear();
        engine->changes[1].clear();
        engine->CompareLoadedLines();
        // Set once more so that the blocks are counted under the requested options, whatever the
        // comparison left in the member.
        engine->optionFlags = options;
        engine->CountChangedBlocks();
        return;
    }

    if (!job.settings) {
        // This does not leave the job: RunTextComparisonJob swallows it, and the job completes
        // with textResult as it was, which is null for a first comparison.
        throw std::invalid_argument("a text comparison request carries the settings");
    }
    uint32_t options = engine::GetTextComparisonFlags(*job.settings);
    int kind = AbandonOnAbort([&] { return GetJobComparisonType(job); });
    if (kind == kXmlFileKind) {
        options |= kXmlOption;
        // Either whitespace bit is enough. Options of 0x80 become 0x280 with the XML bit, and
        // 0x280 & 0x82 is 0x80, so the warning is posted.
        if (options & (kIgnoreAllWhitespace | kIgnoreTrailingWhitespace)) {
            AbandonOnAbort([&] {
                PostReformatWarning(job);
                return 0;
            });
        }
    } else if (kind == kPtpFileKind) {
        options |= kPtpOption;
    } else if (kind == kHexFileKind) {
        options |= kHexOption;
    }
    if (!engine) {
        engine = std::make_shared<DiffTextLines>(options);
        // Stored before anything is read, so that a load that fails still hands over the engine
        // with the errors it recorded.
        job.textResult = engine;
    } else {
        engine->optionFlags = options;
    }
    AdvisorScope<DiffTextLines> scope{engine.get()};
    engine->advisor = record.get();
    engine::ConfigureTextEngine(engine, *job.settings);

    if (!rerun) {
        std::array<std::shared_ptr<CharacterEncoding>, 3> encodings;
        std::array<base::FileSystemItemInfo, 3> items;
        // An entry stays null for a side that needs no reading. The others point into items, which
        // therefore has to live until CompareUrls returns.
        std::array<const base::FileSystemItemInfo*, 3> reload{};
        bool any = false;
        for (int side = 0; side < 3; ++side) {
            // The engine's encoding stays unless the request brings a different choice. A new
            // encoding does not by itself mark the side for reading; the request must also set
            // that side's reload flag.
            encodings[side] = engine->encodings[side];
            if (job.encodings[side] &&
                (!encodings[side] || !SameEncodingChoice(*encodings[side], *job.encodings[side]))) {
                encodings[side] = job.encodings[side];
            }
            if (!SideNeedsReload(job, engine->urls[side], side)) {
                continue;
            }
            PrepareSideItem(job.paths[side], items[side]);
            reload[side] = &items[side];
            // Taken before the bytes are read: a change while they are read shows as a change.
            job.stamps[side] = ReadDiskStamp(items[side].GetFullPath());
            any = true;
        }
        // When no side needs reading, the engine keeps the result it has.
        if (any) {
            engine->CompareUrls(reload, encodings);
        }
    } else {
        // There was no engine to reuse, so every side is read whatever the reload flags say. The
        // stamps are again taken before the bytes.
        for (int side = 0; side < 3; ++side) {
            job.stamps[side] = ReadDiskStamp(job.paths[side]);
        }
        engine->CompareFiles(job.paths, job.encodings);
    }
}

// An engine that came with the job compares the pictures it holds; flags and paths are not looked
// at. Only a new engine loads files, and it is stored in the job first so that it survives a
// failed load.
void ComparePicturesJob(const std::shared_ptr<ComparisonInfo>& record, FileDiffInfo& job) {
    std::shared_ptr<engine::PictureEngine> engine = job.imageResult;
    if (engine) {
        AdvisorScope<engine::PictureEngine> scope{engine.get()};
        engine->advisor = record.get();
        engine->Compare(0, 0, 1);
        engine->Compare(1, 1, 2);
        return;
    }
    engine = std::make_shared<engine::PictureEngine>();
    job.imageResult = engine;
    AdvisorScope<engine::PictureEngine> scope{engine.get()};
    engine->advisor = record.get();
    engine->SetFiles(job.paths[0], job.paths[1], job.paths[2]);
    engine->LoadAndCompare(job.paths[0], job.paths[1], job.paths[2]);
}

// Gives the binary engine the job's advisor and progress while the body runs, and takes both back however
// it ends: neither may point at the record once the job is over.
struct BinaryJobScope {
    engine::BinaryEngine* engine;
    BinaryJobScope(engine::BinaryEngine* engine, ComparisonInfo* record) : engine(engine) {
        engine->advisor = record;
        engine->progressCallback = [record](int percent) { record->ReportProgress(percent); };
    }
    // The destructor of a copy would take the advisor and the progress callback away from a run
    // that is still going.
    BinaryJobScope(const BinaryJobScope&) = delete;
    BinaryJobScope& operator=(const BinaryJobScope&) = delete;
    ~BinaryJobScope() {
        engine->advisor = nullptr;
        // A callback that does nothing, not an empty std::function, which would throw if the
        // engine called it.
        engine->progressCallback = [](int) {};
    }
};

// Follows the same three routes as CompareTextJob. A rerun with an engine uses neither the job's
// paths nor its binaryOptions; both matter only when files are loaded.
void CompareBinaryJob(const std::shared_ptr<ComparisonInfo>& record, FileDiffInfo& job) {
    std::shared_ptr<engine::BinaryEngine> engine = job.binaryResult;
    const bool rerun = (job.flags & (request::Recompare | request::Fresh)) != 0;
    if (engine && rerun) {
        BinaryJobScope scope(engine.get(), record.get());
        engine->RunComparison();
        return;
    }
    if (!engine) {
        engine = MakeBinaryEngine();
        job.binaryResult = engine;
    }
    BinaryJobScope scope(engine.get(), record.get());
    if (!rerun) {
        std::array<base::FileSystemItemInfo, 3> items;
        std::array<const base::FileSystemItemInfo*, 3> reload{};
        bool any = false;
        for (int side = 0; side < 3; ++side) {
            if (SideNeedsReload(job, engine->urls[side], side)) {
                PrepareSideItem(job.paths[side], items[side]);
                reload[side] = &items[side];
                any = true;
            }
        }
        if (any) {
            engine->LoadFiles(reload[0], reload[1], reload[2], job.binaryOptions);
        }
    } else {
        engine->CompareFiles(job.paths[0], job.paths[1], job.paths[2], job.binaryOptions);
    }
}

} // namespace

WhimperNotification MakeReformatWarning(CKonfaConfig* settings) {
    WhimperNotification notification;
    notification.title = base::LoadResourceString(stringid::kWhitespaceIgnoredInXml);
    notification.text = base::LoadResourceString(stringid::kReformatXmlHint);
    notification.key = u"reformatwarning";
    notification.imageIndex = 1;
    notification.context = std::make_shared<ReformatWarningWhimperContext>(settings);
    notification.offerSuppress = true;
    return notification;
}

std::shared_ptr<engine::BinaryEngine> MakeBinaryEngine() {
    return std::make_shared<engine::BinaryEngine>();
}

// Carries no engine, so CompareBinaryJob makes one and leaves it in binaryResult.
FileDiffInfo::FileDiffInfo(std::array<std::u16string, 3> paths, std::array<Encoding, 3> encodings,
                           const engine::BinaryOptions& options, uint32_t flags)
    : flags(flags), kind(ComparisonKind::Binary), paths(std::move(paths)), encodings(std::move(encodings)),
      binaryOptions(options) {}

FileDiffInfo::FileDiffInfo(std::shared_ptr<engine::BinaryEngine> engine, std::array<std::u16string, 3> paths,
                           std::array<Encoding, 3> encodings, uint32_t flags,
                           const engine::BinaryOptions& options)
    : flags(flags), kind(ComparisonKind::Binary), paths(std::move(paths)), encodings(std::move(encodings)),
      binaryResult(std::move(engine)), binaryOptions(options) {}

FileDiffInfo::FileDiffInfo(std::array<std::u16string, 3> paths, std::array<Encoding, 3> encodings,
                           ComparisonKind kind, uint32_t flags)
    : flags(flags), kind(kind), paths(std::move(paths)), encodings(std::move(encodings)) {}

FileDiffInfo::FileDiffInfo(std::shared_ptr<engine::DiffTextLines> engine, std::array<std::u16string, 3> paths,
                           std::array<Encoding, 3> encodings, uint32_t flags)
    : flags(flags), paths(std::move(paths)), encodings(std::move(encodings)), textResult(std::move(engine)) {}

// Fresh together with an engine makes CompareTextJob work on the lines already loaded. The paths
// are not opened; they serve to choose the file kind.
FileDiffInfo::FileDiffInfo(std::shared_ptr<engine::DiffTextLines> engine, std::array<std::u16string, 3> paths)
    : flags(request::Fresh), paths(std::move(paths)), textResult(std::move(engine)) {}

// The engine must not be null, since its paths are read below. They are copied into the job
// because GetJobComparisonType needs them.
FileDiffInfo::FileDiffInfo(std::shared_ptr<engine::DiffTextLines> engine, uint32_t optionFlags,
                           uint32_t updatePayload)
    : flags(request::Recompare), recompareOptionFlags(optionFlags), updatePayload(updatePayload),
      textResult(std::move(engine)) {
    for (int side = 0; side < 3; ++side) {
        // Reads through textResult because the parameter of the same engine has already been moved
        // from.
        paths[side] = textResult->urls[side].GetFullPath();
    }
}

// Adds one entry per path, empty ones included, so that an entry's position is its side. The kind
// is chosen from the job's own fileTypes.
int GetJobComparisonType(const FileDiffInfo& job) {
    std::vector<FileTypeMatchNames> names;
    for (const auto& path : job.paths) {
        std::u16string fullPath = path;
        std::u16string baseName = BaseName(path);
        if (!path.empty()) {
            if (auto registry = base::GetVirtualFileSystemRegistry()) {
                try {
                    registry->GetComparableNames(path, fullPath, baseName);
                } catch (...) {
                    // A path the registry cannot convert is matched as it is.
                    fullPath = path;
                    // Both names are set again, as the failed call may already have changed one of
                    // them.
                    baseName = BaseName(path);
                }
            }
        }
        names.push_back({fullPath, baseName});
    }
    return ChooseFileTypeKind(job.fileTypes, names);
}

void RunTextComparisonJob(const std::shared_ptr<ComparisonInfo>& record,
                          const std::shared_ptr<FileDiffInfo>& job) {
    try {
        CompareTextJob(record, *job);
    } catch (const engine::ExAbandoned&) {
        // Gives up only this job's reference. A null result marks the abandoned run, while an
        // engine that someone else also holds lives on.
        job->textResult.reset();
    } catch (...) {
        // The engine keeps what it holds, errors recorded per side; the job still completes.
    }
}

void RunImageComparisonJob(const std::shared_ptr<ComparisonInfo>& record,
                           const std::shared_ptr<FileDiffInfo>& job) {
    try {
        ComparePicturesJob(record, *job);
    } catch (const engine::ExAbandoned&) {
        job->imageResult.reset();
    } catch (...) {
        // The engine keeps what it holds, errors recorded per side; the job still completes.
    }
}

// Nothing thrown by the comparison leaves this function. The scope in CompareBinaryJob has already
// taken back the advisor and the callback when a handler runs.
void RunBinaryComparisonJob(const std::shared_ptr<ComparisonInfo>& record,
                            const std::shared_ptr<FileDiffInfo>& job) {
    try {
        CompareBinaryJob(record, *job);
    } catch (const engine::ExAbandoned&) {
        job->binaryResult.reset();
    } catch (const base::OutOfMemoryException& failure) {
        // Running out of memory leaves the engine; the comparison says so in words.
        if (job->binaryResult) {
            // The message goes into the engine, so the job still returns a result that can show
            // it. If memory ran out before there was an engine, nothing is recorded and
            // binaryResult stays null.
            job->binaryResult->AddError(failure.GetShortMessage(stringid::kErrorShortNotice),
                                        static_cast<HRESULT>(failure.GetErrorCode()), -2);
        }
    } catch (...) {
        // The engine keeps what it holds, errors recorded per side; the job still completes.
    }
}

// Does nothing for a record whose job is not a FileDiffInfo. The local shared pointer keeps the
// job alive for the whole run.
void RunJobThread(const std::shared_ptr<ComparisonInfo>& record) {
    auto job = std::dynamic_pointer_cast<FileDiffInfo>(record->GetJob());
    if (!job) {
        return;
    }
    // There is no default branch, so a new ComparisonKind needs its own case here or its jobs end
    // without comparing anything.
    switch (job->kind) {
    case ComparisonKind::Text:
        RunTextComparisonJob(record, job);
        break;
    case ComparisonKind::Image:
        RunImageComparisonJob(record, job);
        break;
    case ComparisonKind::Binary:
        RunBinaryComparisonJob(record, job);
        break;
    }
}

} // namespace ondrix::konfa
