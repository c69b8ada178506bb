// The tester window as it is laid out: its caption, client size and placement, and its
// controls with their captions, positions and sizes in twips (1/1440 inch) relative to
// the client area, in the order the window holds them. Both the real window and the
// test double build themselves from this one table.
#pragma once

#include <corvane/platform/wintypes.h>

#include <span>
#include <string_view>

namespace tester {

enum class ControlKind { CommandButton, OptionButton, PictureBox, Label, Image };

struct ControlDescription {
    std::string_view name;     // "cmdShow", "optStyle(2)", ...
    ControlKind kind;
    std::string_view caption;  // "&" marks the access key
    int left;                  // twips
    int top;
    int width;
    int height;
    int tabIndex;              // -1 for controls that take no focus
};

struct FormDescription {
    std::string_view caption;
    int clientWidth;   // twips
    int clientHeight;
    int left;          // client area's top-left corner from the screen's, twips
    int top;
    platform::OLE_COLOR backColor;
};

const FormDescription& FormLayout();
std::span<const ControlDescription> Controls();
// Null for a name the window has no control of.
const ControlDescription* FindControl(std::string_view name);

// The sentence lblWarning shows. Saving works at every size; what a user should know is
// that the file keeps the list's size, which not every program shows.
inline constexpr std::string_view kWarningText =
    "Icons are saved at the list's 24 x 24 size, which some programs do not show.";

}  // namespace tester
