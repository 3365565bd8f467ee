// The ribbon's markup: its pages, their panels and the commands on them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The ribbon's markup, read from the language folder beside the message texts, and the set of commands the
// ribbon asks the frame about. The markup is text, one entry a line, fields apart by tabs:
//   page    <label>  [<modes>]
//   panel   <label>
//   button  <command symbol>  [large][,toggle]  [label]
//   gallery <760|761|762>     <picture command symbol>  <label>
// A button without a label shows its command's name from the message texts. A page with modes (a comma
// list of text, folder, binary, image) shows only while a comparison window of one of those kinds is the
// active one; a page without shows always. Blank lines and lines starting with '#' are comments.

namespace ondrix::konfa {

// The galleries that list the folder filter schemes, the regular expressions and the pairing expressions.
inline constexpr int kFilterGallery = 760;
inline constexpr int kExpressionGallery = 761;
inline constexpr int kPairingExpressionGallery = 762;
inline constexpr int kGalleryItemCount = 20;

// The ribbon's modes: the kinds of comparison window, one bit each, as the views answer them.
inline constexpr uint32_t kRibbonModeText = 16;
inline constexpr uint32_t kRibbonModeFolder = 32;
inline constexpr uint32_t kRibbonModeBinary = 64;
inline constexpr uint32_t kRibbonModeImage = 128;

// The item commands of a gallery: the first one, and whether an id is one of them.
int FirstGalleryItemCommand(int galleryId);
bool IsGalleryItemCommand(int galleryId, int commandId);

struct RibbonItem {
    enum class Kind { Button, Gallery };
    Kind kind = Kind::Button;
    int commandId = 0;
    bool large = false;
    // The button shows its command's check mark as pressed.
    bool toggle = false;
    // A gallery's picture is that of this command; a button shows its own.
    int pictureCommandId = 0;
    std::u16string label;

    bool operator==(const RibbonItem&) const = default;
};

struct RibbonPanel {
    std::u16string label;
    std::vector<RibbonItem> items;
    bool operator==(const RibbonPanel&) const = default;
};

struct RibbonPage {
    std::u16string label;
    std::vector<RibbonPanel> panels;
    // The modes the page shows in; 0: always.
    uint32_t modes = 0;
    bool operator==(const RibbonPage&) const = default;
};

struct RibbonMarkup {
    std::vector<RibbonPage> pages;
    bool operator==(const RibbonMarkup&) const = default;
};

// A markup that cannot be read: the line (from 1) and what is wrong with it.
class ExRibbonMarkup : public std::runtime_error {
public:
    ExRibbonMarkup(int line, const std::string& what)
        : std::runtime_error("ribbon markup line " + std::to_string(line) + ": " + what), m_line(line) {}
    int GetLine() const { return m_line; }

private:
    int m_line;
};

// Reads UTF-8 markup; throws ExRibbonMarkup for an unknown entry or command, an entry outside its page or
// panel, or markup without a page.
RibbonMarkup ParseRibbonMarkup(std::string_view text);

// Whether the ribbon asks the frame for the command's label and states: commands whose symbol begins with
// "ID_".
bool IsRibbonCommand(uint32_t commandId);

// Whether a page of the modes shows while the ribbon is in the modes given.
inline bool IsRibbonPageShown(uint32_t pageModes, uint32_t modes) {
    return pageModes == 0 || (pageModes & modes) != 0;
}

} // namespace ondrix::konfa
