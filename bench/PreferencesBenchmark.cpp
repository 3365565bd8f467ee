// The preferences dialog's response times on the screen: opening it, a page's first showing, the rule
// editors' live test per keystroke and the syntax page's style list and Apply.
#include "engine/rules/RegularExpr.h"
#include "foundation/EncodingLists.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "platform/registry/RegistryStore.h"
#include "settings/ApplicationSettings.h"
#include "settings/EngineConfiguration.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/GlobalResources.h"
#include "ui/mainframe/DialogServices.h"
#include "ui/preferences/ExpressionPages.h"
#include "ui/preferences/PreferencePages.h"
#include "ui/preferences/PreferencesDialog.h"
#include "ui/preferences/SyntaxPages.h"
#include "ui/textview/syntax/Styles.h"

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Each figure is the time from the user's action to the window that shows its result having painted
// (the first paint event of that window, or of a window inside it, after the action), with the event loop
// running meanwhile as in the program. Run under a private X server at both device scales:
//     bench/run-preferences-bench build

namespace {

using namespace ondrix::konfa;
using Clock = std::chrono::steady_clock;
using ondrix::platform::Utf16ToUtf8;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Collects one benchmark's samples in milliseconds. An empty set reports 0 rather than failing, so
// the run count printed beside it tells whether a 0 is a real figure.
struct Figures {
    std::vector<double> values;
    void Add(double value) { values.push_back(value); }
    // Sorts the samples in place, so the order of the runs is lost, and takes the upper middle for
    // an even count: index 2 of four values.
    double Median() {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0 : values[values.size() / 2];
    }
    // Searches all values instead of taking the last one, so it does not depend on Median having
    // sorted them; Report calls both within one printf, where the order of evaluation is not
    // fixed.
    double Max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// Notes the time of the first paint of a window inside the watched one.
class PaintWatch : public wxEventFilter {
public:
    // The filter sees the events of the whole application. wxWidgets keeps only the pointer, so
    // the destructor has to take it out again.
    PaintWatch() { wxEvtHandler::AddFilter(this); }
    ~PaintWatch() override { wxEvtHandler::RemoveFilter(this); }

    // Arms the watch for one paint and forgets the previous one. Call it before the action where
    // the window already exists, so that a paint made within the action itself still counts.
    void Watch(wxWindow* window) {
        m_watched = window;
        m_painted = false;
    }
    // After the first hit m_painted stays true, so m_watched is not followed again until the next
    // Watch, even if that window has been destroyed since.
    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() == wxEVT_PAINT && m_watched != nullptr && !m_painted) {
            auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
            // Children count as well, because a page covered by controls may show its first pixels
            // through one of them.
            if (window != nullptr && (window == m_watched || m_watched->IsDescendant(window))) {
                m_painted = true;
                // Taken as the event arrives, before the window's own handler runs: the figure
                // ends where the painting begins and leaves out the drawing of that window.
                m_when = Clock::now();
            }
        }
        // Lets every event go on to its normal handlers; the watch only looks.
        return Event_Skip;
    }
    // Runs the loop until the paint came (true) or ten seconds passed.
    bool Wait() {
        // The limit keeps a window that gets no paint, a hidden one for example, from hanging the
        // run. On false the time in When does not belong to the current watch.
        const auto limit = Clock::now() + std::chrono::seconds(10);
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        while (!m_painted && Clock::now() < limit) {
            // Dispatch would block with nothing pending, so an idle loop waits at most 1 ms at a
            // time and the limit is checked again. An event that comes in meanwhile ends the wait
            // early.
            if (loop->Pending())
                loop->Dispatch();
            else
                loop->DispatchTimeout(1);
        }
        return m_painted;
    }
    Clock::time_point When() const { return m_when; }

private:
    wxWindow* m_watched = nullptr;
    bool m_painted = false;
    Clock::time_point m_when;
};

// Lets the toolkit handle what is pending, a few rounds.
void Settle() {
    // Used between the timed steps so that work left over from one is not charged to the next. An
    // idle loop makes this take about 100 ms (20 rounds of up to 5 ms), so it belongs outside the
    // timed spans. It needs an active event loop, which main provides.
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    for (int round = 0; round < 20; ++round) {
        while (loop->Pending())
            loop->Dispatch();
        loop->DispatchTimeout(5);
    }
}

// Stands in for the main window behind the dialog. Changes are accepted without refreshing
// anything, so the Apply figure holds the dialog's own work and the storing, not the repainting of
// open views; plugin options read as 0 or empty.
class BenchHost : public IPreferencesHost {
public:
    explicit BenchHost(std::shared_ptr<CKonfaConfig> table) : settings(std::move(table)) {}
    CKonfaConfig& GetSettings() override { return *settings; }
    void ApplyPreferenceChanges(SettingChangeFlags) override {}
    std::optional<int32_t> ReadPluginLong(const std::u16string&, const std::u16string&) override { return 0; }
    std::optional<std::u16string> ReadPluginString(const std::u16string&, const std::u16string&) override {
        return u"";
    }
    std::shared_ptr<CKonfaConfig> settings;
};

// The dialog as the Preferences command makes it: the values read, the pages added, shown on the first.
struct OpenDialog {
    // The values live on the heap, so the references given to the context and the dialog stay good
    // when the struct is returned from Open. Being declared first, they are also destroyed after
    // the context.
    std::unique_ptr<PreferenceValues> values;
    std::unique_ptr<PreferencesContext> context;
    // Not owned here: Close has the toolkit destroy it.
    CPreferencesDialog* dialog = nullptr;
};

// The values are complete, plugin options included, before the dialog and its pages are made from
// them. The caller must keep the result until Close has run.
OpenDialog Open(wxWindow* parent, BenchHost& host) {
    OpenDialog open;
    open.values = std::make_unique<PreferenceValues>(PreferenceValues::Load(host.GetSettings(), u""));
    open.values->LoadPluginOptions(host);
    open.context = std::make_unique<PreferencesContext>(PreferencesContext{*open.values, host});
    open.dialog = new CPreferencesDialog(parent, host, *open.values);
    AddPreferencePages(*open.dialog, *open.context);
    open.dialog->Move(0, 0);
    open.dialog->Show();
    return open;
}

// wxWidgets deletes a top-level window some time after Destroy returns. Settle gives the loop time
// for that while the values and the context still exist.
void Close(OpenDialog& open) {
    open.dialog->Destroy();
    Settle();
}

// The goal is only printed beside the figures; missing it does not change the exit code.
void Report(const char* what, Figures& figures, double goal) {
    std::printf("%-62s median %7.2f ms  max %7.2f ms  (goal %.0f ms, %zu runs)\n", what, figures.Median(),
                figures.Max(), goal, figures.values.size());
}

// Opening: from the command to the first page painted, in a warm process (the first opening untimed).
void BenchOpening(wxWindow* frame, BenchHost& host, PaintWatch& watch) {
    // The encoding samples are also part of switching, so the two reports overlap.
    Figures open, switching, encoding;
    // Six openings give five samples: run 0 only warms up caches and libraries. Each run makes a
    // new dialog, which is what makes every page unshown again.
    for (int run = 0; run <= 5; ++run) {
        const auto start = Clock::now();
        OpenDialog shown = Open(frame, host);
        // The page is watched rather than the dialog, whose frame or buttons could paint earlier.
        // It exists only once Open has returned, so the watch cannot start sooner; the clock did.
        watch.Watch(shown.dialog->GetSelectedPage());
        if (!watch.Wait())
            std::fprintf(stderr, "the first page never painted\n");
        if (run > 0)
            open.Add(Milliseconds(watch.When() - start));
        Settle();
        // Every page not shown before, in tree order.
        if (run > 0)
            for (int index = 0; index < shown.dialog->GetPageCount(); ++index) {
                // The page the dialog opened on has been painted already and would not count as a
                // first showing.
                if (index == shown.dialog->GetCurrentPageIndex())
                    continue;
                COptionsPage* page = shown.dialog->GetPageAt(index);
                const auto chosen = Clock::now();
                watch.Watch(page);
                shown.dialog->SelectPage(index);
                if (watch.Wait()) {
                    double took = Milliseconds(watch.When() - chosen);
                    switching.Add(took);
                    if (dynamic_cast<CTextComparisons_Encoding*>(page) != nullptr)
                        encoding.Add(took);
                    // Names the pages over the 50 ms goal, since the median over all pages would
                    // hide a single slow one.
                    if (took > 50)
                        std::printf("  page %d (%s): %.2f ms\n", index,
                                    page->GetPageTitle().empty() ? ""
                                                                 : Utf16ToUtf8(page->GetPageTitle()).c_str(),
                                    took);
                }
                Settle();
            }
        Close(shown);
    }
    Report("open: the command to the first page painted", open, 300);
    Report("a page not shown before: chosen to painted (every page)", switching, 50);
    Report("  of which the Encoding page (its 300-odd encodings)", encoding, 50);
}

// The live test: a keystroke in the expression field to the fields list painted with its new rows.
void BenchLiveTest(wxWindow* frame, CKonfaConfig& settings, PaintWatch& watch) {
    std::u16string sample;
    while (sample.size() < 10000)
        sample += u"id=4711 name=alpha size=1234 when=2026-12-19 state=open ";
    // The repeated text is 56 characters long, so 179 copies make 10,024 and the cut leaves
    // 10,000. The last copy keeps its first 32 characters, enough for a match of the first
    // pattern, which is found 179 times.
    sample.resize(10000);
    struct Case {
        const char* what;
        std::u16string pattern;
        double goal;
    } cases[] = {
        {"live test: five groups over 10,000 characters, per keystroke",
         u"(id)=(\\d+) (name)=(\\w+) (size)=\\d+", 50},
        {"live test: (a*)*b, which the matcher gives up on, per keystroke", u"(a*)*b", 80},
    };
    for (Case& c : cases) {
        // Thirty a's without a b: the nested stars can divide the run in exponentially many ways,
        // and a backtracking matcher tries them in vain. A short sample is enough to reach its
        // limit.
        std::u16string caseSample = c.pattern == u"(a*)*b" ? std::u16string(30, u'a') : sample;
        auto* editor = new CEditPairingExpression(frame, settings);
        editor->expression = c.pattern;
        editor->sample = caseSample;
        editor->fields = u"1-5";
        editor->Move(0, 0);
        editor->Show();
        watch.Watch(editor);
        watch.Wait();
        Settle();
        // The cast is unchecked, so the control with this id must stay the expression's text
        // field.
        auto* expression = static_cast<wxTextCtrl*>(editor->FindWindow(2109));
        wxWindow* fields = editor->GetFieldsList();
        Figures figures;
        // Even keys insert and odd ones remove, so fifteen keys leave one extra character in the
        // field. The measurements further down use c.pattern and are not affected.
        for (int key = 0; key < 15; ++key) {
            // A character typed at the end, then taken back: the rows change every time.
            const auto start = Clock::now();
            // Only the fields list is watched: the text field repaints at once for the typed
            // character, which would end the timing before the rows were computed.
            watch.Watch(fields);
            expression->SetInsertionPointEnd();
            if (key % 2 == 0)
                expression->WriteText(c.pattern == u"(a*)*b" ? "a" : " ");
            else
                expression->Remove(expression->GetLastPosition() - 1, expression->GetLastPosition());
            if (watch.Wait())
                figures.Add(Milliseconds(watch.When() - start));
            Settle();
        }
        Report(c.what, figures, c.goal);
        // The live test alone, without the window: what the engine takes of the keystroke.
        Figures alone;
        // Same pattern, sample, fields and flags as the editor was given; the difference from the
        // figure above is the cost of the window and its controls.
        for (int run = 0; run < 15; ++run) {
            const auto start = Clock::now();
            LiveTestResult result = RunLiveTest(LiveTestKind::Pairing, c.pattern, caseSample, u"1-5",
                                                engine::GetTextComparisonFlags(settings), false);
            alone.Add(Milliseconds(Clock::now() - start));
            if (run == 0)
                std::printf("  (the pattern %s: %zu rows%s)\n",
                            result.compiles ? "compiles" : "does not compile", result.rows.size(),
                            result.searchGaveUp ? ", the matcher gave up" : "");
        }
        Report("  of which the live test alone (no window)", alone, c.goal);
        // The engine's compile and search alone, the live test's floor.
        Figures search;
        for (int run = 0; run < 15; ++run) {
            const auto start = Clock::now();
            // A search ended by this exception still gives a sample, the time up to the throw, so
            // a pattern that is given up on is measured too.
            try {
                engine::RegularExpr compiled(c.pattern.c_str(), engine::RegexSyntaxPerl);
                compiled.Matches(caseSample.data(), caseSample.data() + caseSample.size());
            } catch (const engine::BadExpression&) {
            }
            search.Add(Milliseconds(Clock::now() - start));
        }
        Report("  the engine's compile and Matches alone (no grep)", search, c.goal);
        editor->Destroy();
        Settle();
    }
}

// The syntax page: a lexer with 256 styles chosen to its list painted; Apply after a colour change.
void BenchSyntaxPage(wxWindow* frame, BenchHost& host, PaintWatch& watch) {
    std::shared_ptr<Styles> styles = GetPreferencesStyles();
    std::vector<std::u16string> lexers;
    {
        std::u16string names = styles->GetProperty(u"lexers");
        std::u16string name;
        // The added blank closes the last name, which would otherwise be dropped. Runs of
        // separators give no empty names: "a, b" yields a at the comma, nothing at the blank, and
        // b at the added one.
        for (char16_t c : names + u" ") {
            if (c == u' ' || c == u',' || c == u';') {
                if (!name.empty())
                    lexers.push_back(name);
                name.clear();
            } else {
                name.push_back(c);
            }
        }
    }
    // The timed part switches between the entries 0 and 1 of the language list.
    if (lexers.size() < 2) {
        std::fprintf(stderr, "the definitions list fewer than two languages\n");
        return;
    }
    // Every style number of the first language coloured by the user: its list holds 256 rows.
    PropertyMap map =
        LoadUserLanguageDefinitions(host.GetSettings().GetString(stringsetting::kSyntaxHighlightingStyles));
    for (int n = 0; n <= 255; ++n) {
        char colour[16];
        // Gives each number a different colour: 37 becomes fore:#25DA03, as 37 * 7 = 259 wraps to
        // 3. The text takes 12 characters and its terminator, within the 16.
        std::snprintf(colour, sizeof colour, "fore:#%02X%02X%02X", n, 255 - n, (n * 7) & 0xFF);
        std::string key =
            "style." + std::string(lexers[0].begin(), lexers[0].end()) + "." + std::to_string(n);
        map[std::u16string(key.begin(), key.end())] = std::u16string(colour, colour + std::strlen(colour));
    }
    // Has to come before Open, which loads the dialog's values from these settings.
    host.GetSettings().SetString(stringsetting::kSyntaxHighlightingStyles, SerializeLanguageDefinitions(map));
    styles->Rebuild();

    OpenDialog shown = Open(frame, host);
    CTextComparisons_SyntaxHighlighting* page = nullptr;
    // Looked up by type, so the benchmark does not depend on the page's place in the tree.
    for (const auto& entry : shown.dialog->GetPages())
        if (auto* found = dynamic_cast<CTextComparisons_SyntaxHighlighting*>(entry.page))
            page = found;
    shown.dialog->SelectPage(shown.dialog->GetPageIndex(page));
    Settle();
    wxListCtrl* list = page->GetStyleList();
    Figures choosing, apply;
    long rows = 0;
    for (int run = 0; run < 15; ++run) {
        // Another language first, untimed, then the one with 256 styles.
        page->GetLexerCombo()->SetSelection(1);
        // Setting a selection from code sends no event in wxWidgets, so the list has to be filled
        // by hand, here and in the timed part.
        page->FillStyleList();
        Settle();
        const auto start = Clock::now();
        watch.Watch(list);
        page->GetLexerCombo()->SetSelection(0);
        page->FillStyleList();
        if (watch.Wait())
            choosing.Add(Milliseconds(watch.When() - start));
        // Read while the first language is showing, so the printed count confirms that the long
        // list was the one measured.
        rows = list->GetItemCount();
        Settle();
        // A colour for the first style, then Apply: serialised, stored, the definitions rebuilt.
        list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        // Two colours take turns so that each run has a real change to store; with one colour the
        // check after Apply would complain from the second run on.
        page->OnColorChanged(page->GetColourButton(), run % 2 == 0 ? 0x123456 : 0x654321);
        const std::u16string before = host.GetSettings().GetString(stringsetting::kSyntaxHighlightingStyles);
        // Covers the call to Apply alone; repainting is left to the Settle after it.
        const auto applying = Clock::now();
        shown.dialog->Apply();
        apply.Add(Milliseconds(Clock::now() - applying));
        if (host.GetSettings().GetString(stringsetting::kSyntaxHighlightingStyles) == before)
            std::fprintf(stderr, "Apply did not store the changed colour\n");
        Settle();
    }
    std::printf("syntax page: %ld style rows\n", rows);
    Report("syntax page: the 256-style language chosen to its list painted", choosing, 50);
    Report("syntax page: Apply after a colour change (store, rebuild)", apply, 100);
    Close(shown);
}

} // namespace

int main(int argc, char** argv) {
    wxApp::SetInstance(new wxApp());
    // The toolkit gets the program name only, so it does not try to interpret the benchmark's own
    // argument.
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "cannot start the window system (no display?)\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    // Selects one group by "open", "live" or "syntax". No argument runs all three; any other word
    // runs none.
    const std::string only = argc > 1 ? argv[1] : "";
    {
        // This loop is not run as a whole: the activator makes it the active one, and Settle and
        // PaintWatch::Wait dispatch from it piece by piece. The block ends before wxEntryCleanup,
        // so loop, filter and settings are gone by then.
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        ondrix::platform::RegistryStore::UseInMemory();
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        if (!GetEncodingCache())
            SetEncodingCache(CreateEncodingCache());
        SetDialogServices(std::make_shared<CRecordingDialogServices>());
        // One table serves the application settings, the global resources and the host, so what a
        // benchmark stores is seen by all of them.
        auto table = std::make_shared<CKonfaConfig>();
        SetApplicationSettings(table);
        SetGlobalResources(std::make_shared<CGlobalResources>(table));
        BenchHost host(table);
        auto* frame = new wxFrame(nullptr, wxID_ANY, "konfa", wxPoint(0, 0), wxSize(300, 200));
        frame->Show();
        Settle();
        PaintWatch watch;
        std::printf("device scale %.0f\n", frame->GetContentScaleFactor());
        if (only.empty() || only == "open")
            BenchOpening(frame, host, watch);
        if (only.empty() || only == "live")
            BenchLiveTest(frame, *table, watch);
        // Kept last because it leaves 256 user colours in the shared settings, which would weigh
        // on the other figures.
        if (only.empty() || only == "syntax")
            BenchSyntaxPage(frame, host, watch);
        // The windows go first, and Settle lets their deferred deletion finish, before the globals
        // they may use are cleared.
        frame->Destroy();
        Settle();
        SetGlobalResources(nullptr);
        SetApplicationSettings(nullptr);
        SetDialogServices(nullptr);
    }
    wxEntryCleanup();
    return 0;
}
