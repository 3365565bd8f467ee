// The HTML report of a text comparison.
#pragma once

#include <filesystem>
#include <vector>

#include "reports/XmlReport.h"

#include <memory>

namespace ondrix::konfa {

class CharacterEncoding;

// The HTML report of a text comparison: the XML report's document transformed by the report style sheet
// of the user-interface language.
class CReportGenerator_FileComparison_HTML : public CReportGenerator_FileComparison_XML {
public:
    CReportGenerator_FileComparison_HTML(const IReportSource& source, const CKonfaConfig& settings);

    std::u16string GetName() const override;
    std::u16string GetTypeKey() const override { return u"html"; }
    void AddOptionsPage(IReportOptionsPages& dialog) override { AddOptionsPageTo(dialog, reportpage::kHtml); }
    std::u16string GetPageTitle() const override;
    uint32_t GetFileFilterId() const override { return stringid::kReportHtmlFilter; }

    ~CReportGenerator_FileComparison_HTML() override;

protected:
    std::u16string GetReportTitle() const override;
    // Parses the document as it comes; after the last part, transforms it into the writer.
    void WriteDocumentPart(std::u16string& part, bool first, bool last) override;

private:
    struct PushParser;
    std::unique_ptr<PushParser> m_parser;
};

// The folder of the report style sheets of a user-interface language: resources/lang/<id>/.
std::u16string GetReportStylesheetPath(uint32_t languageId);

// The languages whose report style sheet is installed in the folder of language tables: its subfolders
// named by four digits that hold KfReportLocalized.xslt, ascending.
std::vector<uint32_t> FindReportLanguages(const std::filesystem::path& languageFolder);
// The style-sheet folder reports of the user-interface language (the UILanguage setting) use: the
// installed language equal to it, else one of its primary language, else 2057.
std::u16string GetReportStylesheetFolder(uint32_t uiLanguage, const std::filesystem::path& languageFolder);
std::u16string GetReportStylesheetFolder(uint32_t uiLanguage);
// The user-interface language reports follow; the program sets it from its settings (reports may be
// written on another thread). 0, until set, stands for the user's own language.
void SetReportLanguage(uint32_t uiLanguage);
uint32_t GetReportLanguage();

// Transforms a report document (UTF-16, with or without its byte-order mark) with the named style sheet
// of the user-interface language, and writes the result in the encoding and line-ending style. The
// style sheet's top-level variable "outputEncoding" is set to the encoding's charset name first. The
// document and the style sheet are read without network access or external entities, and the
// transformation may neither write files, create folders, read files nor use the network. Throws
// base::Win32Exception when the document or the style sheet cannot be read, the document has no
// element named rootName at its root, or the transformation fails.
void TransformReportXml(const std::u16string& document, const std::u16string& rootName,
                        const std::u16string& styleSheetName, ReportOutputWriter& writer,
                        const CharacterEncoding& encoding, int lineEndingStyle);

// The statistics page of a comparison: its statistics document (UTF-16, a kf:report of a statistics type)
// transformed by the report style sheet, nothing loaded from outside. A document whose root is not
// kf:report gives an empty page; a document or style sheet that cannot be read gives an error page that
// shows the error as text.
std::u16string RenderStatisticsHtml(const std::u16string& statisticsXml);

} // namespace ondrix::konfa
