// The window's layout table. Positions are those the commands measure from (the Show grid
// starts at cmdShow's right edge and cmdClear's top and stops at cmdStrip's top), so they
// must stay exactly as listed.
#include "tester/form_description.h"

using namespace platform;

namespace tester {
namespace {

using K = ControlKind;

constexpr FormDescription kForm{
    "Corvane Image List Class Tester", 6525, 6285, 3255, 1905,
    0x8000000Fu,  // button face, as a dialog-like window has
};

constexpr ControlDescription kControls[] = {
    {"cmdShow", K::CommandButton, "Show", 60, 1440, 1575, 315, 11},
    {"cmdGet", K::CommandButton, "Get Resource", 60, 60, 1575, 315, 10},
    {"cmdGetPic", K::CommandButton, "Get Picture", 60, 2760, 1515, 315, 9},
    {"picIcon", K::PictureBox, "", 60, 3120, 675, 555, 8},
    {"optStyle(0)", K::OptionButton, "&Normal", 60, 1800, 1575, 195, 7},
    {"optStyle(1)", K::OptionButton, "&Selected", 60, 2040, 1575, 195, 6},
    {"optStyle(2)", K::OptionButton, "&Disabled", 60, 2280, 1575, 195, 5},
    {"optStyle(3)", K::OptionButton, "Cu&t", 60, 2520, 1575, 195, 4},
    {"cmdClear", K::CommandButton, "Clear", 60, 1080, 1575, 315, 3},
    {"cmdSaveIcon", K::CommandButton, "&Save Icon", 60, 3780, 1455, 315, 2},
    {"cmdStrip", K::CommandButton, "Get Picture Strip->", 0, 5220, 1515, 375, 1},
    {"picStrip", K::PictureBox, "", 1740, 5220, 3675, 615, 0},
    {"lblDepth", K::Label, "", 2820, 60, 1095, 255, 21},
    {"lblX", K::Label, "", 2820, 300, 1095, 255, 20},
    {"lblY", K::Label, "", 2820, 540, 1095, 255, 19},
    {"lblImageCount", K::Label, "", 2820, 780, 1095, 255, 18},
    {"lblColour", K::Label, "Colour Depth:", 1800, 60, 1095, 255, 17},
    {"lblWidth", K::Label, "Width:", 1800, 300, 1095, 255, 16},
    {"lblHeight", K::Label, "Height", 1800, 540, 1095, 255, 15},
    {"lblWarning", K::Label, kWarningText, 60, 4140, 1515, 1035, 14},
    {"imgCorvane", K::Image, "", 5040, 60, 1290, 360, -1},
    {"lblCount", K::Label, "Image Count:", 1800, 780, 1095, 255, 13},
    {"lblAddress", K::Label, "www.corvane.example", 4440, 480, 1875, 195, 12},
};

}  // namespace

const FormDescription& FormLayout() { return kForm; }

std::span<const ControlDescription> Controls() { return kControls; }

const ControlDescription* FindControl(std::string_view name) {
    for (const ControlDescription& c : kControls)
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace tester
