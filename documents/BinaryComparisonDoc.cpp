// The document of a binary comparison.
#include "documents/BinaryComparisonDoc.h"

#include "documents/JobController.h"
#include "engine/ChangeSummary.h"
#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/VirtualFileSystem.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"

namespace ondrix::konfa {

namespace {
// Builds requests for comparing binary data, runs them as jobs or on the calling thread, and keeps
// the finished engine in m_result. StartComparison and RecompareWithOptions both hand a request to
// Run, and OnComparisonComplete then installs its engine or closes the document. Such runs work on
// a new engine or a copy, so the shown result stays usable meanwhile, while ExchangeSides changes
// m_result in place. m_options serves comparisons from locations; the engine carries its own
// options.
constexpr uint32_t kInvalidData = 13;

bool HasChanges(const engine::ChangeSummary& summary) {
    for (int state = 1; state < 4; ++state) {
        if (summary.blocks[state][0] != 0 || summary.blocks[state][1] != 0) {
            return true;
        }
    }
    return false;
}
} // namespace

// When given, sideSizes must hold three entries, because pair 1 checks its second offsets against
// sideSizes[2]. An offset equal to the size is accepted: with sizes 100, 80 and 0 the first pair
// may link 100 to 80, but 101 to 80 throws.
void ValidateBinaryOptions(const engine::BinaryOptions& options, const std::u16string& archiveName,
                           const uint64_t* sideSizes) {
    bool valid = options.columns >= 0 && options.columns <= kMaximumElementsPerRow &&
                 options.elementFormat >= engine::Byte && options.elementFormat <= engine::Double &&
                 options.diagLimit >= 1 && options.diagLimit <= kMaximumComparisonLimit;
    if (valid && sideSizes != nullptr) {
        for (size_t pair = 0; pair < 2 && valid; ++pair) {
            for (const auto& [first, second] : options.anchors[pair]) {
                if (first > sideSizes[pair] || second > sideSizes[pair + 1]) {
                    valid = false;
                    break;
                }
            }
        }
    }
    if (!valid) {
        throw base::FileException(kInvalidData, archiveName, u"");
    }
}

std::shared_ptr<FileDiffInfo> MakeRecompareRequest(std::shared_ptr<engine::BinaryEngine> engine,
                                                   uint32_t hintValue) {
    // The options are copied out before std::move empties the pointer below. A null engine gets
    // default options.
    engine::BinaryOptions options = engine ? engine->options : engine::BinaryOptions{};
    // Three empty paths are how OnComparisonComplete recognises a request over loaded bytes and
    // takes the third side from the engine's URLs.
    auto job =
        std::make_shared<FileDiffInfo>(std::move(engine), std::array<std::u16string, 3>{},
                                       std::array<FileDiffInfo::Encoding, 3>{}, request::Recompare, options);
    job->updatePayload = hintValue;
    return job;
}

CBinaryComparisonDoc::CBinaryComparisonDoc(const DocumentServices& services)
    : CFileComparisonDocBase(services) {}

CBinaryComparisonDoc::~CBinaryComparisonDoc() = default;

bool CBinaryComparisonDoc::IsSideLoaded(int side) {
    return !m_result || m_result->GetErrors(side).empty();
}

bool CBinaryComparisonDoc::HasThirdSide() const {
    return m_result && !m_result->urls[2].GetFullPath().empty();
}

void CBinaryComparisonDoc::BookmarksChanged() {
    UpdateAllViews(nullptr, PackUpdate(UpdateHint::Refresh));
}

void CBinaryComparisonDoc::RefreshSideInfo(int side, const std::u16string& url) {
    ReadSideInfoIntoResult(side, url, false);
}

// Without a job service an asynchronous request runs on the calling thread too. That path calls
// OnComparisonComplete before Run returns, so a caller must expect the result to be replaced, or
// the document to be closing, by then.
void CBinaryComparisonDoc::Run(const std::shared_ptr<FileDiffInfo>& job, bool asynchronous) {
    FillRequest(*job);
    if (asynchronous && m_services.jobs) {
        AddRunningJob(m_services.jobs->StartJob(this, RunJobThread, job));
        return;
    }
    auto record = std::make_shared<ComparisonInfo>(-1, this, job);
    RunBinaryComparisonJob(record, job);
    OnComparisonComplete(job);
}

void CBinaryComparisonDoc::StartComparison(const std::u16string& url0,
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
    // A first comparison has no engine to copy, so it is marked Fresh even when the caller did not
    // ask for it.
    if (!m_result || (flags & request::Fresh)) {
        job = std::make_shared<FileDiffInfo>(paths, encodings, m_options, flags | request::Fresh);
    } else {
        // The job reads the sides into a copy; the shown result stays until the copy is installed.
        job = std::make_shared<FileDiffInfo>(std::make_shared<engine::BinaryEngine>(*m_result), paths,
                                             encodings, flags, m_options);
    }
    // The callbacks capture the local job by reference, so they must be called before this method
    // returns.
    RunStartedComparison(
        flags, !url2.empty(), [&] { Run(job, false); }, [&] { Run(job, true); });
}

void CBinaryComparisonDoc::CompareWithOptions(const std::u16string& url0, const std::u16string& url1,
                                              const std::u16string& url2, uint32_t flags,
                                              const engine::BinaryOptions& options) {
    m_options = options;
    Compare(url0, url1, url2, flags);
}

void CBinaryComparisonDoc::RecompareWithOptions(const engine::BinaryOptions& options, uint32_t hintValue,
                                                bool asynchronous) {
    if (!m_result) {
        return;
    }
    // The new options go into a copy, so m_result stays together with the options it was computed
    // with until the run is installed.
    auto copy = std::make_shared<engine::BinaryEngine>(*m_result);
    copy->options = options;
    CancelComparisons();
    Run(MakeRecompareRequest(copy, hintValue), asynchronous);
}

void CBinaryComparisonDoc::OnComparisonComplete(const std::shared_ptr<FileDiffInfo>& job) {
    // A run that ended without an engine (abandoned) keeps what is shown.
    if (!job || !job->binaryResult) {
        return;
    }
    auto engine = job->binaryResult;
    engine->advisor = nullptr;
    const bool failed = engine->HasFatalErrors();
    // A recompare has no paths, so its engine's third URL decides. Otherwise the job's paths do:
    // two names and an empty string mean a two-way comparison, whatever URL the engine holds.
    const bool third = job->paths[0].empty() && job->paths[1].empty() && job->paths[2].empty()
                           ? !engine->urls[2].GetFullPath().empty()
                           : !job->paths[2].empty();
    // A two-way comparison has no third file: its empty side is not missing.
    if (!third) {
        engine->ClearErrors(2);
    }
    // The second pair counts only with a third side: changedBlocks of 0 and 5 is identical two-way
    // but different three-way.
    const bool identical = engine->changedBlocks[0] == 0 && (!third || engine->changedBlocks[1] == 0);
    const int missing = engine->GetMissingFileStatus();
    // A failed run closes the document only under CloseOnFatalErrors, even if no changed blocks
    // were counted. In both closing cases m_result is not replaced.
    if ((failed && (job->flags & request::CloseOnFatalErrors)) ||
        (!failed && identical && (job->flags & request::CloseWithoutChanges))) {
        CloseOnComparisonResult(missing, !identical);
        return;
    }
    m_result = engine;
    AnnounceComparisonResult(*job, missing, !identical);
}

void CBinaryComparisonDoc::ExchangeSides(int a, int b) {
    if (!m_result || !InRange(a) || !InRange(b) || a == b) {
        return;
    }
    // The hints are offsets tied to a pair of neighbouring sides, so they no longer fit once the
    // sides move.
    m_result->options.anchors[0].clear();
    m_result->options.anchors[1].clear();
    std::swap(m_result->data[a], m_result->data[b]);
    std::swap(m_result->bookmarks[a], m_result->bookmarks[b]);
    m_result->SwapSides(a, b);
    // Must follow the swaps of data, bookmarks and the engine's sides, so that the differences are
    // computed for the new order.
    m_result->RunComparison();
    SwapSides(a, b);
}

std::u16string CBinaryComparisonDoc::GetSummaryText() {
    CKonfaConfig fallback;
    const CKonfaConfig& settings = m_services.shell ? m_services.shell->GetSettings() : fallback;
    const bool swap = settings.longs[longsetting::kQTVSwapInsertedAndRemovedStatus] != 0;
    if (!m_result) {
        return FormatChangeSummary(engine::ChangeSummary(), swap);
    }
    auto pairText = [&](int pair) {
        engine::ChangeSummary summary(*m_result, pair);
        return HasChanges(summary) ? FormatChangeSummary(summary, swap)
                                   : base::LoadResourceString(stringid::kNoDifferences);
    };
    // The cast also gives null when there is no view, and then HasThirdSide decides. A view with
    // two panels gets the first pair alone even if a third file is loaded.
    auto* panels = dynamic_cast<IPanelComparisonView*>(GetFirstView());
    // A view that does not answer for its panels shows three of them when there is a third file.
    if (panels != nullptr ? panels->GetPanelCount() == 3 : HasThirdSide()) {
        // Each pair's counts after the pair's name, so that the two runs of counts read apart.
        return base::MessageFormatter(stringid::kFirstPairSummary).Arg(pairText(0)).Str() +
               base::LoadResourceString(stringid::kPairSeparator) +
               base::MessageFormatter(stringid::kSecondPairSummary).Arg(pairText(1)).Str();
    }
    return pairText(0);
}

void CBinaryComparisonDoc::SerializeState(base::ByteStream& archive) {
    archive.SerializeVersion(1);
    CFileComparisonDocBase::SerializeState(archive);
    if (archive.IsStoring()) {
        m_options.Serialize(archive);
        archive.WriteBool(m_result != nullptr);
        if (m_result) {
            m_result->Serialize(archive);
        }
        return;
    }
    // Read into a local and checked before the old result is dropped: options refused here leave
    // m_options and m_result as they were.
    engine::BinaryOptions options;
    options.Serialize(archive);
    // Saved comparisons pass between people: what the options bar could never set is refused.
    ValidateBinaryOptions(options, archive.GetName(), nullptr);
    CancelComparisons();
    m_result.reset();
    m_options = options;
    bool hasResult = false;
    archive.ReadBool(hasResult);
    if (hasResult) {
        auto loaded = MakeBinaryEngine();
        loaded->Serialize(archive);
        // The hints can be checked once the data is read, because the side sizes are their limits.
        // A throw here comes before m_result is set, leaving the document with the new options and
        // no result.
        const uint64_t sizes[3] = {loaded->data[0].size(), loaded->data[1].size(), loaded->data[2].size()};
        ValidateBinaryOptions(loaded->options, archive.GetName(), sizes);
        m_result = loaded;
    }
    UpdateTitle();
    UpdateAllViews(nullptr, PackUpdate(NewResultRecord{request::LoadedSavedComparison}));
    if (m_result) {
        UpdateAllViews(nullptr, PackUpdate(m_result->data[2].size() == 0 ? UpdateHint::TwoSides
                                                                         : UpdateHint::ThreeSides));
    }
}

} // namespace ondrix::konfa
