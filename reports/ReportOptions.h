// How the comparison views hand their report generators to the report options dialog.
#pragma once

#include "reports/ReportGenerator.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// How the comparison views hand their report generators to the report options dialog, and the writing
// of a report without the dialog's window (automation, and the views until the dialog is there).

namespace ondrix::konfa {

class CharacterEncoding;

using ReportGeneratorList = std::vector<std::shared_ptr<CReportGenerator>>;

class IReportOptionsDialog {
public:
    virtual ~IReportOptionsDialog() = default;
    // One page per generator, in list order.
    virtual void AddGenerators(const ReportGeneratorList& generators) = 0;
    // Shows the dialog; the user picks a report type, its options and the output file, and writes it.
    virtual void DoModal() = 0;
    // Writes the report of the generator whose type key equals typeKey (compared without case) to path,
    // with the line-ending style (0 CR LF, 1 CR, 2 LF) and, when one is given, the encoding. False when
    // no generator has that key or the report was not written.
    virtual bool WriteReport(const std::u16string& typeKey, int lineEndingStyle,
                             std::shared_ptr<CharacterEncoding> encoding, const std::u16string& path) = 0;
};

// Reports written with each type's options as the settings hold them, without asking for options.
class CReportWriterWithoutOptions : public IReportOptionsDialog {
public:
    // Writes the prepared generator's report; true when it is complete, else errorText says why (empty
    // when nobody said). The default writes it here, on the caller's thread.
    using Runner =
        std::function<bool(const std::shared_ptr<CReportGenerator>& generator, std::u16string& errorText)>;
    void SetRunner(Runner runner) { m_runner = std::move(runner); }

    void AddGenerators(const ReportGeneratorList& generators) override;
    // Nothing to show: a caller that picks the output itself calls WriteReport.
    void DoModal() override {}
    bool WriteReport(const std::u16string& typeKey, int lineEndingStyle,
                     std::shared_ptr<CharacterEncoding> encoding, const std::u16string& path) override;

    const ReportGeneratorList& GetGenerators() const { return m_generators; }
    // The generator of the type key (without case), or null.
    CReportGenerator* FindGenerator(const std::u16string& typeKey) const;
    // Why the last report was not written; empty when it was, or when no generator had the key.
    const std::u16string& GetErrorText() const { return m_errorText; }

private:
    ReportGeneratorList m_generators;
    std::u16string m_errorText;
    Runner m_runner;
};

// The output of a report at path: one single-file web archive when the path ends in ".mht" (any case),
// else a plain file.
std::shared_ptr<ReportOutputWriter> MakeReportWriter(const std::u16string& path,
                                                     const std::u16string& contentType,
                                                     const std::u16string& charset);

} // namespace ondrix::konfa
