// The report generators: one report of one comparison, and the file comparison report.
#include "reports/ReportGenerator.h"

#include "foundation/CharacterEncoding.h"
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"

#include <new>

namespace ondrix::konfa {

// Holds what reports have in common: titles, output settings and the guarded run that turns a
// failure into a reported error. RunGuarded calls the body that writes the report, then closes the
// writer; if either throws, it discards the output, reports the error to the progress object and
// returns false. The file comparison generator adds the source, its comparison result and the
// settings, and gives access to single lines.
CReportGenerator::CReportGenerator(bool threeWayComparison, const std::u16string sideTitles[3])
    : encoding(GetEncoding(65001, true)), threeWay(threeWayComparison) {
    for (int i = 0; i < 3; ++i) {
        // Three titles are read even for a two-way comparison, so the array must have three
        // elements.
        titles[i] = sideTitles[i];
    }
}

void CReportGenerator::AddOptionsPageTo(IReportOptionsPages& dialog, uint32_t pageId) {
    // A generator limited to two sides offers no options page for a three-way comparison.
    if (!SupportsThreeWay() && IsThreeWay())
        return;
    dialog.AddReportPage(*this, pageId);
}

// The views point to string literals, so they stay valid after the call. An unlisted style gives
// an empty line ending.
std::u16string_view CReportGenerator::LineEnding() const {
    switch (lineEndingStyle) {
    case 0:
        return u"\r\n";
    case 1:
        return u"\r";
    case 2:
        return u"\n";
    default:
        return u"";
    }
}

// The writer must be set before the call, since success and failure both use it.
bool CReportGenerator::RunGuarded(CReportProgress& progress, const std::function<void()>& body) {
    auto fail = [this, &progress](const std::u16string& text, HRESULT code) {
        writer->Discard();
        progress.ReportError(text, code);
        return false;
    };
    try {
        body();
        // Closing stays inside the try so that an error here is also discarded and reported.
        writer->Close();
        return true;
    } catch (const ReportCancelled&) {
        return fail(base::MessageFormatter(stringid::kReportCancelled).Str(), E_ABORT);
    } catch (const base::OutOfMemoryException& error) {
        return fail(base::MessageFormatter(stringid::kReportOutOfMemory).Str(),
                    static_cast<HRESULT>(error.GetErrorCode()));
    } catch (const base::Win32Exception& error) {
        return fail(error.GetFullMessage(stringid::kErrorFull), static_cast<HRESULT>(error.GetErrorCode()));
    } catch (const std::bad_alloc&) {
        // Must come before the std::exception handler, which would catch bad_alloc too and report
        // E_FAIL.
        return fail(base::MessageFormatter(stringid::kReportOutOfMemory).Str(), MakeHResult(0x8007000Eu));
    } catch (const std::exception& error) {
        // A null pointer must not reach the string constructor; null and empty text both end as
        // "Unknown exception".
        const std::string what = error.what() ? error.what() : "";
        return fail(u"Unexpected CRT exception: " +
                        (what.empty() ? std::u16string(u"Unknown exception") : platform::Utf8ToUtf16(what)),
                    E_FAIL);
    } catch (...) {
        return fail(u"Unexpected exception (type unknown).", E_FAIL);
    }
}

namespace {

std::u16string DisplayTitles(const IReportSource& source, int side) {
    return source.GetTitle(side);
}

} // namespace

// The base is initialised first, so the titles come from the parameter; the temporary array lasts
// until the base constructor has copied them.
CReportGenerator_FileComparison::CReportGenerator_FileComparison(const IReportSource& reportSource,
                                                                 const CKonfaConfig& configuration)
    : CReportGenerator(reportSource.IsThreeWay(),
                       std::array<std::u16string, 3>{DisplayTitles(reportSource, 0),
                                                     DisplayTitles(reportSource, 1),
                                                     DisplayTitles(reportSource, 2)}
                           .data()),
      source(reportSource), diffTextLines(reportSource.GetResult()), settings(configuration) {}

// Gives a reference, not a copy; the index must lie within that file's lines.
const engine::Line& CReportGenerator_FileComparison::LineOf(int file, uint64_t index) const {
    return diffTextLines.lines[static_cast<size_t>(file)][index];
}

} // namespace ondrix::konfa
