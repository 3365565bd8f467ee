// Syntax colours in the real view over real source files.
#include "settings/ApplicationSettings.h"
#include "settings/SettingIds.h"
#include "ui/framework/RecordingCanvas.h"
#include "ui/textview/TextViewSyntax.h"
#include "ui/textview/tests/support/TextViewFixture.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <wx/dcmemory.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

// Syntax colours in the real view over real source files: they arrive in idle time, the shown lines
// first, edits are coloured again, and tokens without a colour of their own keep the text colour.

namespace ondrix::konfa {
namespace {

using testing::TextViewHarness;

std::string Sample(const std::string& name) {
    const char* root = std::getenv("KONFA_SOURCE_DIR");
    std::ifstream file(std::string(root ? root : ".") + "/ui/textview/tests/data/" + name, std::ios::binary);
    EXPECT_TRUE(file) << name;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

struct SyntaxColouringView : ::testing::Test {
    TextViewHarness h;

    void SetUp() override { h.shell.settings.longs[longsetting::kWrapText] = 0; }

    // Both sides: the sample, and the sample with one line added at its end.
    void OpenPair(const std::string& name, const std::string& text) {
        std::u16string left = h.Write("left/" + name, text);
        std::u16string right = h.Write("right/" + name, text + "added\n");
        h.OpenPaths(left, right, u"");
    }
    // Runs the application's idle time until the colouring is done; the number of idle rounds it took.
    int ColourAll() {
        int rounds = 0;
        while (!h.view->IsSyntaxColouringComplete() && rounds < 100000) {
            wxTheApp->ProcessIdle();
            ++rounds;
        }
        EXPECT_TRUE(h.view->IsSyntaxColouringComplete());
        return rounds;
    }
    // The style byte the colouring stored for a character of a side's line.
    uint8_t StyleAt(int side, uint64_t line, uint64_t column) {
        const engine::Line& stored = h.Result().lines[static_cast<size_t>(side)].At(line);
        const engine::InlineSpanList* spans = stored.GetSpans(side == 0 ? 1 : 0);
        if (spans == nullptr || spans->styleBuffer == nullptr || column >= spans->GetStyleLength())
            return 0;
        return spans->styleBuffer[column];
    }
    int64_t LineStartingWith(int side, const std::u16string& start) {
        for (int64_t i = 0; i < h.Panel(side)->GetLineCount(side); ++i)
            if (h.Panel(side)->GetLineText(i).starts_with(start))
                return i;
        ADD_FAILURE() << "no such line";
        return 0;
    }
    // The colour the panel draws a piece of text in (the first that holds it when none is just that text);
    // 0xFFFFFFFF when it draws no such piece.
    Colour ColourOfText(int side, const std::u16string& text) {
        RecordingCanvas canvas;
        wxSize size = h.Panel(side)->GetClientSize();
        h.Panel(side)->Paint(canvas, {0, 0, size.GetWidth(), size.GetHeight()}, 0);
        const auto calls = canvas.CallsOf(DrawCall::Kind::Text);
        for (const DrawCall& call : calls)
            if (call.text == text)
                return call.colour;
        // Text without a colour of its own is drawn together with its neighbours.
        for (const DrawCall& call : calls)
            if (call.text.find(text) != std::u16string::npos)
                return call.colour;
        return 0xFFFFFFFF;
    }
};

struct SampleCase {
    const char* file;
    const char* sample;
    const char16_t* lineStart;
    uint64_t column;
    const char16_t* token;
    uint8_t style;
};

TEST_F(SyntaxColouringView, SourceFilesAreColouredInIdleTimeAndPaintedInTheirLanguagesColours) {
    const SampleCase cases[] = {
        {"sample.cpp", "sample.cpp", u"int CountLetters", 0, u"int", 5},
        {"sample.py", "sample.py", u"class Counter", 0, u"class", 5},
        {"sample.xml", "sample.xml", u"<catalogue", 1, u"catalogue", 1},
        {"sample.sh", "sample.sh", u"for name", 0, u"for", 4},
    };
    for (const SampleCase& sample : cases) {
        SCOPED_TRACE(sample.file);
        OpenPair(sample.file, Sample(sample.sample));
        ColourAll();
        for (int side = 0; side < 2; ++side) {
            int64_t line = LineStartingWith(side, sample.lineStart);
            EXPECT_EQ(StyleAt(side, static_cast<uint64_t>(line), sample.column), sample.style) << side;
            const auto* table = h.view->GetSyntaxColours(side);
            ASSERT_NE(table, nullptr);
            Colour expected = (*table)[sample.style];
            EXPECT_NE(expected, 0u);
            EXPECT_EQ(ColourOfText(side, sample.token), expected) << side;
        }
    }
}

TEST_F(SyntaxColouringView, TheShownLinesAreColouredBeforeTheRest) {
    std::string text;
    const int count = 100000;
    for (int i = 0; i < count; ++i)
        text += "int f" + std::to_string(i) + "() { return " + std::to_string(i) + "; }\n";
    OpenPair("big.cpp", text);
    CFilePanel* panel = h.Panel(0);
    const int64_t middle = 60000;
    panel->ScrollTo(0, panel->GetLineTop(middle), 0);
    {
        wxSize size = panel->GetClientSize();
        wxBitmap bitmap(size.GetWidth(), size.GetHeight(), 24);
        wxMemoryDC dc(bitmap);
        panel->PaintInto(dc, {0, 0, size.GetWidth(), size.GetHeight()});
    }
    wxTheApp->ProcessIdle();
    wxTheApp->ProcessIdle();
    EXPECT_EQ(StyleAt(0, middle, 0), 5);
    EXPECT_EQ(StyleAt(0, middle + 5, 0), 5);
    EXPECT_EQ(StyleAt(0, count - 1, 0), 0);
    EXPECT_FALSE(h.view->IsSyntaxColouringComplete());
    // The window went on answering: idle time came in many short slices.
    EXPECT_GT(ColourAll(), 2);
    EXPECT_EQ(StyleAt(0, count - 1, 0), 5);
    EXPECT_EQ(StyleAt(1, count - 1, 0), 5);
}

// Pixels on the screen of the panel's window near the colour, channel by channel.
int PixelsNear(wxWindow* window, Colour colour) {
    GdkWindow* gdkWindow = gtk_widget_get_window(static_cast<GtkWidget*>(window->GetHandle()));
    if (gdkWindow == nullptr)
        return -1;
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdkWindow, 0, 0, gdk_window_get_width(gdkWindow),
                                                   gdk_window_get_height(gdkWindow));
    if (pixbuf == nullptr)
        return -1;
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* data = gdk_pixbuf_get_pixels(pixbuf);
    const int want[3] = {static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                         static_cast<int>((colour >> 16) & 0xFF)};
    int count = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const guchar* pixel = data + y * stride + x * channels;
            bool near = true;
            for (int c = 0; c < 3; ++c)
                near = near && std::abs(pixel[c] - want[c]) <= 24;
            count += near ? 1 : 0;
        }
    g_object_unref(pixbuf);
    return count;
}

TEST_F(SyntaxColouringView, ShownLinesAreRepaintedWhenTheirColoursArrive) {
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "int f" + std::to_string(i) + "() { return " + std::to_string(i) + "; }\n";
    OpenPair("shown.cpp", text);
    CFilePanel* panel = h.Panel(0);
    // The panel shows lines far from the start and paints them before their colours exist.
    panel->ScrollTo(0, panel->GetLineTop(70000), 0);
    panel->Update();
    const Colour keyword = (*h.view->GetSyntaxColours(0))[5];
    ASSERT_EQ(h.Result().lines[0].At(70000).GetSpans(1), nullptr);
    EXPECT_EQ(PixelsNear(panel, keyword), 0);
    for (int i = 0; i < 3; ++i)
        wxTheApp->ProcessIdle();
    ASSERT_EQ(StyleAt(0, 70000, 0), 5);
    // Nothing but the colouring asks for this repaint.
    TextViewHarness::Settle();
    EXPECT_GT(PixelsNear(panel, keyword), 20);
}

TEST_F(SyntaxColouringView, AnEditedLineIsColouredAgain) {
    OpenPair("edit.cpp", Sample("sample.cpp"));
    ColourAll();
    CFilePanel* left = h.Panel(0);
    const int64_t line = LineStartingWith(0, u"// Counts the letters");
    EXPECT_EQ(StyleAt(0, static_cast<uint64_t>(line), 0), 2);
    left->SetFocus();
    left->SetSelection({0, 0, line}, {0, 0, line}, true, true);
    left->TypeText(u"int x; ");
    ASSERT_EQ(left->GetLineText(line), u"int x; // Counts the letters of a word.");
    EXPECT_FALSE(h.view->IsSyntaxColouringComplete());
    ColourAll();
    EXPECT_EQ(StyleAt(0, static_cast<uint64_t>(line), 0), 5);
    EXPECT_EQ(StyleAt(0, static_cast<uint64_t>(line), 7), 2);
    // The edited line comes first on the panel with the keyword drawn in its colour.
    EXPECT_EQ(ColourOfText(0, u"int"), (*h.view->GetSyntaxColours(0))[5]);
    // The comparison run again after the edit (the lines come back without styles) keeps the colours.
    h.document->RecompareLoadedText(0, false);
    EXPECT_FALSE(h.view->IsSyntaxColouringComplete());
    ColourAll();
    EXPECT_EQ(StyleAt(0, static_cast<uint64_t>(line), 0), 5);
    EXPECT_EQ(StyleAt(0, static_cast<uint64_t>(line), 7), 2);
}

TEST_F(SyntaxColouringView, TokensWithoutAColourKeepTheTextColourOfADarkTheme) {
    const Colour light = MakeRgb(230, 230, 230);
    h.shell.settings.longs[longsetting::kUnchangedFgnd] = static_cast<int32_t>(light);
    h.shell.settings.longs[longsetting::kUnchangedBgnd] = static_cast<int32_t>(MakeRgb(30, 30, 30));
    OpenPair("dark.cpp", Sample("sample.cpp"));
    ColourAll();
    const int64_t line = LineStartingWith(0, u"int CountLetters");
    // The lexer gives the name a style of its own that the style file leaves without a colour.
    EXPECT_NE(StyleAt(0, static_cast<uint64_t>(line), 4), 0);
    EXPECT_EQ((*h.view->GetSyntaxColours(0))[StyleAt(0, static_cast<uint64_t>(line), 4)], 0u);
    EXPECT_EQ(ColourOfText(0, u"CountLetters"), light);
    EXPECT_NE(ColourOfText(0, u"int"), light);
}

// The syntax settings change while the window is open: the user's languages are read again and the
// sides coloured again with them; switching colouring off takes the colours away.
TEST_F(SyntaxColouringView, ChangedSyntaxSettingsColourTheOpenViewAgain) {
    // The definitions and the switch are read from the application's settings.
    SetApplicationSettings(h.settings());
    struct Uninstall {
        ~Uninstall() { SetApplicationSettings(nullptr); }
    } uninstall;
    OpenPair("notes.txt", Sample("sample.cpp"));
    ColourAll();
    const int64_t line = LineStartingWith(0, u"int CountLetters");
    EXPECT_EQ(StyleAt(0, static_cast<uint64_t>(line), 0), 0);
    EXPECT_EQ(h.view->GetSyntaxColours(0), nullptr);
    // The user makes text files C++ with two keywords.
    h.shell.settings.strings[stringsetting::kSyntaxHighlightingStyles] =
        SerializeLanguageDefinitions({{u"lexer.*.txt", u"cpp"}, {u"keywords.*.txt", u"int return"}});
    GetGlobalResources()->Refresh();
    EXPECT_FALSE(h.view->IsSyntaxColouringComplete());
    ColourAll();
    EXPECT_EQ(StyleAt(0, static_cast<uint64_t>(line), 0), 5);
    ASSERT_NE(h.view->GetSyntaxColours(0), nullptr);
    EXPECT_EQ(ColourOfText(0, u"int"), (*h.view->GetSyntaxColours(0))[5]);
    // Another setting changes: the languages stay, and so do the colours, without colouring again.
    GetGlobalResources()->Refresh();
    EXPECT_TRUE(h.view->IsSyntaxColouringComplete());
    EXPECT_EQ(ColourOfText(0, u"int"), (*h.view->GetSyntaxColours(0))[5]);
    // Colouring switched off.
    h.shell.settings.longs[longsetting::kSyntaxHighlighting] = 0;
    h.view->TakeUpdate(PackUpdate(SettingsChangedRecord{0}));
    EXPECT_EQ(h.view->GetSyntaxColours(0), nullptr);
    EXPECT_NE(ColourOfText(0, u"int"),
              (*GetTextViewStyles()->GetSyntaxStyleColours({u".cpp", u"", u""}, 0))[5]);
}

TEST_F(SyntaxColouringView, TheShownColoursOutliveReadingTheDefinitionsAgain) {
    OpenPair("again.cpp", Sample("sample.cpp"));
    ColourAll();
    const Colour keyword = (*h.view->GetSyntaxColours(0))[5];
    // The preferences read the definitions again while the window is open.
    GetTextViewStyles()->Rebuild();
    EXPECT_EQ(ColourOfText(0, u"int"), keyword);
}

} // namespace
} // namespace ondrix::konfa
