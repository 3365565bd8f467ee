// Rows of report lists with check boxes.
#include "ui/framework/ListRows.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/listctrl.h>

namespace ondrix::konfa {
namespace {

TEST(ListRows, RowsCarryNameExpressionAndCheck) {
    wxFrame frame(nullptr, wxID_ANY, "rows");
    auto* list = new wxListCtrl(&frame, wxID_ANY, wxDefaultPosition, wxSize(300, 200), wxLC_REPORT);
    list->AppendColumn("Name");
    list->AppendColumn("Expression");
    ASSERT_TRUE(list->EnableCheckBoxes());
    engine::RegularExpressionOption on(u"^\\s*//", u"Comments \u00fcber alles", u"", u"*", true, false);
    engine::RegularExpressionOption off(u"[0-9]+", u"Numbers", u"", u"*", false, true);
    EXPECT_EQ(InsertListRow(*list, on), 0);
    EXPECT_EQ(InsertListRow(*list, off), 1);
    EXPECT_EQ(list->GetItemText(0, 0), wxString::FromUTF8("Comments \xc3\xbc"
                                                          "ber alles"));
    EXPECT_EQ(list->GetItemText(0, 1), "^\\s*//");
    EXPECT_EQ(list->GetItemText(1, 1), "[0-9]+");
    EXPECT_TRUE(list->IsItemChecked(0));
    EXPECT_FALSE(list->IsItemChecked(1));
}

} // namespace
} // namespace ondrix::konfa
