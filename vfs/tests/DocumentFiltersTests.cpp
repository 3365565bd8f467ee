// The document filter programs of the default file types, run through the registry on small real
// documents made here (a PDF written by hand, Office Open XML and OpenDocument zips by Python's zipfile,
// HTML and RTF as text), and run directly for the rest of their argument protocol: saving is refused,
// a damaged document fails with the converter's own words, a missing converter names its package.

#include "foundation/FileType.h"
#include "vfs/FilterPrograms.h"
#include "vfs/tests/ArchiveTestSupport.h"
#include "vfs/tests/DocumentSamples.h"

#include <unistd.h>

using namespace konfa::testing;
using ondrix::konfa::FileType;
namespace fs = std::filesystem;

namespace {

// Drives the filter programs along two paths and compares the text, exit status and error words
// that come back. Along the first, the fixture installs a file type table whose commands point
// into this folder, so that opening a document through the registry runs its filter. Along the
// second, RunFilter starts a program directly with chosen arguments and search path and collects
// its standard error. Both paths share the sample documents and the expected lines in kDocuments,
// so they must agree on the text. The installed table lives outside the fixture and has to be
// taken away again in TearDown.
const fs::path kFilterFolder = KONFA_FILTER_FOLDER;

// Exit status and standard error of a filter program run directly in `folder`; `path` replaces PATH
// when given.
struct Outcome {
    // Stays -1 when the program couldn't be started, and is also -1 when it ended by a signal
    // instead of exiting.
    int status = -1;
    std::string error;
};

// Builds the argument and environment arrays, starts the program with its standard output
// discarded, waits for it and then reads what it wrote to standard error. Any document text is
// looked for by the caller in the output file named among the arguments.
Outcome RunFilter(const fs::path& folder, const std::string& program,
                  const std::vector<std::string>& arguments, const char* path = nullptr) {
    std::string programPath = (kFilterFolder / program).string();
    std::vector<char*> argv{programPath.data()};
    // The arrays for posix_spawn take writable char pointers, so the arguments are copied. The
    // copies must stay alive and the vector must not grow once pointers into it are taken.
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        // With a replacement given, the inherited PATH is left out so that the new one is the only
        // one. Searching backwards from position 0 matches just the start of the entry, so a
        // variable that merely contains "PATH=" is kept.
        if (path == nullptr || std::string(*variable).rfind("PATH=", 0) != 0) {
            variables.emplace_back(*variable);
        }
    }
    if (path != nullptr) {
        variables.push_back(std::string("PATH=") + path);
    }
    // Filled only after the last push into variables, since a growing vector moves its strings and
    // could leave these pointers dangling.
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    fs::path errorPath = folder / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added. The program starts in this folder, so relative
    // arguments such as "out" or "unnamed" name files there.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn takes the path as it is and doesn't search PATH, so a replaced PATH affects only
    // what the filter itself looks up.
    int rc = posix_spawn(&pid, programPath.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Outcome outcome;
    if (rc != 0) {
        return outcome;
    }
    int status = 0;
    // Waits again when a signal interrupts the call.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after the program has ended, when its error text is complete.
    outcome.error = TempDir::Read(errorPath);
    fs::remove(errorPath);
    return outcome;
}

// Writes report.docx, sheet.xlsx and letter.odt into the working folder with the least XML each needs.
constexpr const char* kZipMaker = R"PY(
import zipfile
def make(name, parts, first=None):
    with zipfile.ZipFile(name, 'w', zipfile.ZIP_DEFLATED) as archive:
        if first:
            archive.writestr(zipfile.ZipInfo(first[0]), first[1])
        for part, text in parts.items():
            archive.writestr(part, text)
xml = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
rels = 'http://schemas.openxmlformats.org/package/2006/relationships'
office = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
def types(overrides):
    return (xml + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>' +
            ''.join('<Override PartName="%s" ContentType="%s"/>' % o for o in overrides) + '</Types>')
def relations(pairs):
    return (xml + '<Relationships xmlns="%s">' % rels +
            ''.join('<Relationship Id="rId%d" Type="%s/%s" Target="%s"/>' % (i + 1, office, kind, target)
                    for i, (kind, target) in enumerate(pairs)) + '</Relationships>')
make('report.docx', {
    '[Content_Types].xml': types([('/word/document.xml',
        'application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml')]),
    '_rels/.rels': relations([('officeDocument', 'word/document.xml')]),
    'word/document.xml': xml + '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
        '<w:body><w:p w:rsidR="00A1"><w:r><w:t>First paragraph</w:t></w:r></w:p>'
        '<w:p w:rsidR="00A2"><w:r><w:t xml:space="preserve">Zweite Zeile: Grüße</w:t></w:r></w:p></w:body></w:document>',
})
make('sheet.xlsx', {
    '[Content_Types].xml': types([
        ('/xl/workbook.xml', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml'),
        ('/xl/worksheets/sheet1.xml', 'application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml')]),
    '_rels/.rels': relations([('officeDocument', 'xl/workbook.xml')]),
    'xl/workbook.xml': xml + '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="%s"><sheets><sheet name="Prices" sheetId="1" r:id="rId1"/></sheets></workbook>' % office,
    'xl/_rels/workbook.xml.rels': relations([('worksheet', 'worksheets/sheet1.xml')]),
    'xl/worksheets/sheet1.xml': xml + '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
        '<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>name</t></is></c>'
        '<c r="B1" t="inlineStr"><is><t>größe</t></is></c></row>'
        '<row r="2"><c r="A2" t="inlineStr"><is><t>apple</t></is></c><c r="B2"><v>42</v></c></row>'
        '</sheetData></worksheet>',
})
make('letter.odt', {
    'META-INF/manifest.xml': xml + '<manifest:manifest '
        'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
        '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>'
        '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>',
    'content.xml': xml + '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"><office:body>'
        '<office:text><text:p>Dear reader,</text:p><text:p>Grüße aus Wien</text:p></office:text>'
        '</office:body></office:document-content>',
}, first=('mimetype', 'application/vnd.oasis.opendocument.text'))
)PY";

// A document and the text its filter must give, line by line in this order.
struct DocumentCase {
    // A file in the test's folder; its extension decides which filter the registry runs.
    const char* name;
    // An entry without a final line break, like the second one of report.docx, leaves open how the
    // text goes on after it.
    std::vector<std::string> lines;
};

const std::vector<DocumentCase> kDocuments = {
    {"report.docx", {"First paragraph\n", "Zweite Zeile: Grüße"}},
    {"sheet.xlsx", {"name,größe\n", "apple,42\n"}},
    {"letter.odt", {"Dear reader,\n", "Grüße aus Wien\n"}},
    {"paper.pdf", {"Hello from a PDF\n", "Second line\n"}},
    {"page.html", {"Hello bold Grüße & more\n", "Привет\n"}},
    {"memo.rtf", {"Hello RTF\n", "Grüße, € and Ж\n"}},
};

// Every line of the case appears in the text, in order.
void ExpectLines(const std::string& text, const DocumentCase& document) {
    // Each search starts behind the previous match, which is what enforces the order. With
    // "name,größe\n" found at 0, the search for "apple,42\n" starts at byte 13, as ö and ß take
    // two bytes each in UTF-8. Text between the lines is accepted, and a missing line leaves the
    // start where it was, so the later ones are still checked.
    size_t at = 0;
    for (const std::string& line : document.lines) {
        size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << document.name << ": \"" << line << "\" missing in\n" << text;
        if (found != std::string::npos) {
            at = found + line.size();
        }
    }
}

// Adds the sample documents and the filter table to the archive fixture, whose registry and Read()
// the tests use.
class DocumentFiltersTest : public ArchiveRegistryTest {
protected:
    void SetUp() override {
        ArchiveRegistryTest::SetUp();
        // The program's own table, every type enabled, each filter taken from the built folder.
        std::vector<FileType> table = ondrix::konfa::GetDefaultFileTypes();
        for (FileType& type : table) {
            type.enabled = 1;
            // Types without a filter keep their empty command; joining it with the folder would
            // turn it into the folder's own path.
            if (!type.filterCommand.empty()) {
                type.filterCommand = U16(kFilterFolder / ondrix::platform::Utf16ToUtf8(type.filterCommand));
            }
        }
        std::u16string text = ondrix::konfa::FormatFileTypes(table);
        // The lambda owns a copy of the text because it is called after SetUp has returned, when
        // the local variable no longer exists.
        ondrix::konfa::SetFileTypesTextSource([text] { return text; });

        dir.Write("make.py", kZipMaker);
        // The script writes to relative names, so it has to run in the test's folder. A fatal
        // failure in SetUp makes gtest skip the test body, so no test runs without its documents.
        ASSERT_EQ(RunTool(dir.Path(), {"/usr/bin/python3", (dir / "make.py").string()}), 0);
        dir.Write("paper.pdf", MinimalPdf());
        dir.Write("page.html",
                  "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Page</title></head>"
                  "<body><p>Hello <b>bold</b> Gr&uuml;&szlig;e &amp; more</p><p>Привет</p></body></html>");
        // Western text in the code page, the rest as Unicode escapes, the way word processors write it.
        dir.Write("memo.rtf",
                  "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Helvetica;}}\\f0 Hello RTF\\par "
                  "Gr\\'fc\\'dfe, \\u8364? and \\u1046?\\par}");
    }
    void TearDown() override {
        // The source is set through a free function and would outlive the fixture, so later tests
        // would go on using this table.
        ondrix::konfa::SetFileTypesTextSource(nullptr);
        ArchiveRegistryTest::TearDown();
    }

    std::u16string Path(const std::string& name) { return U16(dir / name); }

    TempDir dir;
};

} // namespace

TEST_F(DocumentFiltersTest, EveryFilterTheDefaultTableNamesIsAProgramInTheBuiltFolder) {
    // Takes the default table afresh. SetUp changed only its own copy, so the commands here are
    // still bare program names.
    for (const FileType& type : ondrix::konfa::GetDefaultFileTypes()) {
        if (!type.filterCommand.empty()) {
            fs::path program = kFilterFolder / ondrix::platform::Utf16ToUtf8(type.filterCommand);
            EXPECT_EQ(::access(program.c_str(), X_OK), 0) << program;
        }
    }
}

TEST_F(DocumentFiltersTest, ReadingADocumentGivesItsText) {
    for (const DocumentCase& document : kDocuments) {
        // Read throws when the stream reports a failure, so a failing filter ends the test here
        // rather than giving an empty text.
        ExpectLines(Read(Path(document.name)), document);
    }
}

TEST_F(DocumentFiltersTest, ThePathsAreNeverTakenForOptionsAndTheContentDecidesWithoutAnExtension) {
    for (const DocumentCase& document : kDocuments) {
        std::string name = document.name;
        std::string extension = name.substr(name.rfind('.'));
        // Looks in the unchanged default table, where a disabled type yields no filter.
        std::string program = ondrix::platform::Utf16ToUtf8(ondrix::konfa::FindConversionFilter(
            ondrix::konfa::GetDefaultFileTypes(), ondrix::platform::Utf8ToUtf16(name)));
        if (program.empty()) { // HTML and RTF are off by default.
            program = extension == ".html" ? "html2TextFilter.cmd" : "rtf2TextFilter.cmd";
        }
        fs::copy_file(dir / name, dir / ("-f" + extension));
        // Input and output both look like options: for the Word sample the arguments are "-f",
        // "-f.docx", "-o" and "-". Only the first is the direction, and the text must end up in a
        // file really named "-o".
        Outcome outcome = RunFilter(dir.Path(), program, {"-f", "-f" + extension, "-o", "-"});
        EXPECT_EQ(outcome.status, 0) << name << ": " << outcome.error;
        ExpectLines(TempDir::Read(dir / "-o"), document);
        // Removed so that the next document can't be judged by this one's output.
        fs::remove(dir / "-o");
    }
    // Office Open XML without a known extension: the zip's part names say which converter reads it.
    for (int i = 0; i < 2; ++i) {
        // Relies on the Word and Excel samples being the first two entries of kDocuments. The
        // second round replaces the file of the first, which needs the overwrite option.
        fs::copy_file(dir / kDocuments[i].name, dir / "unnamed", fs::copy_options::overwrite_existing);
        Outcome outcome = RunFilter(dir.Path(), "ooxml2TextFilter.cmd", {"-f", "unnamed", "out", "-"});
        EXPECT_EQ(outcome.status, 0) << outcome.error;
        ExpectLines(TempDir::Read(dir / "out"), kDocuments[i]);
    }
    // docx2txt passes its input to a shell: text there must stay a name.
    fs::copy_file(dir / "report.docx", dir / "a\"$(touch marker)`touch marker`\".docx");
    // RunFilter uses no shell, so the quote, the "$(...)" and the backticks reach the filter
    // unchanged. If a shell further on expanded them, touch would create "marker" in this folder,
    // which is checked below.
    Outcome shellText = RunFilter(dir.Path(), "ooxml2TextFilter.cmd",
                                  {"-f", "a\"$(touch marker)`touch marker`\".docx", "out", "-"});
    EXPECT_EQ(shellText.status, 0) << shellText.error;
    // "out" held the workbook's text before this run, so finding the Word lines shows that it was
    // written anew.
    ExpectLines(TempDir::Read(dir / "out"), kDocuments[0]);
    EXPECT_FALSE(fs::exists(dir / "marker"));

    dir.Write("plain", "neither");
    Outcome outcome = RunFilter(dir.Path(), "ooxml2TextFilter.cmd", {"-f", "plain", "out", "-"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.error, "This file is neither a Word document (.docx) nor an Excel workbook (.xlsx).\n");
}

TEST_F(DocumentFiltersTest, ADamagedDocumentFailsWithTheConvertersWords) {
    const std::string ole = "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1";
    // detail must follow the exit code at the very start of the message, while converterWords may
    // stand anywhere in it. The "plain.xls" row has no binary signature at all, so the extension
    // alone sends it to the Excel filter.
    struct Case {
        const char* name;
        std::string bytes;
        const char* detail;
        const char* converterWords;
    } cases[] = {
        {"broken.doc", ole + "not a compound file", "catdoc couldn't read this Word document:\n", "OLE"},
        {"broken.xls", ole + "not a compound file", "xls2csv couldn't read this Excel workbook:\n",
         "not OLE file"},
        {"plain.xls", "just text", "xls2csv couldn't read this Excel workbook:\n", "not OLE file"},
        {"broken.ppt", ole + "not a compound file", "catppt couldn't read this PowerPoint presentation:\n",
         "not OLE file"},
        {"broken.pdf", "%PDF-1.4\nno objects", "pdftotext couldn't read this PDF document:\n", "xref"},
        {"broken.docx", "PK not a zip", "docx2txt couldn't read this Word document:\n",
         "does not seem to be a docx file"},
        {"broken.xlsx", "PK not a zip", "xlsx2csv couldn't read this Excel workbook:\n", "Invalid xlsx file"},
        {"broken.odt", "PK not a zip", "odt2txt couldn't read this OpenDocument file:\n", "OpenDocument"},
    };
    for (const Case& c : cases) {
        dir.Write(c.name, c.bytes);
        // The registry passes the filter's standard error on as the detail of the exception, with
        // the exit code put in front.
        std::string detail = ondrix::platform::Utf16ToUtf8(Thrown([&] { Read(Path(c.name)); }).GetDetail());
        EXPECT_EQ(detail.rfind(std::string("(Script exit code: 1) ") + c.detail, 0), 0u)
            << c.name << ": " << detail;
        EXPECT_NE(detail.find(c.converterWords), std::string::npos) << c.name << ": " << detail;
        // Python prints this word when a script dies of an uncaught exception; such a dump must
        // not reach the user's message.
        EXPECT_EQ(detail.find("Traceback"), std::string::npos) << c.name << ": " << detail;
    }
}

TEST_F(DocumentFiltersTest, SavingIsRefusedAndKeepsTheDocument) {
    // Through the registry: the close fails and the old document stays.
    auto stream = registry->OpenFileStream(Path("paper.pdf"), 0x40000000u, 2);
    uint32_t written = 0;
    ASSERT_EQ(stream->Write("edited", 6, &written), S_OK);
    // The write above is accepted and the refusal comes only at Close, so a caller that ignored
    // this result would take the document for saved.
    EXPECT_EQ(stream.As<IFileStream>()->Close(), E_FAIL);
    // MinimalPdf gives the same bytes that SetUp wrote, so this compares the whole document.
    EXPECT_EQ(TempDir::Read(dir / "paper.pdf"), MinimalPdf());

    struct Case {
        const char* program;
        const char* refusal;
    } cases[] = {
        {"doc2TextFilter.cmd", "Word documents"},
        {"xls2TextFilter.cmd", "Excel workbooks"},
        {"ppt2TextFilter.cmd", "PowerPoint presentations"},
        {"odf2TextFilter.cmd", "OpenDocument files"},
        {"ooxml2TextFilter.cmd", "Office Open XML documents"},
        {"pdf2TextFilter.cmd", "PDF documents"},
        {"html2TextFilter.cmd", "HTML pages"},
        {"rtf2TextFilter.cmd", "RTF documents"},
    };
    // The input really exists, so the failures below come from the refused direction and not from
    // a missing file.
    dir.Write("edited.txt", "edited text");
    for (const Case& c : cases) {
        Outcome outcome = RunFilter(dir.Path(), c.program, {"-r", "edited.txt", "back", "-"});
        EXPECT_EQ(outcome.status, 1) << c.program;
        EXPECT_EQ(outcome.error, std::string(c.refusal) + " can't be written back from their text.\n");
        // A refusal must not leave even an empty output file behind.
        EXPECT_FALSE(fs::exists(dir / "back")) << c.program;

        // A wrong argument count or direction is a usage error.
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"-f", "edited.txt", "back"}, {"-x", "edited.txt", "back", "-"}, {}}) {
            // Three arguments, an unknown direction and no arguments at all each end with status
            // 2, which keeps wrong usage apart from the status 1 of a refused or failed
            // conversion.
            outcome = RunFilter(dir.Path(), c.program, arguments);
            EXPECT_EQ(outcome.status, 2) << c.program;
            // The message gives the bare program name although the program was started by its full
            // path.
            EXPECT_EQ(outcome.error,
                      std::string("usage: ") + c.program + " -f|-r INPUT OUTPUT PARAMETERFILE\n");
        }
    }
}

TEST_F(DocumentFiltersTest, AMissingConverterNamesItsPackage) {
    // Most rows get a PDF or a document of their own kind, as a missing converter is reported
    // whatever the input holds. The Office Open XML filter needs a real document and a real
    // workbook, because the input decides which of its two converters is looked for.
    struct Case {
        const char* program;
        const char* input;
        const char* message;
    } cases[] = {
        {"doc2TextFilter.cmd", "paper.pdf", "catdoc was not found: install the Debian package catdoc.\n"},
        {"xls2TextFilter.cmd", "paper.pdf", "xls2csv was not found: install the Debian package catdoc.\n"},
        {"ppt2TextFilter.cmd", "paper.pdf", "catppt was not found: install the Debian package catdoc.\n"},
        {"odf2TextFilter.cmd", "letter.odt", "odt2txt was not found: install the Debian package odt2txt.\n"},
        {"ooxml2TextFilter.cmd", "report.docx",
         "docx2txt was not found: install the Debian package docx2txt.\n"},
        {"ooxml2TextFilter.cmd", "sheet.xlsx",
         "xlsx2csv was not found: install the Debian package xlsx2csv.\n"},
        {"pdf2TextFilter.cmd", "paper.pdf",
         "pdftotext was not found: install the Debian package poppler-utils.\n"},
        {"html2TextFilter.cmd", "page.html",
         "html2text was not found: install the Debian package html2text.\n"},
        {"rtf2TextFilter.cmd", "memo.rtf", "unrtf was not found: install the Debian package unrtf.\n"},
    };
    // With an empty folder as the whole search path no command can be found by name, so the filter
    // has to notice the missing converter and print its message without help from other tools on
    // PATH.
    fs::path empty = dir / "empty bin";
    fs::create_directory(empty);
    for (const Case& c : cases) {
        Outcome outcome = RunFilter(dir.Path(), c.program, {"-f", c.input, "out", "-"}, empty.c_str());
        EXPECT_EQ(outcome.status, 1) << c.program;
        // Compared as a whole, so an extra line, such as a shell's own "not found" message, would
        // fail the test.
        EXPECT_EQ(outcome.error, c.message);
    }
}
