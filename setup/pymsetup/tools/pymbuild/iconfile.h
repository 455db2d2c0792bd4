// A .ico file as icon resources: one RT_ICON per image and the RT_GROUP_ICON directory naming them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "peimage.h"

namespace pymbuild {

class IconFile {
public:
    struct Image {
        uint8_t width = 0, height = 0, colors = 0;  // 0 stands for 256 pixels, and for no palette
        uint16_t planes = 0, bit_count = 0;
        std::vector<uint8_t> data;  // PNG, or a BITMAPINFOHEADER with its pixels and mask
    };

    // Reads an icon file; nullopt with the reason for anything else (a cursor, no images, an image outside the
    // file or neither PNG nor a bitmap).
    static std::optional<IconFile> Parse(const std::vector<uint8_t>& bytes, std::string& error);

    const std::vector<Image>& Images() const { return images_; }
    // The RT_GROUP_ICON bytes naming the images as RT_ICON first_id, first_id + 1 ...
    std::vector<uint8_t> GroupBytes(uint16_t first_id) const;
    // Sets the group `group` and its images as RT_ICON first_id ...; the icons the group named before are removed
    // first. False with the reason when the ids do not fit.
    bool AddTo(PeImage& image, const ResId& group, uint16_t first_id, std::string& error) const;

private:
    std::vector<Image> images_;
};

}  // namespace pymbuild
