// The icons folder reports show: the folder list's own file and folder icons, and their adornments.
#include "ui/reports/ReportIcons.h"

#include "ui/framework/GlobalResources.h"

#include <wx/image.h>

#include <array>

namespace ondrix::konfa {

namespace {

// The adornment laid over a picture, where its pixels are not transparent: it covers the picture by its
// own opacity.
void DrawOver(ReportIconPicture& picture, const ReportIconPicture& adornment) {
    if (adornment.width != picture.width || adornment.height != picture.height)
        return;
    for (size_t i = 0; i + 3 < picture.bgra.size(); i += 4) {
        const unsigned over = adornment.bgra[i + 3];
        for (size_t c = 0; c < 3; ++c)
            picture.bgra[i + c] = static_cast<uint8_t>(
                (adornment.bgra[i + c] * over + picture.bgra[i + c] * (255 - over)) / 255);
        picture.bgra[i + 3] = static_cast<uint8_t>(over + picture.bgra[i + 3] * (255 - over) / 255);
    }
}

class CapturedIcons : public IReportIcons {
public:
    bool GetIconPicture(int icon, ReportIconPicture& result) const override {
        const int base = icon & kReportIconPictureMask;
        if (base < 0 || base >= static_cast<int>(pictures.size()) ||
            pictures[static_cast<size_t>(base)].width == 0)
            return false;
        result = pictures[static_cast<size_t>(base)];
        if ((icon & kReportIconNewer) != 0)
            DrawOver(result, newer);
        else if ((icon & kReportIconLink) != 0)
            DrawOver(result, link);
        return true;
    }

    // By ReportIcon: file, closed folder, open folder.
    std::array<ReportIconPicture, 3> pictures;
    ReportIconPicture newer;
    ReportIconPicture link;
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
    // The icons the folder list draws before a row's name, and the adornments it draws over them.
    icons->pictures[kReportIconFile] = Capture(images, "File");
    icons->pictures[kReportIconFolder] = Capture(images, "FolderClosed");
    icons->pictures[kReportIconFolderOpen] = Capture(images, "FolderOpen");
    icons->newer = Capture(images, "NewerAdornment");
    icons->link = Capture(images, "SymLinkAdornment");
    if (icons->pictures[kReportIconFile].width == 0 && icons->pictures[kReportIconFolder].width == 0)
        return nullptr;
    return icons;
}

} // namespace ondrix::konfa
