// The statistics window's page as the desktop's web engine shows it, made in a module of its own.
#pragma once

#include <functional>
#include <string>

class wxWindow;
class wxWebView;

// The web engine and the hundred libraries it needs (media, speech, spelling, its script engine) are loaded
// into the process only when a statistics window first shows a page: every other window (a folder
// comparison of a million rows, a text comparison) runs without them. The page lives in the module
// konfa_statistics_page.so beside the library that holds the statistics window; this is what the window
// knows of it.

namespace ondrix::konfa {

class IStatisticsWebPage {
public:
    virtual ~IStatisticsWebPage() = default;

    // The web view, as a window for the dialog's layout and as itself for those who script it.
    virtual wxWindow* GetWindow() const = 0;
    virtual wxWebView* GetWebView() const = 0;
    // Keeps the web view, hidden, in the keeper for the next page to take (see CStatisticsHtmlView).
    virtual void KeepViewIn(wxWindow* keeper) = 0;
    // The window's title and the page made from the statistics document.
    virtual void ShowStatistics(const std::u16string& title, const std::u16string& statisticsXml) = 0;
    // Called after each document the view loads (its blank document, then the page); none when empty.
    virtual void SetLoadedCall(std::function<void()> loaded) = 0;
    virtual bool IsDocumentReady() const = 0;
    virtual bool IsPageShown() const = 0;
    virtual const std::u16string& GetHtml() const = 0;
};

// The module's one entry: a page on a web view made in the parent with the id (the view the last window
// kept, when there is one); null when the web engine made no view.
using MakeStatisticsWebPageFunction = IStatisticsWebPage* (*)(wxWindow* parent, int id);
inline constexpr char kStatisticsWebPageModule[] = "konfa_statistics_page.so";
inline constexpr char kMakeStatisticsWebPageEntry[] = "KonfaMakeStatisticsWebPage";

} // namespace ondrix::konfa
