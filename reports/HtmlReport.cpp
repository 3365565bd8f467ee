// The HTML report of a text comparison.
#include "reports/HtmlReport.h"

#include "foundation/CharacterEncoding.h"
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "reports/ReportWriting.h"
#include "settings/SettingDefaults.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

namespace ondrix::konfa {

namespace {

// Turns a report's XML into an HTML page with libxml2 and libxslt. The UTF-16 document is made
// UTF-8, parsed, checked for its root element and transformed by a style sheet from the folder of
// the report language; the serialised page then passes through HtmlOutput block by block into a
// ReportOutputWriter. The file comparison generator feeds its document in parts, while the other
// two entry points take it whole, and both ways meet in TransformParsedReport. A MessageCollector
// has to live on the working thread around parsing and transforming, because the libraries'
// messages reach the code through a thread-local pointer. The report language is shared by the
// whole process.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;

// The messages libxml2 and libxslt give while one transformation runs on this thread.
thread_local std::string* g_messages = nullptr;

// The libraries call this once for each piece of message text. A piece that arrives on a thread
// without a live collector is dropped.
void CollectMessage(void*, const char* format, ...) {
    if (!g_messages) {
        return;
    }
    // vsnprintf cuts a piece at 1023 characters plus the terminating null, so a long message
    // cannot overrun the buffer.
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    // The limit is tested before appending, so the text can end somewhat above it: at 4095
    // characters one more piece of up to 1023 still fits, giving 5118, and after that nothing is
    // added.
    if (g_messages->size() < 4096) {
        *g_messages += buffer;
    }
}

struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
// Freeing a parser context leaves its myDoc alone, so whoever owns the parser has to take the
// document out or free it separately.
struct ParserDeleter {
    void operator()(xmlParserCtxt* parser) const { xmlFreeParserCtxt(parser); }
};
// Freeing a style sheet also frees the document it was compiled from, so that document must not
// have a second owner once compiling has succeeded.
struct StyleSheetDeleter {
    void operator()(xsltStylesheet* sheet) const { xsltFreeStylesheet(sheet); }
};
struct TransformDeleter {
    void operator()(xsltTransformContext* context) const { xsltFreeTransformContext(context); }
};
// A transformation context only borrows its security preferences, so they need this owner of their
// own and have to outlive the context.
struct SecurityDeleter {
    void operator()(xsltSecurityPrefs* prefs) const { xsltFreeSecurityPrefs(prefs); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;

// The parse error of the parser as message 551 (reason, line, position, source), or the default text.
std::u16string ParseErrorText(xmlParserCtxt* parser, uint32_t defaultText) {
    // The parse options silence libxml2's own error reporting, so the reason is read from the
    // parser's last error. The parser must therefore still be alive when this is called.
    const xmlError* error = parser ? xmlCtxtGetLastError(parser) : nullptr;
    if (!error || !error->message) {
        return base::MessageFormatter(defaultText).Str();
    }
    std::string reason = error->message;
    // libxml2 ends its messages with a line feed, which would break the line in the middle of the
    // formatted text.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
        reason.pop_back();
    }
    // For a parser error, int2 holds the column. The source name is the one given when the parser
    // was created, such as "report.xml", or empty when there is none.
    return base::MessageFormatter(stringid::kReportParseError)
        .Arg(platform::Utf8ToUtf16(reason))
        .Arg(static_cast<int32_t>(error->line))
        .Arg(static_cast<int32_t>(error->int2))
        .Arg(platform::Utf8ToUtf16(error->file ? error->file : ""))
        .Str();
}

// Parses the UTF-8 document in blocks, so that no size limit of a single call applies.
Document ParseMemory(const std::string& bytes, uint32_t failureText) {
    // 16 MiB a call, which fits the int length that xmlParseChunk takes. A document of 40 MiB goes
    // in as blocks of 16, 16 and 8 MiB, and only the third one carries the terminating flag.
    constexpr size_t kBlock = 1 << 24;
    std::unique_ptr<xmlParserCtxt, ParserDeleter> parser(
        xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "report.xml"));
    if (!parser) {
        throw base::OutOfMemoryException();
    }
    xmlCtxtUseOptions(parser.get(), kParseOptions);
    size_t at = 0;
    bool failed = false;
    // The loop runs at least once, so empty input still makes one terminating call and ends as a
    // parse failure with the parser's reason or the default text.
    do {
        const size_t size = std::min(kBlock, bytes.size() - at);
        const bool last = at + size == bytes.size();
        failed = xmlParseChunk(parser.get(), bytes.data() + at, static_cast<int>(size), last ? 1 : 0) != 0;
        at += size;
    } while (!failed && at < bytes.size());
    // The tree is taken over before the checks, so that a partly built one is freed when the
    // exception is thrown. Clearing myDoc leaves it with a single owner.
    Document document(parser->myDoc);
    parser->myDoc = nullptr;
    if (failed || !parser->wellFormed || !document) {
        throw base::Win32Exception(static_cast<uint32_t>(E_FAIL), ParseErrorText(parser.get(), failureText));
    }
    return document;
}

// Throws for a file that cannot be opened as well as for one that is not well-formed, since both
// give a null document. The text is the parser's reason where it has one, else the given default.
Document ParseFile(const std::string& path, uint32_t failureText) {
    std::unique_ptr<xmlParserCtxt, ParserDeleter> parser(xmlNewParserCtxt());
    if (!parser) {
        throw base::OutOfMemoryException();
    }
    Document document(xmlCtxtReadFile(parser.get(), path.c_str(), nullptr, kParseOptions));
    if (!document) {
        throw base::Win32Exception(static_cast<uint32_t>(E_FAIL), ParseErrorText(parser.get(), failureText));
    }
    return document;
}

// Sets the text of the style sheet's top-level variable of that name, when it has one.
void SetTopLevelVariable(xmlDoc* sheet, const char* name, const std::string& value) {
    // Only direct children of the root element are looked at, so variables inside templates keep
    // their values. The XSLT namespace is compared by its URI, so the prefix the style sheet uses
    // for it does not matter.
    xmlNode* root = xmlDocGetRootElement(sheet);
    for (xmlNode* node = root ? root->children : nullptr; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE || !node->ns ||
            std::strcmp(reinterpret_cast<const char*>(node->ns->href),
                        "http://www.w3.org/1999/XSL/Transform") != 0 ||
            std::strcmp(reinterpret_cast<const char*>(node->name), "variable") != 0) {
            continue;
        }
        xmlChar* variable = xmlGetProp(node, BAD_CAST "name");
        const bool matches = variable && std::strcmp(reinterpret_cast<const char*>(variable), name) == 0;
        xmlFree(variable);
        if (matches) {
            // XSLT does not allow a variable to have both a select attribute and content, so
            // select has to go before the text is put in.
            xmlUnsetProp(node, BAD_CAST "select");
            xmlNodeSetContent(node, nullptr);
            // xmlNodeAddContent takes the value as plain text, whereas xmlNodeSetContent would
            // read entity references in it. That is why the latter is used just to empty the node.
            xmlNodeAddContent(node, BAD_CAST value.c_str());
        }
    }
}

// The transformation may not write, create folders, read files or use the network.
std::unique_ptr<xsltSecurityPrefs, SecurityDeleter> MakeSecurityPrefs() {
    std::unique_ptr<xsltSecurityPrefs, SecurityDeleter> prefs(xsltNewSecurityPrefs());
    if (!prefs) {
        throw base::OutOfMemoryException();
    }
    for (xsltSecurityOption option :
         {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
          XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK}) {
        xsltSetSecurityPrefs(prefs.get(), option, xsltSecurityForbid);
    }
    return prefs;
}

} // namespace

// Uses the language number as given, without looking for the folder or falling back to another
// language: 1033 gives "lang/1033/" below the resource directory.
std::u16string GetReportStylesheetPath(uint32_t languageId) {
    const std::filesystem::path folder = base::GetResourceDirectory() / "lang" / std::to_string(languageId);
    return platform::Utf8ToUtf16(folder.string() + "/");
}

// Returns, in ascending order, the languages whose folder name is exactly four decimal digits and
// holds the localized style sheet. The error_code overloads keep a missing or unreadable language
// folder from throwing; the list is then empty.
std::vector<uint32_t> FindReportLanguages(const std::filesystem::path& languageFolder) {
    std::vector<uint32_t> languages;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(languageFolder, error)) {
        const std::string name = entry.path().filename().string();
        bool languageName = name.size() == 4 && std::all_of(name.begin(), name.end(),
                                                            [](char c) { return c >= '0' && c <= '9'; });
        if (languageName && entry.is_directory(error) &&
            std::filesystem::is_regular_file(entry.path() / "KfReportLocalized.xslt", error))
            languages.push_back(static_cast<uint32_t>(std::stoul(name)));
    }
    std::sort(languages.begin(), languages.end());
    return languages;
}

std::u16string GetReportStylesheetFolder(uint32_t uiLanguage, const std::filesystem::path& languageFolder) {
    // Only the low 16 bits of the language count: 0x00010409 is looked up as 0x0409, which is 1033
    // and matches a folder of that name.
    uint32_t chosen = ChooseAvailableLanguage(uiLanguage & 0xFFFFu, FindReportLanguages(languageFolder));
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04u", chosen);
    // The trailing slash is part of the result, because the style sheet's file name is appended to
    // it directly.
    return platform::Utf8ToUtf16((languageFolder / digits).string() + "/");
}

namespace {
// Zero means that no language has been set, and GetReportLanguage then falls back to the user
// interface default. It is atomic so that one thread can set it while another is producing a
// report.
std::atomic<uint32_t> g_reportLanguage{0};
} // namespace

void SetReportLanguage(uint32_t uiLanguage) {
    g_reportLanguage.store(uiLanguage);
}

uint32_t GetReportLanguage() {
    // Loaded once into a local, so that the test and the returned value agree even if the language
    // is set in between.
    uint32_t language = g_reportLanguage.load();
    return language != 0 ? language : DefaultUserInterfaceLanguage();
}

std::u16string GetReportStylesheetFolder(uint32_t uiLanguage) {
    return GetReportStylesheetFolder(uiLanguage, base::GetResourceDirectory() / "lang");
}

namespace {

// Collects the messages of libxml2 and libxslt on this thread while it lives.
class MessageCollector {
public:
    MessageCollector() {
        // xmlInitParser sets up libxml2's global state and should have run before several threads
        // use the library, so the first collector of the process does it exactly once.
        static std::once_flag initialised;
        std::call_once(initialised, [] { xmlInitParser(); });
        g_messages = &messages;
        xmlSetGenericErrorFunc(nullptr, CollectMessage);
        xsltSetGenericErrorFunc(nullptr, CollectMessage);
    }
    // Clears the pointer instead of restoring an earlier one, so a thread can have only one live
    // collector at a time. Passing null handlers brings back the libraries' default ones.
    ~MessageCollector() {
        g_messages = nullptr;
        xmlSetGenericErrorFunc(nullptr, nullptr);
        xsltSetGenericErrorFunc(nullptr, nullptr);
    }
    // A copy's destructor would clear g_messages while the original is still collecting.
    MessageCollector(const MessageCollector&) = delete;
    MessageCollector& operator=(const MessageCollector&) = delete;

    std::string messages;
};

// The serialised page on its way to the writer, block by block: the page names the report's encoding in
// its head, and reaches the writer in that encoding and the report's line-ending style (with the
// encoding's byte-order mark), however large it is.
class HtmlOutput {
public:
    // Keeps references to the writer and the encoding, so both have to outlive the output.
    HtmlOutput(ReportOutputWriter& writer, const CharacterEncoding& encoding, int lineEndingStyle)
        : m_writer(writer), m_encoding(encoding), m_lineEndingStyle(lineEndingStyle) {}

    // libxml2 calls this from C code, through which no C++ exception may pass. The exception is
    // stored, -1 makes the serialiser stop with an error, and Rethrow raises it again once the
    // library has returned.
    static int Write(void* context, const char* bytes, int length) {
        auto* output = static_cast<HtmlOutput*>(context);
        try {
            output->m_pending.append(bytes, static_cast<size_t>(length));
            output->Pass(false);
            return length;
        } catch (...) {
            output->m_error = std::current_exception();
            return -1;
        }
    }
    static int Close(void*) { return 0; }

    // Passes on the rest; false when the page was empty.
    bool Finish() {
        // Must follow the closing of the libxml2 buffer, since closing flushes the last bytes
        // through Write.
        Pass(true);
        return m_written;
    }
    // The writer's failure, when there was one.
    void Rethrow() const {
        if (m_error) {
            std::rethrow_exception(m_error);
        }
    }

private:
    static constexpr size_t kBlockBytes = 1 << 16;

    // Bytes gather in m_pending until a block is worth passing on: for the first one until the
    // head is complete or 1 MiB has gathered, afterwards from 64 KiB. With last set, everything
    // left goes out without these limits or the cut.
    void Pass(bool last) {
        if (!m_written) {
            // The first block holds the whole head, where the encoding is named.
            if (!last && m_pending.find("</head>") == std::string::npos && m_pending.size() < (1u << 20)) {
                return;
            }
        } else if (!last && m_pending.size() < kBlockBytes) {
            return;
        }
        size_t cut = m_pending.size();
        if (!last) {
            // Never inside a UTF-8 sequence, nor between a CR and its LF.
            while (cut > 0 && (static_cast<unsigned char>(m_pending[cut - 1]) & 0xC0) == 0x80) {
                --cut;
            }
            // Drops the lead byte whose continuation bytes were just skipped. A tail of E2 82 is
            // held back until its third byte arrives; a complete E2 82 AC at the very end is held
            // back too and simply goes out with the next block.
            if (cut > 0 && static_cast<unsigned char>(m_pending[cut - 1]) >= 0xC0) {
                --cut;
            }
            // A CR at the cut stays behind, because its LF may open the next block and the two
            // would then be converted as two line ends.
            while (cut > 0 && m_pending[cut - 1] == '\r') {
                --cut;
            }
        }
        if (cut == 0 && !last) {
            return;
        }
        std::u16string text = platform::Utf8ToUtf16(std::string_view(m_pending).substr(0, cut));
        m_pending.erase(0, cut);
        const bool first = !m_written;
        if (first) {
            // An empty page leaves m_written false, which is how Finish reports that the style
            // sheet gave nothing.
            if (text.empty()) {
                return;
            }
            RewriteXmlEncodingDeclaration(text, m_encoding);
            // The HTML serialiser names the encoding it wrote in the page's content-type meta element;
            // the page reaches the file in the report's encoding, so that is the one to name.
            const size_t headEnd = text.find(u"</head>");
            const size_t charset = text.find(u"charset=UTF-8");
            if (charset != std::u16string::npos && headEnd != std::u16string::npos && charset < headEnd) {
                // Skips the 8 characters of "charset=" and replaces the 5 of "UTF-8". The test
                // before it limits this to the head, so the same words in the compared text stay
                // as they are.
                text.replace(charset + 8, 5, m_encoding.GetCharsetName());
            }
        }
        CopyWithLineEndings(text, m_lineEndingStyle, m_writer, m_encoding, first);
        m_written = true;
    }

    ReportOutputWriter& m_writer;
    const CharacterEncoding& m_encoding;
    const int m_lineEndingStyle;
    std::string m_pending;
    bool m_written = false;
    std::exception_ptr m_error;
};

// The transformation of a parsed report document into the writer.
void TransformParsedReport(xmlDoc* report, const std::u16string& rootName,
                           const std::u16string& styleSheetName, ReportOutputWriter& writer,
                           const CharacterEncoding& encoding, int lineEndingStyle,
                           const std::string& messages) {
    // The messages parameter refers to the live collector's string, so it also holds what the
    // libraries report during this call, not just what was there at the start.
    const std::string path =
        platform::Utf16ToUtf8(GetReportStylesheetFolder(GetReportLanguage()) + styleSheetName);
    Document sheetDocument = ParseFile(path, stringid::kReportStyleSheetUnreadable);
    // Has to come before the style sheet is compiled, because compiling reads the variables from
    // this tree.
    SetTopLevelVariable(sheetDocument.get(), "outputEncoding",
                        platform::Utf16ToUtf8(encoding.GetCharsetName()));
    std::unique_ptr<xsltStylesheet, StyleSheetDeleter> sheet(xsltParseStylesheetDoc(sheetDocument.get()));
    if (!sheet) {
        throw base::Win32Exception(static_cast<uint32_t>(E_FAIL),
                                   base::MessageFormatter(stringid::kReportStyleSheetUnreadable).Str() +
                                       (messages.empty() ? u"" : u" " + platform::Utf8ToUtf16(messages)));
    }
    // Released only after success: when compiling fails, the document still belongs to
    // sheetDocument and is freed there.
    sheetDocument.release(); // the style sheet owns it now

    // The root element, by its qualified name.
    const xmlNode* root = xmlDocGetRootElement(report);
    // Built from the prefix and the local name, so prefix "kf" and name "report" give "kf:report",
    // and an element without a prefix gives just its name. A document without a root gives an
    // empty string.
    std::string qualified;
    if (root) {
        qualified = root->ns && root->ns->prefix
                        ? std::string(reinterpret_cast<const char*>(root->ns->prefix)) + ":"
                        : "";
        qualified += reinterpret_cast<const char*>(root->name);
    }
    if (qualified != platform::Utf16ToUtf8(rootName)) {
        throw base::Win32Exception(static_cast<uint32_t>(E_FAIL),
                                   base::MessageFormatter(stringid::kReportDocumentUnreadable).Str());
    }

    // Declared before the context so that it is destroyed after it. The preferences have to be
    // attached before the style sheet is applied, since they take effect through the context.
    auto prefs = MakeSecurityPrefs();
    std::unique_ptr<xsltTransformContext, TransformDeleter> context(
        xsltNewTransformContext(sheet.get(), report));
    if (!context || xsltSetCtxtSecurityPrefs(prefs.get(), context.get()) != 0) {
        throw base::OutOfMemoryException();
    }
    const Document result(
        xsltApplyStylesheetUser(sheet.get(), report, nullptr, nullptr, nullptr, context.get()));
    // libxslt can hand back a result tree although the transformation met an error or was stopped
    // by the style sheet, so the context's state is checked as well as the pointer.
    if (!result || context->state != XSLT_STATE_OK) {
        // A failure is one whether or not the processor said why.
        throw base::Win32Exception(static_cast<uint32_t>(E_FAIL),
                                   messages.empty()
                                       ? std::u16string(u"The report style sheet could not be applied.")
                                       : platform::Utf8ToUtf16(messages));
    }
    HtmlOutput output(writer, encoding, lineEndingStyle);
    xmlOutputBuffer* buffer = xmlOutputBufferCreateIO(HtmlOutput::Write, HtmlOutput::Close, &output, nullptr);
    if (!buffer) {
        throw base::OutOfMemoryException();
    }
    const int saved = xsltSaveResultTo(buffer, result.get(), sheet.get());
    // The buffer is closed even when saving failed, which frees it and flushes what it still holds
    // into output.
    const int closed = xmlOutputBufferClose(buffer);
    // Comes before the general check, so that a writer's own failure, such as a full disk, reaches
    // the caller instead of the "no output" text.
    output.Rethrow();
    if (saved < 0 || closed < 0 || !output.Finish()) {
        throw base::Win32Exception(static_cast<uint32_t>(E_FAIL),
                                   std::u16string(u"The report style sheet gave no output."));
    }
}

// The UTF-8 form of a document part; the first part's declaration names UTF-8 then.
std::string PartToUtf8(std::u16string_view part, bool first) {
    // The byte-order mark is dropped and the declaration changed because the parser receives UTF-8
    // bytes, which a declaration naming UTF-16 would contradict.
    std::u16string text(first && !part.empty() && part[0] == 0xFEFF ? part.substr(1) : part);
    if (first) {
        const size_t lineFeed = text.find(u'\n');
        const size_t declared = text.find(u"encoding=\"UTF-16\"");
        // Only a match on the first line counts, so the same words in later content stay
        // untouched. In a part without a line feed, lineFeed is npos, the largest value, and the
        // match still counts.
        if (declared != std::u16string::npos && declared < lineFeed) {
            text.replace(declared, std::char_traits<char16_t>::length(u"encoding=\"UTF-16\""),
                         u"encoding=\"UTF-8\"");
        }
    }
    return platform::Utf16ToUtf8(text);
}

} // namespace

void TransformReportXml(const std::u16string& document, const std::u16string& rootName,
                        const std::u16string& styleSheetName, ReportOutputWriter& writer,
                        const CharacterEncoding& encoding, int lineEndingStyle) {
    // Created before the parse and destroyed after the report, so that messages from both steps
    // are collected and the string passed on stays valid.
    MessageCollector collector;
    const Document report = ParseMemory(PartToUtf8(document, true), stringid::kReportDocumentUnreadable);
    TransformParsedReport(report.get(), rootName, styleSheetName, writer, encoding, lineEndingStyle,
                          collector.messages);
}

namespace {

// The transformation's output, kept in memory.
class MemoryOutput : public ReportOutputWriter {
public:
    void Write(const void* bytes, size_t count) override {
        data.append(static_cast<const char*>(bytes), count);
    }
    void Close() override {}
    void Discard() override { data.clear(); }
    // No byte-order mark is stored, so data holds just the page's bytes and can be decoded
    // directly.
    void WriteByteOrderMark(const CharacterEncoding&) override {}
    std::u16string GetPath() const override { return {}; }
    void SetPath(const std::u16string&) override {}
    std::u16string GetContentType() const override { return u"text/html"; }
    std::u16string GetCharset() const override { return u"utf-8"; }
    void SetContentType(const std::u16string&) override {}
    void SetCharset(const std::u16string&) override {}
    std::shared_ptr<ReportOutputWriter> CreatePartWriter(const std::u16string&, const std::u16string&,
                                                         const std::u16string&) override {
        // Each part gets a separate buffer; what is written to it does not show up in this
        // object's data.
        return std::make_shared<MemoryOutput>();
    }

    std::string data;
};

// The UTF-8 form of a whole document, its declaration (whatever encoding it names: the views write
// "ucs-2") naming UTF-8.
std::string DocumentToUtf8(std::u16string_view document) {
    std::u16string text(!document.empty() && document[0] == 0xFEFF ? document.substr(1) : document);
    if (text.rfind(u"<?xml", 0) == 0) {
        const size_t end = text.find(u"?>");
        const size_t declared = text.find(u"encoding=", 0);
        if (end != std::u16string::npos && declared != std::u16string::npos && declared < end) {
            // "encoding=" is 9 characters long, so the quote stands at declared + 9. For
            // encoding="ucs-2" the closing quote is at declared + 15, and 16 characters are
            // replaced. A declaration that names no encoding is left alone, as XML then assumes
            // UTF-8.
            const char16_t quote = declared + 9 < text.size() ? text[declared + 9] : u'"';
            const size_t close = text.find(quote, declared + 10);
            if ((quote == u'"' || quote == u'\'') && close != std::u16string::npos && close < end)
                text.replace(declared, close + 1 - declared, u"encoding=\"UTF-8\"");
        }
    }
    return platform::Utf16ToUtf8(text);
}

} // namespace

// Returns an empty string for a document whose root is not kf:report. A Win32Exception from
// parsing or transforming becomes an HTML page showing its message; an exception of another type
// goes on to the caller.
std::u16string RenderStatisticsHtml(const std::u16string& statisticsXml) {
    try {
        MessageCollector collector;
        const Document report =
            ParseMemory(DocumentToUtf8(statisticsXml), stringid::kReportDocumentUnreadable);
        const xmlNode* root = xmlDocGetRootElement(report.get());
        // A document of another kind has nothing to show.
        if (root == nullptr || root->ns == nullptr || root->ns->prefix == nullptr ||
            std::strcmp(reinterpret_cast<const char*>(root->ns->prefix), "kf") != 0 ||
            std::strcmp(reinterpret_cast<const char*>(root->name), "report") != 0)
            return {};
        MemoryOutput output;
        TransformParsedReport(report.get(), u"kf:report", u"KfReportLocalized.xslt", output,
                              *GetEncoding(65001, false), 2, collector.messages);
        return platform::Utf8ToUtf16(output.data);
    } catch (const base::Win32Exception& error) {
        // The message is text, whatever it quotes of the document.
        std::u16string page =
            u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Transformation error</title>"
            u"</head><body><p>An error occurred while transforming the report from XML to HTML:</p>"
            u"<p style=\"white-space: pre-wrap\">";
        // Escaped one character at a time, so an ampersand added by a replacement is not escaped
        // again. Line breaks in the message show because the paragraph keeps white space.
        for (char16_t c : error.GetFullMessage(stringid::kErrorFull)) {
            switch (c) {
            case u'<':
                page += u"&lt;";
                break;
            case u'>':
                page += u"&gt;";
                break;
            case u'&':
                page += u"&amp;";
                break;
            case u'"':
                page += u"&quot;";
                break;
            default:
                page += c;
            }
        }
        return page + u"</p></body></html>";
    }
}

// The state between the calls of WriteDocumentPart. Because the collector works through a
// thread-local pointer, all parts of one document have to be written on the same thread, with no
// other collector made there meanwhile.
struct CReportGenerator_FileComparison_HTML::PushParser {
    ~PushParser() {
        if (parser) {
            // The parser does not free its document, so the tree goes first, whether the parse was
            // finished or broken off. The parser is null when creating it failed.
            xmlFreeDoc(parser->myDoc);
            parser->myDoc = nullptr;
            xmlFreeParserCtxt(parser);
        }
    }
    MessageCollector collector;
    xmlParserCtxt* parser = nullptr;
};

// Defined here because m_parser's deleter needs the complete PushParser, which is defined just
// above.
CReportGenerator_FileComparison_HTML::~CReportGenerator_FileComparison_HTML() = default;

// Takes the document in order: the first part creates the parser, each part is parsed as it comes,
// and the last one runs the transformation into the writer. Nothing reaches the writer before the
// last part. A document in a single part comes with first and last both true.
void CReportGenerator_FileComparison_HTML::WriteDocumentPart(std::u16string& part, bool first, bool last) {
    if (first) {
        m_parser = std::make_unique<PushParser>();
        m_parser->parser = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "report.xml");
        if (!m_parser->parser) {
            m_parser.reset();
            throw base::OutOfMemoryException();
        }
        xmlCtxtUseOptions(m_parser->parser, kParseOptions);
    }
    const std::string bytes = PartToUtf8(part, first);
    xmlParserCtxt* parser = m_parser->parser;
    const int failed = xmlParseChunk(parser, bytes.data(), static_cast<int>(bytes.size()), last ? 1 : 0);
    if (failed != 0 || (last && (!parser->wellFormed || !parser->myDoc))) {
        // The text is built before the reset because it is read from the parser that the reset
        // destroys.
        const std::u16string text = ParseErrorText(parser, stringid::kReportDocumentUnreadable);
        m_parser.reset();
        throw base::Win32Exception(static_cast<uint32_t>(E_FAIL), text);
    }
    if (!last) {
        return;
    }
    // Moved into a local so that parser, tree and collector are freed when the function ends, also
    // when the transformation throws, and m_parser is empty for the next report.
    std::unique_ptr<PushParser> done = std::move(m_parser);
    TransformParsedReport(parser->myDoc, u"kf:report", u"KfReportLocalized.xslt", *writer, *encoding,
                          lineEndingStyle, done->collector.messages);
}

CReportGenerator_FileComparison_HTML::CReportGenerator_FileComparison_HTML(const IReportSource& reportSource,
                                                                           const CKonfaConfig& configuration)
    : CReportGenerator_FileComparison_XML(reportSource, configuration) {
    // Set in the body because it needs the encoding, which the base constructor has set up by
    // then. It replaces whatever writer the XML type chose.
    writer =
        std::make_shared<ReportFileWriter_RAW>(base::MessageFormatter(stringid::kReportHtmlFileName).Str(),
                                               u"text/html", encoding->GetCharsetName());
}

std::u16string CReportGenerator_FileComparison_HTML::GetName() const {
    return base::MessageFormatter(stringid::kReportHtmlName).Str();
}

std::u16string CReportGenerator_FileComparison_HTML::GetPageTitle() const {
    return base::MessageFormatter(stringid::kReportHtmlPage).Str();
}

std::u16string CReportGenerator_FileComparison_HTML::GetReportTitle() const {
    return base::MessageFormatter(stringid::kReportHtmlTitle).Str();
}

} // namespace ondrix::konfa
