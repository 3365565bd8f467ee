// The batched three-way merge of folder rows: the plan a selection makes, and the merge of one row's files.
#include "folderscan/operations/MergeFilesItem.h"

#include "engine/text/ChangeRegions.h"
#include "engine/text/DiffTextLines.h"
#include "folderscan/CopyDestination.h"
#include "folderscan/ResultTree.h"
#include "foundation/BufferedFileWriter.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/Conversions.h"
#include "foundation/EncodingLists.h"
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "settings/EngineConfiguration.h"
#include "settings/KonfaConfig.h"
#include "vfs/VirtualFileSystemRegistry.h"

namespace ondrix::konfa {

namespace {

// HRESULT forms of the Win32 codes 2 (file not found) and 3 (path not found). The merge forgives
// these two codes, and only for a middle file that the row does not have.
constexpr uint32_t kNotFound = 0x80070002;
constexpr uint32_t kPathNotFound = 0x80070003;

std::u16string Format(uint32_t id, const std::u16string& first, const std::u16string& second = {}) {
    return base::MessageFormatter(id).Arg(first).Arg(second).Str();
}

// A pair is known unchanged only when it was compared and found equal.
bool PairHasChanges(const ResultNode& row, int pair) {
    // The planner reads index 0 as the comparison of sides 0 and 1, and index 1 as that of sides 1
    // and 2.
    return row.results[static_cast<size_t>(pair)] != 0;
}

// The conflict line names both outer files, so a side without an item still needs some text and
// shows as "-".
std::u16string PathOr(const ResultNode& row, int side) {
    return row.HasItem(side) ? row.items[static_cast<size_t>(side)].BuildComparableFullPath() : u"-";
}

std::u16string ItemUrl(const ResultNode& row, const CopyFilesModel& model, int side) {
    std::u16string url;
    row.GetItemUrl(url, model.GetSideRoot(side), side);
    return url;
}

} // namespace

// Turns each file row into at most one plan entry, chosen from which of the three sides hold the
// file; side 1 is the common middle and the target of every merge and copy. Entries follow the
// order of the given rows. Null rows and rows with a folder on some side get neither an entry nor
// a log line.
void PlanThreeWayMerge(CopyFilesModel& model, const std::vector<ResultNode*>& rows,
                       const std::function<bool(const ResultNode&)>& isText) {
    model.keepOpen = true;
    // An assignment, not an addition: any bits set before are dropped, and the three replace
    // questions count as answered yes for the run.
    model.alwaysYes = kReplaceQuestionBits[0] | kReplaceQuestionBits[1] | kReplaceQuestionBits[2];
    model.log.Append(CopyFilesLogItem(base::LoadResourceString(stringid::kMergePlanStarted)));
    // Pushes the plan entry and its log line together, so that no entry is planned without a line
    // telling the user.
    const auto add = [&](CopyFilesOperation kind, ResultNode* row, int source, int target,
                         std::u16string line, int32_t lineKind = CopyFilesLogItem::kProgress,
                         std::u16string subject = {}) {
        model.plan.push_back(CopyFilesPlanEntry{kind, row, source, target});
        model.log.Append(CopyFilesLogItem(lineKind, std::move(line), std::move(subject)));
    };
    for (ResultNode* row : rows) {
        if (!row || row->HasFolderSide()) {
            continue;
        }
        const bool middle = row->HasItem(1);
        // With a middle file, presence of the outer sides comes from HasItem; without one, from a
        // nonzero kind. Perform tests HasItem on both outer sides again before it merges.
        const bool first = middle ? row->HasItem(0) : row->kinds[0] != 0;
        const bool third = middle ? row->HasItem(2) : row->kinds[2] != 0;
        // Reached only when both outer sides count as present. Text files are merged; others
        // become a skip entry with a warning, because a line merge has no meaning for them.
        const auto mergeOrSkip = [&] {
            if (isText(*row)) {
                add(CopyFilesOperation::kMerge, row, 0, 1,
                    Format(middle ? stringid::kMergePlanMerge : stringid::kMergePlanMergeNew,
                           ItemUrl(*row, model, 0)));
            } else {
                add(CopyFilesOperation::kSkip, row, 0, 0, base::LoadResourceString(stringid::kMergePlanSkip),
                    CopyFilesLogItem::kWarning, ItemUrl(*row, model, 0));
            }
        };
        if (middle) {
            if (first && third) {
                mergeOrSkip();
            } else if (first || third) {
                // Deleted on one side: the middle file goes only when the other side left it unchanged.
                if (PairHasChanges(*row, first ? 0 : 1)) {
                    // The file is gone on one side but differs from the middle on the other, so
                    // neither outcome is chosen. Example: sides 0 and 1 present, side 2 missing,
                    // results[0] nonzero gives this mark; results[0] equal to 0 gives the delete
                    // below.
                    add(CopyFilesOperation::kMark, row, 1, 1,
                        Format(stringid::kMergePlanConflict, PathOr(*row, 0), PathOr(*row, 2)));
                } else {
                    add(CopyFilesOperation::kDelete, row, 1, 1,
                        Format(stringid::kMergePlanDelete, ItemUrl(*row, model, 1)));
                }
            } else {
                // Both outer sides dropped the file, so they agree and no comparison result is
                // consulted.
                add(CopyFilesOperation::kDelete, row, 1, 1,
                    Format(stringid::kMergePlanDelete, ItemUrl(*row, model, 1)));
            }
        } else if (first && !third) {
            add(CopyFilesOperation::kCopy, row, 0, 1,
                Format(stringid::kMergePlanCopyFirst, ItemUrl(*row, model, 2)));
        } else if (third && !first) {
            add(CopyFilesOperation::kCopy, row, 2, 1,
                Format(stringid::kMergePlanCopyThird, ItemUrl(*row, model, 2)));
        } else if (first && third) {
            // Both sides added a file of the same name with no common middle, so the merge runs
            // against an empty middle.
            mergeOrSkip();
        }
    }
}

// Works in stages: find the target, compare the three files, collect the change regions, stop on
// conflicts, then write. The target file is written only in the last stage, so every earlier
// return leaves its content as it was. Only the entry's node is used; the sides are fixed as 0 and
// 2 into 1.
void MergeFilesItem::Perform(const CopyFilesPlanEntry& entry) {
    ResultNode* row = entry.node;
    if (!row) {
        return;
    }
    const std::u16string display = RowDisplayPath(*row, 1);
    // Logs the error and marks the row but does not leave Perform, so each caller must return
    // right after it.
    const auto fail = [&](uint32_t message, const std::u16string& detail, uint32_t comment) {
        LogError(message, display, detail);
        m_model.AddMark(row, kRowMarkNotDone, base::LoadResourceString(comment));
    };
    // The target: the middle file, or where it would be, from the names of the outer side that has it.
    std::u16string target;
    if (row->HasItem(1)) {
        target = row->items[1].GetFullPath();
    } else {
        const int named = row->HasItem(0) ? 0 : 2;
        std::vector<std::u16string> names;
        // Walks from the row up to the topmost node and inserts at the front, which puts the names
        // in root-first order: c.txt in b in a gives {a, b, c.txt}.
        for (const ResultNode* up = row; up; up = up->parent) {
            names.insert(names.begin(), up->items[static_cast<size_t>(named)].GetRawBasename());
        }
        const std::u16string root = m_model.GetSideRoot(1);
        const std::optional<std::u16string> built =
            BuildCopyDestination(m_model.GetSideRoot(named), root, names);
        if (!built) {
            // The names are examined a second time only to learn which reason to show in the error
            // line.
            const CopyNameRefusal refusal =
                WhyCopyNamesAreRefused(names, CopyNameRuleFor(m_model.GetSideRoot(named), root));
            fail(CopyNameRefusalMessage(refusal), root, stringid::kMergeConflictComment);
            return;
        }
        // The link check needs a local absolute path, hence the leading slash; the empty test must
        // come first because front() on an empty string is undefined. It runs before CreateFolder,
        // so no folder is made through a link that leads out.
        if (!root.empty() && root.front() == u'/' && !IsLocalDestinationInside(root, *built)) {
            fail(stringid::kNameLeadsOutside, root, stringid::kMergeConflictComment);
            return;
        }
        target = *built;
    }
    m_model.SetStatus(CopyFilesStatus{CopyFilesStatus::kMerge, target, target});
    // Both outer files must be read: a missing one is no empty file.
    if (!row->HasItem(0) || !row->HasItem(2)) {
        fail(stringid::kMergeOuterMissing, {}, stringid::kMergeConflictComment);
        return;
    }
    uint32_t options = m_settings ? engine::GetTextComparisonFlags(*m_settings) : 0;
    auto engine = std::make_shared<engine::DiffTextLines>(options);
    if (m_settings) {
        engine::ConfigureTextEngine(engine, *m_settings);
    }
    Log(CopyFilesLogItem::kProgress, stringid::kMergeComparing, target);
    const engine::EncodingArray encodings = {GetDefaultEncoding(), GetDefaultEncoding(),
                                             GetDefaultEncoding()};
    try {
        // A missing middle is passed as a default item. The error this may raise is sorted out in
        // the loop over the engine's errors.
        engine->CompareStreams(
            {row->items[0], row->HasItem(1) ? row->items[1] : base::FileSystemItemInfo(), row->items[2]},
            encodings);
    } catch (const base::Win32Exception& error) {
        fail(stringid::kMergeReadFailed, error.GetShortMessage(stringid::kErrorShortTitled),
             stringid::kMergeConflictComment);
        return;
    }
    std::u16string errors;
    for (const engine::ErrorEntry& error : engine->GetErrors(-1)) {
        // Not-found is forgiven only if the row never had a middle file. A middle that was listed
        // but has since vanished still has HasItem(1) true, so it fails here instead of being
        // merged as if it were empty.
        const bool missingMiddle = error.side == 1 && !row->HasItem(1) &&
                                   (static_cast<uint32_t>(error.code) == kNotFound ||
                                    static_cast<uint32_t>(error.code) == kPathNotFound);
        if (!missingMiddle) {
            errors += (errors.empty() ? u"" : u", ") + error.text;
        }
    }
    if (!errors.empty()) {
        fail(stringid::kMergeReadFailed, errors, stringid::kMergeConflictComment);
        return;
    }
    if (!row->HasItem(1)) {
        Log(CopyFilesLogItem::kProgress, stringid::kMergeMiddleMissing, target);
    }
    std::vector<ChangeRegion> regions;
    size_t conflicts = 0;
    try {
        MergeChangeRegions(*engine, conflicts, regions, false);
    } catch (const std::exception& error) {
        fail(stringid::kMergeReadFailed, base::ToWideFromString(error.what()),
             stringid::kMergeConflictComment);
        return;
    }
    // A single conflict stops the whole file: nothing is written, not even the regions that would
    // merge, and the row stays marked as not done.
    if (conflicts > 0) {
        CopyFilesLogItem line(
            CopyFilesLogItem::kWarning, base::LoadResourceString(stringid::kMergeConflicts), display,
            base::MessageFormatter(stringid::kMergeConflictCount).Arg(static_cast<int32_t>(conflicts)).Str());
        line.conflicts = static_cast<uint32_t>(conflicts);
        m_model.log.Append(std::move(line));
        m_model.AddMark(row, kRowMarkNotDone, base::LoadResourceString(stringid::kMergeConflictComment));
        return;
    }
    const uint32_t attributes = m_registry.GetAttributes(target);
    // 0xFFFFFFFF stands for no attributes and has every bit set, so without the first test a
    // target that does not exist yet would pass for a folder.
    if (attributes != 0xFFFFFFFFu && (attributes & kAttributeDirectory) != 0) {
        fail(stringid::kMergeTargetIsFolder, {}, stringid::kMergeConflictComment);
        return;
    }
    // Passing false makes only the parent folder. CreateFolder logs its own failure, so just the
    // mark is added here; calling fail would log it twice.
    if (!CreateFolder(target, display, false)) {
        m_model.AddMark(row, kRowMarkNotDone, base::LoadResourceString(stringid::kMergeConflictComment));
        return;
    }
    // The output takes the middle file's encoding, or that of side 0 when there is no middle, and
    // the default if the engine holds none for that side.
    const int middleSide = row->HasItem(1) ? 1 : 0;
    const std::shared_ptr<CharacterEncoding> output = engine->encodings[static_cast<size_t>(middleSide)]
                                                          ? engine->encodings[static_cast<size_t>(middleSide)]
                                                          : GetDefaultEncoding();
    // Every line keeps its own ending, those taken from an outer file too: a line ending an outer file
    // changed is one of its edits, as git merge-file keeps it.
    const auto writeLine = [&](CBufferedFileWriter& writer, int file, uint64_t index) {
        const engine::Line& line = engine->lines[static_cast<size_t>(file)][index];
        const std::u16string text = line.text.str();
        // The low two flag bits give the length of the line's ending, which is part of the text:
        // "abc\r\n" has full 5 and ending 2, so 3 characters are content. The comparison in the
        // call keeps the unsigned subtraction from wrapping.
        const uint64_t ending = line.flags & 3u;
        const uint64_t full = text.size();
        WriteTextWithLineEnding(writer, text.data(), full, full >= ending ? full - ending : 0, LineEndingAsIs,
                                *output, engine->encodings[static_cast<size_t>(file)].get());
    };
    const auto body = [&](CBufferedFileWriter& writer) {
        output->WriteBom(writer);
        const uint64_t middleLines = engine->lines[1].Size();
        uint64_t cursor = 0;
        for (const ChangeRegion& region : regions) {
            for (; cursor < region.middleStart && cursor < middleLines; ++cursor) {
                writeLine(writer, 1, cursor);
            }
            // A sideCount of 0 makes the region a pure deletion; a middleCount of 0 makes it a
            // pure insertion before middleStart.
            for (uint64_t i = 0; i < region.sideCount; ++i) {
                writeLine(writer, region.side, region.sideStart + i);
            }
            cursor = region.middleStart + region.middleCount;
        }
        for (; cursor < middleLines; ++cursor) {
            writeLine(writer, 1, cursor);
        }
        writer.Flush();
    };
    Log(CopyFilesLogItem::kProgress, stringid::kMergeWriting, target);
    try {
        if (!m_writer) {
            // A missing writer is raised as an exception so that it is reported the same way as a
            // failed write.
            throw base::FileException(static_cast<uint32_t>(E_NOTIMPL), target, {});
        }
        m_writer->Write(target, body);
    } catch (const base::Win32Exception& error) {
        fail(stringid::kMergeWriteFailed, error.GetShortMessage(stringid::kErrorShortTitled),
             stringid::kMergeConflictComment);
        return;
    } catch (const std::exception& error) {
        fail(stringid::kMergeWriteFailed, base::ToWideFromString(error.what()),
             stringid::kMergeConflictComment);
        return;
    }
    // Reached only once Write has returned without throwing, so the merged mark is never set for a
    // failed write.
    m_model.AddMark(row, kRowMarkMerged, base::LoadResourceString(stringid::kMergedComment));
}

} // namespace ondrix::konfa
