// A window-less FormHost: a real drawing surface of the window's client size (at the
// screen's twips per pixel when it is made), controls that hold their twips, captions,
// option values and pictures, and a record of the run-time errors that reached it.
#pragma once

#include "tester/form_description.h"
#include "tester/frmImageListClass.h"
#include "tester/window_surface.h"

#include <corvane/platform/screen.h>

#include <map>
#include <string>
#include <vector>

namespace tester::testing {

class FakeFormHost : public FormHost {
public:
    FakeFormHost()
        : surface(PixelsFromTwips(FormLayout().clientWidth, platform::screen::TwipsPerPixelX()),
                  PixelsFromTwips(FormLayout().clientHeight, platform::screen::TwipsPerPixelY())) {
        surface.Fill(backColor);
        options["optStyle(0)"] = true;
    }

    platform::HDC hDC() override { return surface.hDC(); }
    platform::OLE_COLOR BackColor() override { return backColor; }
    void Cls() override { surface.Fill(backColor); }
    double Left(std::string_view c) override { return Find(c).left; }
    double Top(std::string_view c) override { return Find(c).top; }
    double Width(std::string_view c) override { return Find(c).width; }
    bool Value(std::string_view option) override { return options[std::string(option)]; }
    void SetCaption(std::string_view label, const std::string& caption) override {
        captions[std::string(label)] = caption;
    }
    void SetPicture(std::string_view box, platform::PictureRef picture) override {
        pictures[std::string(box)] = std::move(picture);
    }
    platform::PictureRef Picture(std::string_view box) override {
        return pictures[std::string(box)];
    }
    void ShowRuntimeError(const platform::host::RuntimeError& error) override {
        errors.push_back(RuntimeErrorMessage(error));
    }

    // Selects one option of the group, as a click on it does.
    void Select(int option) {
        for (int i = 0; i < 4; ++i) options["optStyle(" + std::to_string(i) + ")"] = i == option;
    }

    WindowSurface surface;
    platform::OLE_COLOR backColor = FormLayout().backColor;
    std::map<std::string, std::string> captions;
    std::map<std::string, bool> options;
    std::map<std::string, platform::PictureRef> pictures;
    std::vector<std::string> errors;

private:
    static const ControlDescription& Find(std::string_view name) {
        static const ControlDescription none{};
        const ControlDescription* c = FindControl(name);
        return c ? *c : none;
    }
};

}  // namespace tester::testing
