// The program's resource symbols.
#pragma once

#include "documents/CommandIds.h"

#include <cstdint>
#include <string_view>

// The program's resource symbols: every command id under its symbol name, and the documentation topics of
// dialogs, menus, toolbars and message prompts. Toolbar layouts store buttons by these names, and the help
// lookup finds topics by their help context numbers.

namespace ondrix::konfa {

struct ResourceSymbol {
    int32_t id;
    // The id plus 0x10000 for a command, 0x20000 for a dialog, menu or toolbar, 0x30000 for a message prompt.
    int32_t helpContext;
    const char* name;
};

// Rows in their fixed order, closed by a row whose id is 0. Ids and names repeat: every lookup takes the
// first matching row.
extern const ResourceSymbol ResourceSymbolTable[];

// The first row with the id, or null.
const ResourceSymbol* FindResourceSymbol(int32_t id);
// The first row whose name equals the text unit for unit (ASCII names against UTF-16 text), or null.
const ResourceSymbol* FindResourceSymbolByName(std::u16string_view name);
// The first row with the help context number, or null.
const ResourceSymbol* FindResourceSymbolByHelpContext(int32_t helpContext);

// The ids the main window gives its toolbars, in layout order.
inline constexpr int IDR_TOOLBAR0 = 170;
inline constexpr int kToolBarIdCount = 10;

} // namespace ondrix::konfa
