// How the comparison views hand their report generators to the report options dialog.
#include "reports/ReportOptions.h"

#include "foundation/CharacterEncoding.h"
#include "foundation/TextHelpers.h"
#include "reports/ReportWriters.h"

namespace ondrix::konfa {

// Finds the generator a type key names, points it at the requested output and runs it, on the
// caller's thread or through an installed runner. The writer, line ending and encoding set for one
// report stay on the shared generator afterwards. The size test for the extension comes before
// substr because the subtraction would wrap for a shorter path, so "a.h" simply becomes a plain
// file.
std::shared_ptr<ReportOutputWriter> MakeReportWriter(const std::u16string& path,
                                                     const std::u16string& contentType,
                                                     const std::u16string& charset) {
    if (path.size() >= 4 && base::EqualsNoCase(path.substr(path.size() - 4), u".mht"))
        return std::make_shared<ReportFileWriter_MHT>(path, contentType, charset);
    return std::make_shared<ReportFileWriter_RAW>(path, contentType, charset);
}

void CReportWriterWithoutOptions::AddGenerators(const ReportGeneratorList& generators) {
    // Appends, so generators added by an earlier call stay and are searched first.
    m_generators.insert(m_generators.end(), generators.begin(), generators.end());
}

// The first match in list order wins and null entries are skipped. The list keeps ownership of the
// result.
CReportGenerator* CReportWriterWithoutOptions::FindGenerator(const std::u16string& typeKey) const {
    for (const auto& generator : m_generators)
        if (generator && generator->GetTypeKey().size() == typeKey.size() &&
            base::EqualsNoCase(generator->GetTypeKey(), typeKey))
            return generator.get();
    return nullptr;
}

bool CReportWriterWithoutOptions::WriteReport(const std::u16string& typeKey, int lineEndingStyle,
                                              std::shared_ptr<CharacterEncoding> encoding,
                                              const std::u16string& path) {
    m_errorText.clear();
    std::shared_ptr<CReportGenerator> generator;
    // FindGenerator gives a bare pointer; this finds the shared one again, which the runner takes.
    // An unknown key leaves generator null.
    for (const auto& candidate : m_generators)
        if (candidate.get() == FindGenerator(typeKey))
            generator = candidate;
    if (generator == nullptr)
        return false;
    // Content type and charset are taken from the old writer before SetWriter replaces it, so a
    // later report inherits them from this one.
    std::shared_ptr<ReportOutputWriter> current = generator->GetWriter();
    std::u16string contentType = current ? current->GetContentType() : std::u16string(u"text/plain");
    std::u16string charset = current ? current->GetCharset() : std::u16string();
    // The output names the charset it is written in, also when the caller chose another encoding.
    if (encoding)
        charset = encoding->GetCharsetName();
    generator->SetWriter(MakeReportWriter(path, contentType, charset));
    generator->SetLineEndingStyle(lineEndingStyle);
    if (encoding)
        generator->SetOutputEncoding(std::move(encoding));
    if (m_runner) {
        std::u16string errorText;
        const bool written = m_runner(generator, errorText);
        if (!written)
            m_errorText = errorText;
        return written;
    }
    CSilentReportProgress progress;
    bool written = generator->Generate(progress);
    // When Generate returns false without having reported an error, failed is still false and the
    // text stays empty.
    if (!written)
        m_errorText = progress.failed ? progress.errorText : std::u16string();
    return written;
}

} // namespace ondrix::konfa
