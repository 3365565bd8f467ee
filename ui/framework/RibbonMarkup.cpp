// The ribbon's markup: its pages, their panels and the commands on them.
#include "ui/framework/RibbonMarkup.h"

#include "platform/Utf.h"
#include "ui/framework/ResourceSymbolTable.h"

#include <unordered_set>

namespace ondrix::konfa {

namespace {

// Cuts one line at its tabs. The views point into the caller's text, which must outlive them. An
// empty line or one of tabs only gives an empty list, and a field that is kept is never empty, so
// callers may read its first character.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        std::string_view field = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
        // Several tabs line the columns up: empty fields between them are no fields.
        if (!field.empty())
            fields.push_back(field);
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

// Resolves a symbol to the id of the first row with that name. The second test goes by the id, not
// by the name given: a row passes when its id belongs to some symbol that begins with "ID_".
int CommandOfSymbol(std::string_view symbol, int line) {
    const ResourceSymbol* found = FindResourceSymbolByName(platform::Utf8ToUtf16(std::string(symbol)));
    if (found == nullptr || !IsRibbonCommand(static_cast<uint32_t>(found->id)))
        throw ExRibbonMarkup(line, "no command named " + std::string(symbol));
    return found->id;
}

// Joins the bits of the listed modes: "text,folder" gives 16 | 32 = 48. Nothing is trimmed, so a
// space after a comma makes an unknown mode.
uint32_t PageModes(std::string_view list, int line) {
    uint32_t modes = 0;
    // The "<=" lets an empty last item be seen: for "text," the position becomes 5, the size of
    // the list, and the empty mode found there throws. After the last item the position is size +
    // 1, which ends the loop.
    for (size_t at = 0; at <= list.size();) {
        size_t comma = list.find(',', at);
        std::string_view mode = list.substr(at, comma == std::string_view::npos ? comma : comma - at);
        at = comma == std::string_view::npos ? list.size() + 1 : comma + 1;
        if (mode == "text")
            modes |= kRibbonModeText;
        else if (mode == "folder")
            modes |= kRibbonModeFolder;
        else if (mode == "binary")
            modes |= kRibbonModeBinary;
        else if (mode == "image")
            modes |= kRibbonModeImage;
        else
            throw ExRibbonMarkup(line, "a page's modes are text, folder, binary and image, not " +
                                           std::string(mode));
    }
    return modes;
}

std::u16string Label(std::string_view text) {
    return platform::Utf8ToUtf16(std::string(text));
}

} // namespace

// Zero stands for an id that is no gallery; IsGalleryItemCommand relies on it.
int FirstGalleryItemCommand(int galleryId) {
    switch (galleryId) {
    case kFilterGallery:
        return ID_PREFERENCE_FILTER0;
    case kExpressionGallery:
        return ID_PREFERENCE_EXPRESSION0;
    case kPairingExpressionGallery:
        return ID_PREFERENCE_PAIRINGEXPRESSION0;
    default:
        return 0;
    }
}

bool IsGalleryItemCommand(int galleryId, int commandId) {
    int first = FirstGalleryItemCommand(galleryId);
    // The range is half-open: 20 consecutive ids, from first to first + 19. Without the test for
    // 0, an unknown gallery would claim the ids 0 to 19.
    return first != 0 && commandId >= first && commandId < first + kGalleryItemCount;
}

// Nesting comes from the order of the lines alone: a panel joins the last page, an item the last
// panel of that page. The first bad line throws, so a caller never gets half a markup.
RibbonMarkup ParseRibbonMarkup(std::string_view text) {
    RibbonMarkup markup;
    int lineNumber = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::vector<std::string_view> fields = SplitFields(line);
        if (fields.empty() || fields[0].front() == '#')
            continue;
        const std::string_view kind = fields[0];
        if (kind == "page") {
            if (fields.size() != 2 && fields.size() != 3)
                throw ExRibbonMarkup(lineNumber, "a page has a label and its modes");
            markup.pages.push_back(
                {Label(fields[1]), {}, fields.size() == 3 ? PageModes(fields[2], lineNumber) : 0});
        } else if (kind == "panel") {
            if (markup.pages.empty())
                throw ExRibbonMarkup(lineNumber, "a panel outside a page");
            if (fields.size() != 2)
                throw ExRibbonMarkup(lineNumber, "a panel has a label and nothing else");
            markup.pages.back().panels.push_back({Label(fields[1]), {}});
        } else if (kind == "button" || kind == "gallery") {
            // This must come before the back() calls below, which need vectors that are not empty.
            // A new page starts without panels, so a command cannot follow a page entry directly.
            if (markup.pages.empty() || markup.pages.back().panels.empty())
                throw ExRibbonMarkup(lineNumber, "a command outside a panel");
            RibbonItem item;
            if (kind == "button") {
                if (fields.size() < 2 || fields.size() > 4)
                    throw ExRibbonMarkup(lineNumber, "a button has a command, its looks and a label");
                item.commandId = CommandOfSymbol(fields[1], lineNumber);
                // With empty fields dropped, the third field is taken as the looks whatever it
                // holds. A button with a label therefore has to spell its looks out, if only as
                // "small".
                std::string_view looks = fields.size() > 2 ? fields[2] : std::string_view("small");
                for (size_t at = 0; at <= looks.size();) {
                    size_t comma = looks.find(',', at);
                    std::string_view look =
                        looks.substr(at, comma == std::string_view::npos ? comma : comma - at);
                    at = comma == std::string_view::npos ? looks.size() + 1 : comma + 1;
                    if (look == "large")
                        item.large = true;
                    else if (look == "toggle")
                        item.toggle = true;
                    else if (look != "small")
                        throw ExRibbonMarkup(lineNumber,
                                             "a button is large, small or toggle, not " + std::string(look));
                }
                if (fields.size() == 4)
                    item.label = Label(fields[3]);
            } else {
                if (fields.size() != 4)
                    throw ExRibbonMarkup(lineNumber, "a gallery has its list, a picture and a label");
                item.kind = RibbonItem::Kind::Gallery;
                const std::string list(fields[1]);
                // The number is compared as text, so "0760" names no gallery. Zero can mark the
                // failure because no gallery has that id.
                item.commandId = list == "760"   ? kFilterGallery
                                 : list == "761" ? kExpressionGallery
                                 : list == "762" ? kPairingExpressionGallery
                                                 : 0;
                if (item.commandId == 0)
                    throw ExRibbonMarkup(lineNumber, "no gallery " + list);
                item.pictureCommandId = CommandOfSymbol(fields[2], lineNumber);
                item.large = true;
                item.label = Label(fields[3]);
            }
            markup.pages.back().panels.back().items.push_back(std::move(item));
        } else {
            throw ExRibbonMarkup(lineNumber, "unknown entry " + std::string(kind));
        }
    }
    if (markup.pages.empty())
        throw ExRibbonMarkup(lineNumber, "no page");
    return markup;
}

// The set is filled on the first call, and C++ makes that initialisation thread-safe. Later calls
// are a hash lookup.
bool IsRibbonCommand(uint32_t commandId) {
    // Built once from the symbol table: every command whose symbol begins with "ID_".
    static const std::unordered_set<uint32_t> commands = [] {
        std::unordered_set<uint32_t> set;
        // Only the closing row may have the id 0, as the walk stops there. The rows before it need
        // a name that is not null, since a string_view is made from it.
        for (const ResourceSymbol* row = ResourceSymbolTable; row->id != 0; ++row)
            if (std::string_view(row->name).starts_with("ID_"))
                set.insert(static_cast<uint32_t>(row->id));
        return set;
    }();
    return commands.contains(commandId);
}

} // namespace ondrix::konfa
