// The syntax definitions and lexers the text views colour with, shared by every view of the program.
#include "ui/textview/TextViewSyntax.h"

#include "ui/framework/GlobalResources.h"
#include "ui/textview/EditingControlLexers.h"

namespace ondrix::konfa {

namespace {
struct Installed {
    std::shared_ptr<Styles> styles;
    bool loaded = false;
};

Installed& TheStyles() {
    static Installed installed;
    return installed;
}
} // namespace

std::shared_ptr<Styles> GetTextViewStyles() {
    Installed& installed = TheStyles();
    if (installed.styles || installed.loaded)
        return installed.styles;
    // The program's definitions belong to its global resources.
    if (std::shared_ptr<CGlobalResources> resources = GetGlobalResources()) {
        const std::shared_ptr<Styles>& styles = resources->GetImpl().styles;
        return styles && !styles->GetBaseMap().empty() ? styles : nullptr;
    }
    installed.loaded = true;
    std::unique_ptr<Styles> styles = LoadStyles();
    if (styles && !styles->GetBaseMap().empty())
        installed.styles = std::move(styles);
    return installed.styles;
}

void SetTextViewStyles(std::shared_ptr<Styles> styles) {
    Installed& installed = TheStyles();
    installed.styles = std::move(styles);
    installed.loaded = true;
}

LexerCatalogue& GetTextViewLexers() {
    LexerCatalogue& catalogue = LexerCatalogue::Instance();
    // The application may have registered them already at start-up.
    if (catalogue.Find(u"cpp") == nullptr)
        RegisterEditingControlLexers(catalogue);
    return catalogue;
}

} // namespace ondrix::konfa
