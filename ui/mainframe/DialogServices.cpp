// What the dialogs ask of the application.
#include "ui/mainframe/DialogServices.h"

namespace ondrix::konfa {

namespace {
// Keeps the one services object that dialogs reach through GetDialogServices, starting with a
// recorder so that there is an object to refer to from the first call.
std::shared_ptr<IDialogServices>& Installed() {
    static std::shared_ptr<IDialogServices> services = std::make_shared<CRecordingDialogServices>();
    return services;
}
} // namespace

void CHelpNotInstalledDialogServices::ShowHelpTopicById(uint32_t topicId) {
    CRecordingDialogServices::ShowHelpTopicById(topicId);
    if (m_tell)
        m_tell(u"Help is not installed.");
}

void CHelpNotInstalledDialogServices::ShowOverview() {
    CRecordingDialogServices::ShowOverview();
    if (m_tell)
        m_tell(u"Help is not installed.");
}

IDialogServices& GetDialogServices() {
    return *Installed();
}

void SetDialogServices(std::shared_ptr<IDialogServices> services) {
    // A null argument installs a fresh recorder, so the pointer is never null. References fetched
    // earlier do not keep the replaced object alive.
    Installed() = services ? std::move(services) : std::make_shared<CRecordingDialogServices>();
}

} // namespace ondrix::konfa
