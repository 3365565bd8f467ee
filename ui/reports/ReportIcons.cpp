// The icons folder reports show: the pictures of the folder list's own file and folder icons.
#include "ui/reports/ReportIcons.h"

#include "ui/framework/GlobalResources.h"

#include <wx/image.h>

#include <array>

namespace ondrix::konfa {

namespace {

class CapturedIcons : public IReportIcons {
public:
    bool GetIconPicture(int icon, ReportIconPicture& picture) const override {
        if (icon < 0 || icon > 1 || pictures[static_cast<size_t>(icon)].width == 0)
            return false;
        picture = pictures[static_cast<size_t>(icon)];
        return true;
    }

    std::array<ReportIconPicture, 2> pictures;
};

// The named picture of the list as blue, green, red and alpha rows; empty when it has none.
ReportIconPicture Capture(const ImageList& images, const std::string& name) {
    ReportIconPicture picture;
    for (int index = 0; index < images.GetImageCount(); ++index) {
        if (images.GetName(index) != name)
            continue;
        const wxBitmap bitmap = images.GetBitmap(index, 1.0);
        if (!bitmap.IsOk())
            return picture;
        wxImage image = bitmap.ConvertToImage();
        if (!image.IsOk())
            return picture;
        if (!image.HasAlpha())
            image.InitAlpha();
        picture.width = image.GetWidth();
        picture.height = image.GetHeight();
        picture.bgra.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4);
        const unsigned char* rgb = image.GetData();
        const unsigned char* alpha = image.GetAlpha();
        for (size_t i = 0; i < static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
             ++i) {
            picture.bgra[i * 4] = rgb[i * 3 + 2];
            picture.bgra[i * 4 + 1] = rgb[i * 3 + 1];
            picture.bgra[i * 4 + 2] = rgb[i * 3];
            picture.bgra[i * 4 + 3] = alpha != nullptr ? alpha[i] : 255;
        }
        return picture;
    }
    return picture;
}

} // namespace

std::shared_ptr<const IReportIcons> CaptureFolderListIcons(const CGlobalResources& resources) {
    const ImageList& images = resources.GetImpl().folderCompareImages;
    auto icons = std::make_shared<CapturedIcons>();
    // The icons the folder list draws before a row's name: a file, and a closed folder.
    icons->pictures[0] = Capture(images, "File");
    icons->pictures[1] = Capture(images, "FolderClosed");
    if (icons->pictures[0].width == 0 && icons->pictures[1].width == 0)
        return nullptr;
    return icons;
}

} // namespace ondrix::konfa
