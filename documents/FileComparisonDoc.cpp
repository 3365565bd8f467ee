// The document of a text comparison.
#include "documents/FileComparisonDoc.h"
#include "documents/CommandIds.h"

#include "documents/JobController.h"
#include "documents/MergeCommands.h"
#include "documents/SideWriter.h"
#include "documents/TextCommands.h"
#include "documents/UserQuestions.h"
#include "engine/ChangeSummary.h"
#include "engine/text/DiffTextLines.h"
#include "engine/text/TextEngineSettings.h"
#include "foundation/ByteStream.h"
#include "foundation/EncodingLists.h"
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/Url.h"
#include "foundation/VirtualFileSystem.h"
#include "settings/EngineConfiguration.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"

#include <tbb/task_arena.h>

#include <utility>

namespace ondrix::konfa {

using engine::DiffTextLines;

namespace {

// A comparison nobody else holds is freed on a worker: taking the lines of a large one apart would hold the
// window thread up while the new one is shown. Where the engines run without tasks (the in-process library,
// the thread checker's builds) it is freed here.
void ReleaseOffWindowThread(std::shared_ptr<DiffTextLines> result) {
    // The count is 1 only when the caller moved its pointer in. With another holder the object
    // lives on, and returning merely drops this reference.
    if (result == nullptr || result.use_count() > 1 || !engine::GetEngineParallelTasks())
        return;
    // The task body is called as const, so the pointer is mutable to let the call reset it. The
    // lines are then freed inside the task, not whenever the functor itself is destroyed.
    struct Release {
        mutable std::shared_ptr<DiffTextLines> result;
        void operator()() const { result.reset(); }
    };
    tbb::this_task_arena::enqueue(Release{std::move(result)});
}

} // namespace

// The commands capture this document and look at m_result each time their state is asked for, so
// they follow a result that is installed or dropped later.
CFileComparisonDoc::CFileComparisonDoc(const DocumentServices& services) : CFileComparisonDocBase(services) {
    auto whenResult = [this](CommandState& state) { state.enabled = m_result != nullptr; };
    AddCommand(
        ID_EDIT_REFORMAT_XML, [this] { ReformatXML(); }, whenResult);
    AddCommand(
        ID_EDIT_UNFORMAT_XML, [this] { UnformatXML(); }, whenResult);
    // This command has an empty action here and is enabled even without a result.
    AddCommand(
        112, [] {}, [](CommandState& state) { state.enabled = true; });
}

CFileComparisonDoc::~CFileComparisonDoc() = default;

// The pointer is borrowed and may be null. It stops being valid when another result object is
// installed, whereas a recompare of loaded text keeps the object.
engine::DiffEngineBase* CFileComparisonDoc::GetResultBase() {
    return m_result.get();
}

// Recomparisons work on such a copy, so the shown result stays untouched until the new one is
// complete.
std::shared_ptr<DiffTextLines> CFileComparisonDoc::CloneDiffTextLines(const DiffTextLines& source) {
    return std::make_shared<DiffTextLines>(source);
}

void CFileComparisonDoc::PrepareSyntaxColouring() {
    if (m_result && prepareSyntaxColouring) {
        prepareSyntaxColouring(m_result);
    }
}

// The job runs on the calling thread under the id -1, outside the controller and the set of
// running jobs. Its completion is delivered before this returns, so the caller can use m_result at
// once.
void CFileComparisonDoc::RunSynchronously(const std::shared_ptr<FileDiffInfo>& job) {
    auto record = std::make_shared<ComparisonInfo>(-1, this, job);
    RunTextComparisonJob(record, job);
    OnComparisonComplete(job);
}

void CFileComparisonDoc::StartComparison(const std::u16string& url0,
                                         std::shared_ptr<CharacterEncoding> encoding0,
                                         const std::u16string& url1,
                                         std::shared_ptr<CharacterEncoding> encoding1,
                                         const std::u16string& url2,
                                         std::shared_ptr<CharacterEncoding> encoding2, uint32_t flags) {
    ResetForNewComparison();
    std::array<std::u16string, 3> paths{url0, url1, url2};
    std::array<FileDiffInfo::Encoding, 3> encodings{std::move(encoding0), std::move(encoding1),
                                                    std::move(encoding2)};
    std::shared_ptr<FileDiffInfo> job;
    // Without a result there is nothing to carry over, so Fresh is added even when the caller did
    // not ask for it. Otherwise the job gets a copy of the present result to work from.
    if (!m_result || (flags & request::Fresh)) {
        job = std::make_shared<FileDiffInfo>(paths, encodings, ComparisonKind::Text, flags | request::Fresh);
    } else {
        job = std::make_shared<FileDiffInfo>(CloneDiffTextLines(*m_result), paths, encodings, flags);
    }
    FillRequest(*job);
    // Both callbacks capture the local job by reference, so whichever one is chosen has to be
    // called before this method returns.
    RunStartedComparison(
        flags, !url2.empty(), [&] { RunSynchronously(job); },
        [&] {
            // Without a controller the asynchronous way starts nothing.
            if (m_services.jobs) {
                AddRunningJob(m_services.jobs->StartJob(this, RunFileComparisonJob, job));
            }
        });
}

// Jobs of the controller, synchronous runs and SetUpComparison hand in their results here. The
// order matters: stamps first, then the decision to close, then installing the result, and last
// the announcement and the regions that are built from it.
void CFileComparisonDoc::OnComparisonComplete(const std::shared_ptr<FileDiffInfo>& job) {
    // A run that ended without a result (cancelled while running at once) keeps what is shown.
    if (!job || !job->textResult) {
        return;
    }
    auto result = job->textResult;
    // A side whose stamp is not known keeps the stamp noted earlier.
    for (int side = 0; side < 3; ++side) {
        if (job->stamps[side].known) {
            NoteSideRead(side, job->stamps[side]);
        }
    }
    // The stamp moves even when the result object stays the same, since a recompare puts new
    // changes into the old object and the pointer alone would not show it.
    ++m_changesStamp;
    result->advisor = nullptr;
    bool fatal = result->HasFatalErrors();
    bool changed = result->HasChanges();
    // A result with fatal errors is not judged by its lack of changes: CloseWithoutChanges applies
    // only when the comparison worked. Closing comes before the result is installed, so m_result
    // still holds the earlier one.
    if ((fatal && (job->flags & request::CloseOnFatalErrors)) ||
        (!fatal && !changed && (job->flags & request::CloseWithoutChanges))) {
        CloseOnComparisonResult(result->GetMissingFileStatus(), changed);
        return;
    }
    if (result != m_result) {
        if ((job->flags & request::Recompare) && m_result) {
            // The views keep their pointer: the new state goes into the current object.
            static_cast<engine::DiffEngineBase&>(*m_result) = *result;
            // The assignment above copies just the base class part, so the derived fields follow
            // one by one. A field added to DiffTextLines has to be copied here too unless CopyFrom
            // takes it.
            m_result->optionFlags = result->optionFlags;
            m_result->used = result->used;
            m_result->changedBlocks[0] = result->changedBlocks[0];
            m_result->changedBlocks[1] = result->changedBlocks[1];
            m_result->CopyFrom(*result);
        } else {
            // The new result is in place before the old one is handed over, so m_result does not
            // point to an object that is being freed. The encodings are noted in this branch
            // alone, because a recompare of loaded text keeps those its files were read with.
            ReleaseOffWindowThread(std::exchange(m_result, result));
            NoteReadEncodings();
        }
    }
    // A recompare works on text already in memory, so the errors from the last reading still hold.
    if (!(job->flags & request::Recompare)) {
        NoteReadErrors();
    }
    PrepareSyntaxColouring();
    AnnounceComparisonResult(*job, (job->flags & request::Recompare) ? 0 : GetMissingFileStatus(), changed);
    BuildChangeRegions();
}

// Compares the text in memory again under the current settings. The work is done on a configured
// copy, and OnComparisonComplete moves the outcome into the shown result. Without a controller the
// run is synchronous even if asynchronous was asked for.
void CFileComparisonDoc::RecompareLoadedText(uint32_t updatePayload, bool asynchronous) {
    if (!m_result) {
        return;
    }
    auto settings = m_services.shell ? std::make_shared<const CKonfaConfig>(m_services.shell->GetSettings())
                                     : std::make_shared<const CKonfaConfig>();
    uint32_t options = engine::GetTextComparisonFlags(*settings);
    auto clone = CloneDiffTextLines(*m_result);
    engine::ConfigureTextEngine(clone, *settings);
    // Earlier jobs are cancelled before the new one is added; in the other order the new job would
    // be among those cancelled.
    CancelComparisons();
    auto job = std::make_shared<FileDiffInfo>(clone, options, updatePayload);
    FillRequest(*job);
    if (asynchronous && m_services.jobs) {
        AddRunningJob(m_services.jobs->StartJob(this, RunFileComparisonJob, job));
    } else {
        RunSynchronously(job);
    }
}

// The run is synchronous, so the changes already match the text when the command goes on.
void CFileComparisonDoc::RecompareAfterCommand(int updateValue) {
    RecompareLoadedText(static_cast<uint32_t>(updateValue), false);
}

std::shared_ptr<const ChangeLists> CommandOwner::ShareChangeLists() {
    const engine::DiffTextLines* result = GetCommandResult();
    return std::make_shared<const ChangeLists>(result ? result->changes : ChangeLists{});
}

// Copying the lists is costly for a large comparison, so one copy is handed out again until the
// stamp, the result object or the list sizes show it to be out of date.
std::shared_ptr<const ChangeLists> CFileComparisonDoc::ShareChangeLists() {
    if (!ChangeListsKnownToBe(m_sharedChanges)) {
        m_sharedChanges = CommandOwner::ShareChangeLists();
        m_sharedFor = m_result.get();
        m_sharedStamp = m_changesStamp;
    }
    return m_sharedChanges;
}

// The caller vouches that these lists equal those of the current result; nothing is compared here.
// The claim holds until the stamp moves, so code that alters the changes must also raise
// m_changesStamp.
void CFileComparisonDoc::ChangeListsAre(const std::shared_ptr<const ChangeLists>& lists) {
    m_sharedChanges = lists;
    m_sharedFor = m_result.get();
    m_sharedStamp = m_changesStamp;
}

// The lists must be the very object remembered, not an equal copy. For example, lists shared at
// stamp 7 are refused once SwapFiles has made it 8, although the result object is the same. The
// stamp also covers a new result that happens to get the address of a freed one.
bool CFileComparisonDoc::ChangeListsKnownToBe(const std::shared_ptr<const ChangeLists>& lists) const {
    // The sizes are a last check against a change nobody reported.
    return lists && lists == m_sharedChanges && m_result && m_sharedFor == m_result.get() &&
           m_sharedStamp == m_changesStamp && (*lists)[0].size() == m_result->changes[0].size() &&
           (*lists)[1].size() == m_result->changes[1].size();
}

// The effect is dereferenced without a test, so it must not be null.
void CFileComparisonDoc::NotifyEffect(CommandEffect* effect) {
    UpdateAllViews(nullptr, PackUpdate(*effect));
}

// Gives an empty document a result built from buffers in the default encoding, so that later steps
// have lines to work on. An existing result is kept as it is, and threeWay then has no effect.
bool CFileComparisonDoc::SetUpComparison(bool threeWay) {
    if (m_result) {
        return true;
    }
    CKonfaConfig fallback;
    const CKonfaConfig& settings = m_services.shell ? m_services.shell->GetSettings() : fallback;
    auto engine = std::make_shared<DiffTextLines>(engine::GetTextComparisonFlags(settings));
    engine::ConfigureTextEngine(engine, settings);
    engine->CompareBuffers({GetDefaultEncoding(), GetDefaultEncoding(), GetDefaultEncoding()}, threeWay);
    // The hand-made job carries empty paths and goes the same way as a finished one, so the stamp,
    // the noted encodings and the regions are set as usual.
    OnComparisonComplete(std::make_shared<FileDiffInfo>(engine, std::array<std::u16string, 3>{}));
    return true;
}

// Reads the sides named by the mask from disk again: bit 0 is side 0, so a mask of 5 takes sides 0
// and 2 and leaves the item of side 1 null. The views are not told here; ReloadSides does that.
bool CFileComparisonDoc::Recompare(uint32_t sideMask) {
    if (!m_result) {
        return false;
    }
    auto clone = CloneDiffTextLines(*m_result);
    // The engine rewrites its items while it loads: it reads from copies.
    auto itemsCopy = clone->urls;
    std::array<const base::FileSystemItemInfo*, 3> items{};
    for (int side = 0; side < 3; ++side) {
        if (sideMask & (1u << side)) {
            items[side] = &itemsCopy[side];
        }
    }
    // The stamps are taken before the files are read. A write that falls between the two then
    // shows up later as a change on disk; with the order reversed it would go unnoticed.
    for (int side = 0; side < 3; ++side) {
        if (items[side]) {
            NoteSideRead(side, ReadDiskStamp(items[side]->GetFullPath()));
        }
    }
    clone->CompareUrls(items, clone->encodings);
    return InstallComparisonResult(clone);
}

// The regions are rebuilt before the views are told, so a summary asked for during the update does
// not count the old ones.
bool CFileComparisonDoc::ReloadSides(uint32_t sideMask) {
    if (sideMask == 0 || !Recompare(sideMask)) {
        return false;
    }
    BuildChangeRegions();
    UpdateTitle();
    UpdateAllViews(nullptr, PackUpdate(NewResultRecord{0}));
    return true;
}

// A single side is taken even if it names no file, while -1 passes over sides with an empty path.
// In a two-file comparison -1 therefore sets the encoding of sides 0 and 1 and leaves side 2 as it
// was.
bool CFileComparisonDoc::RecompareWithEncoding(int side, std::shared_ptr<CharacterEncoding> encoding) {
    if (!m_result) {
        return false;
    }
    auto clone = CloneDiffTextLines(*m_result);
    auto itemsCopy = clone->urls;
    std::array<const base::FileSystemItemInfo*, 3> items{};
    auto encodings = clone->encodings;
    for (int s = 0; s < 3; ++s) {
        // Every side means every side that names a file.
        if (side == s || (side == -1 && !itemsCopy[s].GetFullPath().empty())) {
            items[s] = &itemsCopy[s];
            encodings[s] = encoding;
        }
    }
    for (int s = 0; s < 3; ++s) {
        if (items[s]) {
            NoteSideRead(s, ReadDiskStamp(items[s]->GetFullPath()));
        }
    }
    // The chosen encoding holds: the text is not looked at for another.
    clone->CompareUrls(items, encodings, true);
    return InstallComparisonResult(clone);
}

// Puts a freshly read result in place of the shown one as a new object, so pointers into the old
// result must not be kept. Rebuilding the regions and telling the views is left to the caller.
bool CFileComparisonDoc::InstallComparisonResult(std::shared_ptr<DiffTextLines> result) {
    if (!result) {
        return false;
    }
    ++m_changesStamp;
    m_result = std::move(result);
    NoteReadEncodings();
    NoteReadErrors();
    PrepareSyntaxColouring();
    // The recorded steps belong to text that has just been replaced, so they cannot be undone on
    // the new lines.
    m_commandManager.Clear();
    return true;
}

// A side counts as loaded when a result exists and lists no errors for it, whether or not it names
// a file.
bool CFileComparisonDoc::IsSideLoaded(int side) {
    return m_result && m_result->GetErrors(side).empty();
}

std::u16string CFileComparisonDoc::GetAllErrorsText() {
    return m_result ? m_result->GetErrorText(u"\n\n", -1) : std::u16string();
}

void CFileComparisonDoc::UpdateSideItem(int side, const std::u16string& url) {
    ReadSideInfoIntoResult(side, url, false);
}

void CFileComparisonDoc::SwapFiles(int a, int b) {
    if (!m_result) {
        return;
    }
    // The sides are swapped inside the current object, so the stamp is what tells holders of
    // shared lists that theirs are out of date.
    ++m_changesStamp;
    m_result->SwapSidesAndRecompare(a, b);
    PrepareSyntaxColouring();
    SwapSides(a, b);
}

// Without a result both members are reset; a two-file result leaves them set, but empty and zero.
// GetSummaryText reads the outcome when it shows three sides.
void CFileComparisonDoc::BuildChangeRegions() {
    if (!m_result) {
        m_changeRegions.reset();
        m_conflictCount.reset();
        return;
    }
    std::vector<ChangeRegion> regions;
    size_t conflicts = 0;
    try {
        // The changes are counted as the view shows them; the conflicts are those a merge meets, also
        // where both sides changed what the options hide.
        MergeChangeRegions(*m_result, conflicts, regions, false, RegionLines::Shown);
        // The regions of this second pass are dropped; it is run for its conflicts.
        std::vector<ChangeRegion> merged;
        MergeChangeRegions(*m_result, conflicts, merged, false);
    } catch (const std::exception&) {
        // A two-file result has no regions of the middle file.
        regions.clear();
        // An exception may come after the first pass has filled something in, so both values are
        // put back.
        conflicts = 0;
    }
    m_changeRegions = std::move(regions);
    m_conflictCount = conflicts;
}

// The order of the record is version, base class state, a flag for the result, then the result
// itself. Storing and reading must keep to the same order.
void CFileComparisonDoc::SerializeState(base::ByteStream& archive) {
    archive.SerializeVersion(1);
    CFileComparisonDocBase::SerializeState(archive);
    if (archive.IsStoring()) {
        archive.WriteBool(m_result != nullptr);
        if (m_result) {
            // Saved comparisons pass between people: URLs go without their passwords.
            bool withPasswords = false;
            // A path that changes when its password is stripped must have held one. Only then is
            // the whole comparison copied below, which would be wasteful for a large one without
            // passwords.
            for (const auto& item : m_result->urls) {
                withPasswords =
                    withPasswords || base::StripUrlPassword(item.GetFullPath()) != item.GetFullPath();
            }
            if (!withPasswords) {
                m_result->Serialize(archive);
            } else {
                // The passwords are taken out of a copy, since the open comparison still needs
                // them to read its files again.
                auto clean = CloneDiffTextLines(*m_result);
                for (auto& item : clean->urls) {
                    item.ReplaceSegment(base::FileSystemItemInfo::Segment::Location,
                                        base::StripUrlPassword(item.GetLocation()));
                    item.SetFullPath(base::StripUrlPassword(item.GetFullPath()));
                }
                clean->Serialize(archive);
            }
        }
        return;
    }
    // Running jobs are cancelled first, so that no earlier comparison is delivered over the loaded
    // one.
    CancelComparisons();
    ++m_changesStamp;
    m_result.reset();
    bool hasResult = false;
    archive.ReadBool(hasResult);
    if (hasResult) {
        // The record is read into a local object, so if reading throws, m_result stays empty
        // instead of half filled.
        auto loaded = std::make_shared<DiffTextLines>(0);
        loaded->Serialize(archive);
        m_result = loaded;
        NoteReadEncodings();
        NoteReadErrors();
        PrepareSyntaxColouring();
    }
    UpdateTitle();
    BuildChangeRegions();
    UpdateAllViews(nullptr, PackUpdate(NewResultRecord{request::LoadedSavedComparison}));
    if (m_result) {
        // The number of sides follows from the third path, and the views hear of it after the new
        // result itself.
        bool third = !m_result->urls[2].GetFullPath().empty();
        UpdateAllViews(nullptr, PackUpdate(third ? UpdateHint::ThreeSides : UpdateHint::TwoSides));
    }
}

void CFileComparisonDoc::NoteReadErrors() {
    m_readErrors.clear();
    if (!m_result) {
        return;
    }
    // The text goes to the status bar, the automation's errors and the reports: no password of a
    // location, whichever part of it names one.
    auto add = [this](const std::u16string& part) {
        if (!part.empty()) {
            // The line break goes in front of a part, and only when something is there already, so
            // the text neither starts nor ends with an empty line.
            m_readErrors += (m_readErrors.empty() ? u"" : u"\n") + base::StripUrlPassword(part);
        }
    };
    // A side without a file (the third of a two-way comparison) is not missing.
    for (int side = 0; side < 3; ++side) {
        const std::u16string path = m_result->urls[side].GetFullPath();
        if (path.empty()) {
            continue;
        }
        // Each error says which file it is about.
        for (const auto& entry : m_result->GetErrors(side)) {
            // Entries are formatted one at a time, so the path can be put before those that lack
            // it: for a.txt, "cannot open" becomes "a.txt: cannot open", while a text that already
            // contains a.txt stays as it is.
            std::u16string text = engine::ErrorHolder::FormatErrors({entry}, u"", side);
            add(text.find(path) == std::u16string::npos ? path + u": " + text : text);
        }
    }
    add(m_result->GetErrorText(u"\n", -2));
}

// Keeps the encodings the files were read with apart from those in the result, which the user may
// change before saving. WriteSide hands them on as the encoding of the file on disk.
void CFileComparisonDoc::NoteReadEncodings() {
    for (int side = 0; side < 3; ++side) {
        m_readWith[side] = m_result ? m_result->encodings[side] : nullptr;
    }
}

// Characters the new encoding cannot hold are replaced in the text at once, so the user sees the
// loss before saving. A missing result, a null encoding or a side out of range leaves things
// unchanged.
void CFileComparisonDoc::ChangeEncoding(std::shared_ptr<CharacterEncoding> encoding, int side) {
    if (!m_result || !encoding || !InRange(side)) {
        return;
    }
    auto current = GetSideEncoding(side);
    // An encoding with the same byte order mark, locale and code page is no change, and leaves no
    // undo step.
    if (current && current->bom == encoding->bom && current->lcid == encoding->lcid &&
        current->codePage == encoding->codePage) {
        return;
    }
    const std::u16string name = base::LoadResourceString(stringid::kChangeEncoding);
    // One undo step, however many lines change.
    command::CScopedOperation operation(m_commandManager, name, name);
    auto& lines = m_result->lines[side];
    for (uint64_t i = 0; i < lines.Size(); ++i) {
        const std::u16string text = lines[i].text.str();
        std::vector<char16_t> survived;
        encoding->RoundTrip(text.data(), text.size(), survived);
        // A line that comes back from the encoding unchanged needs no edit, so plain ASCII text
        // under an encoding that contains ASCII adds no replacement.
        if (survived.size() == text.size() && std::equal(survived.begin(), survived.end(), text.begin())) {
            continue;
        }
        int64_t content = static_cast<int64_t>(text.size()) - lines[i].GetLineEndingLength();
        m_commandManager.ExecuteKonfaCommand(std::make_unique<CCmdReplaceText>(
            name, this, side, std::u16string(survived.begin(), survived.end()),
            TextPosition{static_cast<int64_t>(i), 0}, TextPosition{static_cast<int64_t>(i), content},
            kEditedLineMark));
    }
    // The change of encoding is part of the same operation, so a single undo takes back the text
    // and the encoding together.
    m_commandManager.ExecuteKonfaCommand(std::make_unique<CCmdChangeEncoding>(this, side, encoding, name));
}

void CFileComparisonDoc::ReformatXML() {
    m_commandManager.ExecuteKonfaCommand(std::make_unique<CCmdReformatXML>(this));
}

void CFileComparisonDoc::UnformatXML() {
    m_commandManager.ExecuteKonfaCommand(std::make_unique<CCmdUnformatXML>(this));
}

// The questions come before the first write: unresolved conflicts, then a change on disk. A
// refusal or a failed write returns false and leaves the side marked as it was. The encodings,
// item and stamp are brought up to date only after the write succeeded.
bool CFileComparisonDoc::WriteSide(int side, const std::u16string& url, int32_t lineEnding,
                                   std::shared_ptr<CharacterEncoding> encoding) {
    if (!m_result || !InRange(side)) {
        return false;
    }
    // Saving without a chosen encoding keeps the one the side has now.
    if (!encoding) {
        encoding = GetSideEncoding(side);
    }
    CKonfaConfig fallback;
    const CKonfaConfig& settings = m_services.shell ? m_services.shell->GetSettings() : fallback;
    if (settings.longs[longsetting::kWarnBeforeSavingUnresolvedConflicts] != 0) {
        if (uint64_t conflicts = CountUnresolvedConflicts(side); conflicts > 0) {
            const uint32_t message = conflicts == 1 ? stringid::kOneUnresolvedConflictQuestion
                                                    : stringid::kUnresolvedConflictsQuestion;
            const auto text = base::MessageFormatter(message).Arg(conflicts).Str();
            // With nobody to ask, the save is refused, as if the user had cancelled.
            if (!m_services.questions ||
                m_services.questions->Ask(text, MessageButtons::OkCancel, MessageIcon::Information,
                                          message) != MessageAnswer::Ok) {
                return false;
            }
        }
    }
    // A file changed on disk since it was read is written over only when the user says so; the other
    // answer reads it again.
    // A file removed meanwhile holds nothing to lose.
    if (const DiskStamp now = ReadDiskStamp(url); ChecksForChangesOnDisk() && url == GetSideUrl(side) &&
                                                  now.exists && ChangedOnDisk(m_readStamps[side], now)) {
        // The user hears of this change here; coming back to the window does not ask about it again.
        m_seenStamps[side] = now;
        const auto text = base::MessageFormatter(stringid::kFileChangedBeforeSaveQuestion).Arg(url).Str();
        // Without a questions service the answer is Cancel, so the changed file is neither written
        // over nor read again.
        const MessageAnswer answer =
            m_services.questions
                ? m_services.questions->Ask(text, MessageButtons::YesNoCancel, MessageIcon::Warning,
                                            stringid::kFileChangedBeforeSaveQuestion)
                : MessageAnswer::Cancel;
        if (answer == MessageAnswer::No) {
            // Just this side is read again, side 1 giving the mask 2. Its text in memory is
            // replaced and the undo history cleared; nothing has been written, so the method still
            // returns false below.
            ReloadSides(1u << side);
        }
        if (answer != MessageAnswer::Yes) {
            return false;
        }
    }
    SideWriteOptions options;
    options.disableBackup = settings.longs[longsetting::kDisableFileSaveBackup] != 0;
    options.disableOverwriteChecks = settings.longs[longsetting::kDisableFileOverwriteChecks] != 0;
    options.followCodePageDeclarations = settings.longs[longsetting::kAutodetectResourceEncodings] != 0;
    // The raw pointer stays valid through the write because m_readWith is replaced only
    // afterwards. A side with no noted encoding passes the one it is written with.
    const CharacterEncoding* readWith = m_readWith[side] ? m_readWith[side].get() : encoding.get();
    if (!WriteSideToUrl(*m_result, side, url, lineEnding, encoding, readWith, options,
                        m_services.questions)) {
        return false;
    }
    m_result->encodings[side] = encoding;
    // What is on disk now was written with this encoding.
    m_readWith[side] = encoding;
    UpdateSideItem(side, url);
    // The stamp is taken after the write; an earlier one would make the document's own save look
    // like a change from outside.
    NoteSideRead(side, ReadDiskStamp(url));
    SetSideModified(side, false);
    RefreshSideAttributes();
    UpdateTitle();
    return true;
}

// The search covers the undo history, so a merge that has been undone no longer counts.
bool CFileComparisonDoc::HasMergeIntoBaseCommand() const {
    return m_commandManager.UndoHistoryHolds([](const command::CCommand& step) {
        return dynamic_cast<const CCmdMergeIntoBase*>(&step) != nullptr;
    });
}

uint64_t CFileComparisonDoc::CountConflictMarks(int side) {
    return m_result && InRange(side) ? ondrix::konfa::CountConflictMarks(*m_result, side) : 0;
}

uint64_t CFileComparisonDoc::CountUnresolvedConflicts(int side) const {
    return m_result && InRange(side) ? FindConflictRuns(*m_result, side).size() : 0;
}

// Side 1 is the middle text that receives the merge. With no lines on the third side the answer is
// 0.
uint64_t CFileComparisonDoc::CountUnresolvedConflicts() const {
    return m_result && m_result->lines[2].Size() > 0 ? CountUnresolvedConflicts(1) : 0;
}

// The cases are tried in order: no result, files that could not be read, a three-way comparison
// with or without a merge into the middle, and last two files.
std::u16string CFileComparisonDoc::GetSummaryText() {
    // The default settings are made only where the program's are missing: the summary is asked for often.
    const bool swap =
        m_services.shell
            ? m_services.shell->GetSettings().longs[longsetting::kQTVSwapInsertedAndRemovedStatus] != 0
            : CKonfaConfig().longs[longsetting::kQTVSwapInsertedAndRemovedStatus] != 0;
    if (!m_result) {
        return FormatChangeSummary(engine::ChangeSummary(), swap);
    }
    // Files that could not be read were not compared: saying they do not differ would be wrong.
    if (!m_readErrors.empty()) {
        return base::LoadResourceString(stringid::kComparisonFailed);
    }
    // A view that does not answer for its panels shows three of them when there is a third file.
    auto* panels = dynamic_cast<IPanelComparisonView*>(GetFirstView());
    // The view's panel count wins over the files, so a view showing two panels gets the two-file
    // summary even when a third file is named.
    const bool threeWay = panels != nullptr ? panels->GetPanelCount() == 3 : !GetSideUrl(2).empty();
    if (threeWay) {
        // Once changes have been merged into the middle text, what counts is how many conflicts
        // remain there, so the regions are not consulted.
        if (HasMergeIntoBaseCommand()) {
            const uint64_t marks = CountUnresolvedConflicts();
            return base::MessageFormatter(marks == 1 ? stringid::kOneUnresolvedConflict
                                                     : stringid::kUnresolvedConflicts)
                .Arg(marks)
                .Str();
        }
        engine::ChangeSummary summary;
        using engine::DiffConstants;
        if (m_changeRegions) {
            for (const auto& region : *m_changeRegions) {
                // Regions of another kind are left out of the block counts; conflicts are added
                // from m_conflictCount.
                if (region.regionKind != ChangeRegion::TwoWay) {
                    continue;
                }
                // The state is seen from the middle file: 3 lines at the side against 0 in the
                // middle are inserted, 0 against 2 are removed, and 3 against 2 are changed.
                int state = region.sideCount != 0 && region.middleCount != 0 ? DiffConstants::Changed
                            : region.middleCount == 0                        ? DiffConstants::Inserted
                                                                             : DiffConstants::Removed;
                summary.blocks[state][0] += 1;
                summary.lines[state][0] += region.sideCount;
                summary.lines[state][1] += region.middleCount;
            }
        }
        uint64_t conflicts = m_conflictCount.value_or(0);
        // Conflicts are part of the sum, so a comparison with conflicts alone does not report that
        // there is nothing to merge.
        uint64_t any = summary.blocks[DiffConstants::Changed][0] +
                       summary.blocks[DiffConstants::Inserted][0] +
                       summary.blocks[DiffConstants::Removed][0] + conflicts;
        if (any == 0) {
            return base::LoadResourceString(stringid::kNoChangesToMerge);
        }
        return FormatChangeSummary(summary, swap) + base::LoadResourceString(stringid::kSummarySeparator) +
               base::MessageFormatter(conflicts == 1 ? stringid::kOneConflict : stringid::kConflicts)
                   .Arg(conflicts)
                   .Str();
    }
    engine::ChangeSummary summary(*m_result, 0);
    using engine::DiffConstants;
    // One block in either column is enough for the full summary; the text for no differences needs
    // all three states to be zero.
    for (int state : {DiffConstants::Changed, DiffConstants::Inserted, DiffConstants::Removed}) {
        if (summary.blocks[state][0] != 0 || summary.blocks[state][1] != 0) {
            return FormatChangeSummary(summary, swap);
        }
    }
    return base::LoadResourceString(stringid::kNoDifferences);
}

// This is the entry point given to StartJob. It is a free function that receives the job's record,
// whereas RunSynchronously calls the text comparison directly.
void RunFileComparisonJob(const std::shared_ptr<ComparisonInfo>& record) {
    RunJobThread(record);
}

} // namespace ondrix::konfa
