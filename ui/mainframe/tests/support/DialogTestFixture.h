// The language table, a fresh settings table and recording dialog services for every test.
#pragma once

#include "ui/mainframe/DialogServices.h"
#include "ui/mainframe/tests/support/DialogDriver.h"

#include "settings/KonfaConfig.h"

#include "foundation/StringTable.h"
#include "settings/ApplicationSettings.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/timer.h>

#include <memory>

namespace ondrix::konfa::testing {

// The language table, a fresh settings table and recording dialog services for every test, and a frame
// that owns the dialogs.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        services = std::make_shared<CRecordingDialogServices>();
        SetDialogServices(services);
        settings = std::make_shared<CKonfaConfig>();
        SetApplicationSettings(settings);
        frame = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(0, 0), wxSize(300, 200));
        frame->Show();
        Settle();
    }
    void TearDown() override {
        frame->Destroy();
        SetDialogServices(nullptr);
        SetApplicationSettings(nullptr);
        Settle(3);
    }
    std::shared_ptr<CRecordingDialogServices> services;
    std::shared_ptr<CKonfaConfig> settings;
    wxFrame* frame = nullptr;
};

} // namespace ondrix::konfa::testing
