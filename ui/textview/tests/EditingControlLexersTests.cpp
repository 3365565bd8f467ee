// The editing control's lexers on real source files, coloured in one pass and in idle-time slices.
#include "ui/textview/EditingControlLexers.h"

#include "ui/textview/IdleSliceRunner.h"
#include "ui/textview/syntax/GenericLexer.h"
#include "ui/textview/syntax/SyntaxColouring.h"
#include "ui/textview/syntax/tests/SyntaxTestSupport.h"

#include "foundation/StringTable.h"
#include "foundation/TextHelpers.h"

#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/stc/stc.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

// The editing control's lexers on real source files, coloured in one pass and in idle-time slices: the
// slices must add up to exactly what the one pass gives, whatever their size and wherever the shown
// lines are.

namespace {

using namespace syntax_test;

// Binary mode keeps CR LF pairs as they are on every platform. The check on the stream is an
// EXPECT, because an ASSERT can't be used in a function that returns a value. A file that can't be
// opened is therefore reported as a failure, and the caller goes on with an empty text.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Without KONFA_SOURCE_DIR the path is taken from the working directory, so "scripts/test" becomes
// "./scripts/test". The tests then find their files only when started from the top of the source
// tree.
std::string SourcePath(const std::string& relative) {
    const char* root = std::getenv("KONFA_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + relative;
}

std::string Sample(const std::string& name) {
    return ReadFile(SourcePath("ui/textview/tests/data/" + name));
}

// The catalogue and the styles are built once and shared by the tests of the suite through static
// pointers, so a test has to leave both as it found them. The coloured text itself lives in an
// engine that each test makes for itself.
class EditingControlLexers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_catalogue = new LexerCatalogue();
        s_catalogue->Register(GenericLexer::Record());
        RegisterEditingControlLexers(*s_catalogue);
        // The unique pointer gives up ownership here; from now on TearDownTestSuite has to delete
        // the styles.
        s_styles = LoadStyles().release();
        // The source of the generic languages is set before Rebuild, so that the rebuild already
        // runs with it in place.
        s_styles->SetUserDefinitionsSource([] { return BuiltInGenericLanguages(); });
        s_styles->Rebuild();
    }
    static void TearDownTestSuite() {
        delete s_styles;
        delete s_catalogue;
    }

    // Gives the reference result that the sliced runs are compared with: the text goes into side 0
    // of a new engine and is coloured in a single call, without a scheduler. Sides 1 and 2 stay
    // empty and have empty names. The styles end up in the returned engine, where SideStyles and
    // StyleOfText read them.
    static std::shared_ptr<engine::DiffTextLines> WholePass(const std::string& text,
                                                            const std::u16string& name) {
        auto engine = EngineOf(text);
        PrepareSyntaxColouring(*engine, {name, u"", u""}, *s_styles, *s_catalogue, true);
        return engine;
    }

    static LexerCatalogue* s_catalogue;
    static Styles* s_styles;
};

LexerCatalogue* EditingControlLexers::s_catalogue = nullptr;
Styles* EditingControlLexers::s_styles = nullptr;

TEST_F(EditingControlLexers, TheStyleFilesLexersAreCatalogued) {
    for (const char16_t* name : {u"cpp", u"CPP", u"python", u"xml", u"hypertext", u"bash", u"sql", u"json",
                                 u"yaml", u"markdown", u"generic"}) {
        const LexerRecord* record = s_catalogue->Find(name);
        // An ASSERT, because the lookup of "cpp" after the loop is dereferenced without a further
        // check. The list holds "cpp" in both cases, so the lookup has to find the upper case
        // spelling too.
        ASSERT_NE(record, nullptr) << ondrix::platform::Utf16ToUtf8(name);
    }
    EXPECT_FALSE(s_catalogue->Find(u"cpp")->anyThread);
    EXPECT_EQ(s_catalogue->Find(u"nosuchlexer"), nullptr);
    // Every lexer the style file lists is one the program can run.
    for (const std::u16string& name : ondrix::base::SplitAtSemicolons(s_styles->GetProperty(u"lexers"))) {
        EXPECT_NE(s_catalogue->Find(name), nullptr) << ondrix::platform::Utf16ToUtf8(name);
    }
}

TEST_F(EditingControlLexers, RealSourceFilesAreColouredAtKnownPositions) {
    // One row says that a piece of text has one style over its whole length. The occurrence counts
    // from 0, so "for" with occurrence 1 means the second place where those letters stand.
    struct Expectation {
        const char* file;
        const char16_t* name;
        const char* text;
        size_t occurrence;
        int style;
    };
    // Rows of one file have to agree on the name: a file is coloured when its first row comes up,
    // under that row's name, and the later rows read the same result.
    const Expectation expectations[] = {
        {"sample.cpp", u".cpp", "#include", 0, wxSTC_C_PREPROCESSOR},
        {"sample.cpp", u".cpp", "over two lines */", 0, wxSTC_C_COMMENT},
        {"sample.cpp", u".cpp", "namespace", 0, wxSTC_C_WORD},
        {"sample.cpp", u".cpp", "// Counts", 0, wxSTC_C_COMMENTLINE},
        {"sample.cpp", u".cpp", "CountLetters", 0, wxSTC_C_IDENTIFIER},
        {"sample.cpp", u".cpp", "std", 0, wxSTC_C_WORD2},
        {"sample.cpp", u".cpp", "'a'", 0, wxSTC_C_CHARACTER},
        {"sample.cpp", u".cpp", "42", 0, wxSTC_C_NUMBER},
        {"sample.cpp", u".cpp", "Unused", 0, 64 + wxSTC_C_IDENTIFIER},
        {"sample.cpp", u".cpp", "\\\"world", 0, wxSTC_C_STRING},
        {"sample.cpp", u".cpp", "text\")", 0, wxSTC_C_STRINGRAW},
        {"sample.cpp", u".cpp", "1.5e3", 0, wxSTC_C_NUMBER},
        {"sample.cpp", u".cpp", "{", 0, wxSTC_C_OPERATOR},
        {"sample.py", u".py", "over two lines.", 0, wxSTC_P_TRIPLEDOUBLE},
        {"sample.py", u".py", "import", 0, wxSTC_P_WORD},
        {"sample.py", u".py", "Counter", 0, wxSTC_P_CLASSNAME},
        {"sample.py", u".py", "__init__", 0, wxSTC_P_DEFNAME},
        {"sample.py", u".py", "# Counts", 0, wxSTC_P_COMMENTLINE},
        {"sample.py", u".py", "'single'", 0, wxSTC_P_CHARACTER},
        {"sample.py", u".py", "\"double\"", 0, wxSTC_P_STRING},
        {"sample.py", u".py", "3.25", 0, wxSTC_P_NUMBER},
        {"sample.py", u".py", "self", 0, wxSTC_P_WORD2},
        {"sample.py", u".py", "@staticmethod", 0, wxSTC_P_DECORATOR},
        {"sample.xml", u".xml", "<?", 0, wxSTC_H_XMLSTART},
        {"sample.xml", u".xml", "over two lines -->", 0, wxSTC_H_COMMENT},
        {"sample.xml", u".xml", "catalogue", 0, wxSTC_H_TAG},
        {"sample.xml", u".xml", "lang", 0, wxSTC_H_ATTRIBUTE},
        {"sample.xml", u".xml", "'en'", 0, wxSTC_H_SINGLESTRING},
        {"sample.xml", u".xml", "\"b1\"", 0, wxSTC_H_DOUBLESTRING},
        {"sample.xml", u".xml", "&amp;", 0, wxSTC_H_ENTITY},
        {"sample.xml", u".xml", "<![CDATA[ <raw> text ]]>", 0, wxSTC_H_CDATA},
        {"sample.sh", u".sh", "# Prints", 0, wxSTC_SH_COMMENTLINE},
        {"sample.sh", u".sh", "for", 1, wxSTC_SH_WORD},
        {"sample.sh", u".sh", "\"Hello\"", 0, wxSTC_SH_STRING},
        {"sample.sh", u".sh", "'and goodbye'", 0, wxSTC_SH_CHARACTER},
        {"sample.sh", u".sh", "$HOME", 0, wxSTC_SH_SCALAR},
        {"sample.sh", u".sh", "END_OF_TEXT", 0, wxSTC_SH_HERE_DELIM},
        {"sample.sh", u".sh", "here document text", 0, wxSTC_SH_HERE_Q},
        {"sample.sh", u".sh", "0", 0, wxSTC_SH_NUMBER},
    };
    std::map<std::string, std::shared_ptr<engine::DiffTextLines>> coloured;
    for (const Expectation& e : expectations) {
        // The reference points into the map, where a file seen for the first time has a null
        // pointer. Assigning through it stores the coloured engine for the file's later rows.
        auto& engine = coloured[e.file];
        if (!engine) {
            engine = WholePass(Sample(e.file), e.name);
        }
        SideDocument document(*engine, 0);
        std::string text;
        document.AppendBytes(0, document.Length(), text);
        // The whole side is read from position 0 with one byte per position, so an offset found in
        // this text is also the position to ask a style for.
        size_t at = text.find(e.text);
        for (size_t i = 0; i < e.occurrence && at != std::string::npos; ++i) {
            at = text.find(e.text, at + 1);
        }
        // Going on without a match would use npos as a position, so the test stops here.
        ASSERT_NE(at, std::string::npos) << e.file << ": " << e.text;
        // Checks each byte and not just the first, so a style that changes midway is caught:
        // "<![CDATA[ <raw> text ]]>" has to keep the CDATA style over all 24 bytes, the inner
        // "<raw>" included.
        for (size_t p = at; p < at + std::strlen(e.text); ++p) {
            EXPECT_EQ(document.StyleAt(p), e.style)
                << e.file << ": \"" << e.text << "\" at byte " << (p - at);
        }
    }
}

TEST_F(EditingControlLexers, WideCharactersKeepPositionsAndNeverPoseAsOperators) {
    // U+2212 (minus sign) has the low byte of "\x12", U+4E2D that of "-", U+012F that of "/": none of them
    // may start an operator or a comment, and the text after them keeps its styles.
    const std::string text =
        "int \xE4\xB8\xAD\xC4\xAF\xC4\xAF x = 1; // \xC3\xA9t\xC3\xA9\nreturn \"\xE4\xB8\xAD\";\n";
    auto engine = WholePass(text, u".cpp");
    EXPECT_EQ(StyleOfText(*engine, 0, "int"), wxSTC_C_WORD);
    SideDocument document(*engine, 0);
    // "int " takes positions 0 to 3, so the three wide characters stand at 4, 5 and 6. Each takes
    // one position, although they are three, two and two bytes long in UTF-8.
    for (uint64_t p = 4; p < 7; ++p) {
        EXPECT_EQ(document.StyleAt(p), wxSTC_C_IDENTIFIER) << p;
    }
    EXPECT_EQ(StyleOfText(*engine, 0, "x"), wxSTC_C_IDENTIFIER);
    EXPECT_EQ(StyleOfText(*engine, 0, "="), wxSTC_C_OPERATOR);
    EXPECT_EQ(StyleOfText(*engine, 0, "// "), wxSTC_C_COMMENTLINE);
    EXPECT_EQ(StyleOfText(*engine, 0, "return"), wxSTC_C_WORD);
    EXPECT_EQ(StyleOfText(*engine, 0, "\""), wxSTC_C_STRING);
}

// The path says what to read and the name says what to colour it as. They differ where the path
// has no telling extension: "scripts/make-artwork" is coloured under the name "make-artwork.py".
struct SourceFile {
    std::string path;
    std::u16string name;
};

// Paths are relative to the source root, and most of these are working files of the program.
// Editing one is harmless to the tests, since the expected styles are computed from its present
// text; moving or deleting one makes ReadFile report a failure.
std::vector<SourceFile> RealFiles() {
    return {
        {"ui/textview/tests/data/sample.cpp", u".cpp"},
        {"ui/textview/tests/data/sample.py", u".py"},
        {"ui/textview/tests/data/sample.xml", u".xml"},
        {"ui/textview/tests/data/sample.sh", u".sh"},
        {"engine/text/DiffTextLines.cpp", u".cpp"},
        {"engine/text/LineReading.cpp", u".cpp"},
        {"foundation/ByteStream.h", u".h"},
        {"scripts/make-artwork", u"make-artwork.py"},
        {"plugins/fsprovider/tests/data/ftp_server.py", u".py"},
        {"resources/KfReport.xsd", u".xsd"},
        {"scripts/run-under-xvfb", u".sh"},
        {"scripts/test", u".sh"},
        {"resources/highlight.styles", u".ini"},
        {"bench/README.md", u".md"},
    };
}

TEST_F(EditingControlLexers, SlicedColouringEqualsOneWholePass) {
    for (const SourceFile& file : RealFiles()) {
        const std::string text = ReadFile(SourcePath(file.path));
        auto whole = WholePass(text, file.name);
        const std::vector<uint8_t> expected = SideStyles(*whole, 0);
        // Guards against an empty success: if the whole pass left every position at style 0, a
        // sliced run that coloured nothing would match it.
        ASSERT_NE(std::count(expected.begin(), expected.end(), 0), static_cast<long>(expected.size()))
            << file.path;
        // The range shown below starts at the middle and ends 30 lines further, which in a file of
        // fewer than 60 lines lies past the end: 40 lines give the range 20 to 50.
        const uint64_t lines = whole->lines[0].Size();
        for (uint64_t step : {1u, 5u, 40u, 100000u}) {
            auto sliced = EngineOf(text);
            // The scheduler is built on a reference to the runner, so the runner is declared first
            // and destroyed last.
            QueuedSliceRunner runner;
            SyntaxColouringScheduler scheduler(runner, {std::chrono::microseconds(0), step});
            scheduler.Start(sliced, {file.name, u"", u""}, *s_styles, *s_catalogue, true);
            // Shown lines in the middle are coloured ahead, then overwritten by the pass from the start.
            scheduler.SetVisibleLines(0, lines / 2, lines / 2 + 30);
            runner.RunOne();
            runner.RunAll();
            ASSERT_TRUE(scheduler.IsComplete());
            EXPECT_EQ(SideStyles(*sliced, 0), expected) << file.path << " in steps of " << step << " lines";
        }
    }
}

// The side's text, each line with its ending.
std::string SideText(engine::DiffTextLines& engine, int side) {
    // Endings are kept as stored, unlike in SideDocument, which reads each as a single LF. Loading
    // this text into a new engine therefore splits it into the same lines again, which the
    // comparisons with WholePass rely on.
    std::string text;
    const auto& lines = engine.lines[static_cast<size_t>(side)];
    for (uint64_t i = 0; i < lines.Size(); ++i) {
        text += ondrix::platform::Utf16ToUtf8(lines.At(i).text.str());
    }
    return text;
}

// Edits side 0 from line `at` on as typing does: the line is rewritten, lines are put in after it or
// taken out; an edited line loses its styles until it is coloured again.
void EditSide(engine::DiffTextLines& engine, uint64_t at, int kind, const std::string& piece) {
    engine::LineChunkList& lines = engine.lines[0];
    auto rewrite = [&](uint64_t line, const std::u16string& text) {
        engine::Line& target = lines.At(line);
        const size_t cut = text.find(u'\n');
        // The length passed is that of the content alone, and the ending is counted separately: "x
        // = 1;\n" gives 6 and 1.
        target.SetText(text.data(), cut == std::u16string::npos ? text.size() : cut,
                       cut == std::u16string::npos ? 0u : 1u);
        // This call stands for the loss of the line's styles; the reload test makes its unstyled
        // copies with it alone.
        target.SetInlineState(1, engine::DiffConstants::Changed);
    };
    const std::u16string wide = ondrix::platform::Utf8ToUtf16(piece);
    if (kind == 0) {
        // Typing inside the line.
        std::u16string text = lines.At(at).text.str();
        const size_t content = static_cast<size_t>(lines.At(at).GetContentLength());
        text.insert(content / 2, wide);
        // Whatever ending the line had is cut off and replaced by one LF, so a CR LF line comes
        // out with LF.
        rewrite(at, text.substr(0, text.find_first_of(u"\r\n")) + u"\n");
    } else if (kind == 1) {
        // New lines after it.
        lines.Insert(at + 1, 2, engine::Line());
        // The two inserted lines are blank until they are filled here. The second is plain code,
        // so a comment or string opened by the piece has a line to carry over to.
        rewrite(at + 1, wide + u"\n");
        rewrite(at + 2, u"x = 1;\n");
    } else if (at + 2 < lines.Size()) {
        lines.Remove(at, 2);
    }
}

TEST_F(EditingControlLexers, ColouringGoesOnFromTheEditedLineAndEqualsOneWholePass) {
    // Pieces that open or close what lexers carry from line to line.
    const std::string pieces[] = {"/* open", "*/",    "\"",  "#if 0", "#endif", "'''",   "R\"(",
                                  ")\"",     "<<EOF", "EOF", "<!--",  "-->",    "x = 1;"};
    const std::vector<SourceFile> files = {{"ui/textview/tests/data/sample.cpp", u".cpp"},
                                           {"ui/textview/tests/data/sample.py", u".py"},
                                           {"ui/textview/tests/data/sample.sh", u".sh"},
                                           {"ui/textview/tests/data/sample.xml", u".xml"},
                                           {"engine/text/LineReading.cpp", u".cpp"}};
    // The fixed seed repeats the same draws on each run, so a failure can be reproduced. One
    // generator serves all files: adding a file or a piece changes the edits that follow.
    std::mt19937 random(3);
    for (const SourceFile& file : files) {
        auto engine = EngineOf(ReadFile(SourcePath(file.path)));
        QueuedSliceRunner runner;
        SyntaxColouringScheduler scheduler(runner, {std::chrono::microseconds(0), 16});
        // The largest value means that nothing has been reported yet, so the first report replaces
        // it through std::min.
        uint64_t firstReported = UINT64_MAX;
        scheduler.SetLinesColoured(
            [&](int, uint64_t first, uint64_t) { firstReported = std::min(firstReported, first); });
        scheduler.Start(engine, {file.name, u"", u""}, *s_styles, *s_catalogue, true);
        runner.RunAll();
        ASSERT_TRUE(scheduler.IsComplete());
        // The first line edited since the colouring last came to its end.
        uint64_t editedFrom = UINT64_MAX;
        for (int edit = 0; edit < 12; ++edit) {
            const uint64_t lines = engine->lines[0].Size();
            // Edits fall from a third of the way down to about five sixths: 90 lines give 30 to
            // 74. Staying clear of the top is what gives the check on the first reported line its
            // meaning. The side needs at least two lines, or the modulus would be 0.
            const uint64_t at = lines / 3 + random() % (lines / 2);
            EditSide(*engine, at, static_cast<int>(random() % 3), pieces[random() % std::size(pieces)]);
            editedFrom = std::min(editedFrom, at);
            firstReported = UINT64_MAX;
            ASSERT_TRUE(scheduler.ContinueAfterEdit(engine, 0, at));
            // Lines from the edited one on can no longer count as final, whatever had been reached
            // before.
            EXPECT_LE(scheduler.FinalLines(0), at);
            // Now and then the next edit comes before the colouring got to the end.
            if (edit % 3 == 2) {
                runner.RunOne();
                runner.RunOne();
                continue;
            }
            runner.RunAll();
            ASSERT_TRUE(scheduler.IsComplete());
            // Colouring went on from the edited line, not from the top of the side.
            EXPECT_GE(firstReported, editedFrom) << file.path;
            editedFrom = UINT64_MAX;
            EXPECT_EQ(SideStyles(*engine, 0), SideStyles(*WholePass(SideText(*engine, 0), file.name), 0))
                << file.path << " after edit " << edit << " at line " << at;
        }
    }
}

TEST_F(EditingControlLexers, AComparisonRunAgainTakesBackTheKeptStylesWhereTheTextIsUnchanged) {
    const std::vector<SourceFile> files = {{"ui/textview/tests/data/sample.cpp", u".cpp"},
                                           {"ui/textview/tests/data/sample.sh", u".sh"},
                                           {"engine/text/LineReading.cpp", u".cpp"}};
    for (const SourceFile& file : files) {
        for (const bool textChanged : {false, true}) {
            auto engine = EngineOf(ReadFile(SourcePath(file.path)));
            QueuedSliceRunner runner;
            SyntaxColouringScheduler scheduler(runner, {std::chrono::microseconds(0), 16});
            scheduler.Start(engine, {file.name, u"", u""}, *s_styles, *s_catalogue, true);
            runner.RunAll();
            // The slice count keeps growing over the scheduler's life, so the slices of the reload
            // are found further down by subtracting this value.
            const uint64_t slicesOfAWholePass = scheduler.GetStatistics().slices;
            const uint64_t lines = engine->lines[0].Size();
            // The comparison run again: every line is a copy without styles; now and then a text differs.
            for (uint64_t i = 0; i < lines; ++i) {
                engine->lines[0].At(i).SetInlineState(1, engine::DiffConstants::Changed);
            }
            if (textChanged) {
                EditSide(*engine, lines / 2, 0, "/* open");
            }
            ASSERT_TRUE(scheduler.ContinueAfterReload(engine));
            // Right after a reload no line counts as final, even where the text is unchanged; the
            // kept styles are taken back only by the slices that follow.
            EXPECT_EQ(scheduler.FinalLines(0), 0u);
            runner.RunAll();
            ASSERT_TRUE(scheduler.IsComplete());
            EXPECT_EQ(SideStyles(*engine, 0), SideStyles(*WholePass(SideText(*engine, 0), file.name), 0))
                << file.path << (textChanged ? " with a changed line" : "");
            // Taking styles back goes many lines a step: far fewer slices than colouring the side again
            // (seen on the longer files, where a pass takes many slices).
            if (!textChanged && slicesOfAWholePass > 20) {
                // With 30 slices for the whole pass, the reload may take 14 at most, since 14 * 2
                // is below 30 and 15 * 2 is not.
                EXPECT_LT((scheduler.GetStatistics().slices - slicesOfAWholePass) * 2, slicesOfAWholePass)
                    << file.path;
            }
        }
    }
    // Another engine is no reload of this one.
    QueuedSliceRunner runner;
    SyntaxColouringScheduler scheduler(runner, {std::chrono::microseconds(0), 16});
    scheduler.Start(EngineOf(Sample("sample.cpp")), {u".cpp", u"", u""}, *s_styles, *s_catalogue, true);
    runner.RunAll();
    // Both engines hold the same text, so the refusal depends on the engine object and not on its
    // content.
    EXPECT_FALSE(scheduler.ContinueAfterReload(EngineOf(Sample("sample.cpp"))));
}

TEST_F(EditingControlLexers, ShownLinesAreColouredFirst) {
    std::string text;
    // lines - 40 below is unsigned and would wrap round on a shorter side. Forty copies of a
    // sample with several lines rule that out and put the shown lines far from the top.
    for (int i = 0; i < 40; ++i) {
        text += Sample("sample.cpp");
    }
    auto engine = EngineOf(text);
    const uint64_t lines = engine->lines[0].Size();
    QueuedSliceRunner runner;
    // A step of 50 lines is more than the 30 shown, so the shown range is coloured in one step and
    // reported as a single pair.
    SyntaxColouringScheduler scheduler(runner, {std::chrono::microseconds(0), 50});
    std::vector<std::pair<uint64_t, uint64_t>> reported;
    scheduler.SetLinesColoured(
        [&](int, uint64_t first, uint64_t last) { reported.emplace_back(first, last); });
    scheduler.Start(engine, {u".cpp", u"", u""}, *s_styles, *s_catalogue, true);
    scheduler.SetVisibleLines(0, lines - 40, lines - 10);
    // One step makes the side's lexer, the next colours the shown lines.
    runner.RunOne();
    EXPECT_TRUE(reported.empty());
    runner.RunOne();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], std::make_pair(lines - 40, lines - 10));
    // Colouring ahead doesn't make lines final: that count grows from the top of the side, and the
    // pass hasn't begun there yet.
    EXPECT_EQ(scheduler.FinalLines(0), 0u);
    // The shown lines carry colours already: "return" is a keyword there.
    SideDocument document(*engine, 0);
    // The search runs on the shown lines only, so the offset found has to be added to this start
    // to give a position in the side.
    const uint64_t shownStart = document.LineStart(static_cast<int64_t>(lines - 40));
    std::string shown;
    document.AppendBytes(shownStart, document.LineStart(static_cast<int64_t>(lines - 10)), shown);
    const size_t keyword = shown.find("return");
    ASSERT_NE(keyword, std::string::npos);
    EXPECT_EQ(document.StyleAt(shownStart + keyword), wxSTC_C_WORD);
    runner.RunAll();
    EXPECT_EQ(SideStyles(*engine, 0), SideStyles(*WholePass(text, u".cpp"), 0));
}

TEST_F(EditingControlLexers, ColoursInTheIdleTimeOfARealEventLoop) {
    std::string text;
    for (int i = 0; i < 30; ++i) {
        text += ReadFile(SourcePath("engine/text/LineReading.cpp"));
    }
    auto engine = EngineOf(text, Sample("sample.py"));
    WxIdleSliceRunner runner;
    // The whole colouring takes some 40 ms of a core here, so a budget of 1 ms per slice makes some 40
    // slices: far enough above the ten asked for below that a faster machine still makes more.
    SyntaxColouringScheduler scheduler(runner, {std::chrono::microseconds(1000), 64});
    wxGUIEventLoop loop;
    bool completed = false;
    // The guard timer further down ends the same loop, so the flag is what tells a finished
    // colouring from one that ran out of time.
    scheduler.SetCompleted([&] {
        completed = true;
        loop.ScheduleExit();
    });
    // A timer on the same loop keeps firing while colouring runs: the slices leave room for events.
    int ticks = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
    timer.Start(5);
    scheduler.Start(engine, {u".cpp", u".py", u""}, *s_styles, *s_catalogue, true);
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.ScheduleExit(); });
    // Ends the loop after 60 seconds, so that a colouring that never completes fails the test and
    // doesn't hang it.
    guard.StartOnce(60000);
    loop.Run();
    timer.Stop();
    ASSERT_TRUE(completed);
    EXPECT_GT(scheduler.GetStatistics().slices, 10u)
        << engine->lines[0].Size() << " lines, " << scheduler.GetStatistics().busy.count() << " ns";
    EXPECT_GT(ticks, 0);
    // WholePass fills side 0 only, so the reference for two sides is built by hand here.
    auto whole = EngineOf(text, Sample("sample.py"));
    PrepareSyntaxColouring(*whole, {u".cpp", u".py", u""}, *s_styles, *s_catalogue, true);
    EXPECT_EQ(SideStyles(*engine, 0), SideStyles(*whole, 0));
    EXPECT_EQ(SideStyles(*engine, 1), SideStyles(*whole, 1));
}

} // namespace
