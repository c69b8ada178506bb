// The tester window's behaviour: Form_Load, Form_Activate and the command handlers, written
// against FormHost, the few facilities of the window and its controls they need. The Qt
// window implements FormHost for users; tests implement it without any window.
//
// Promises:
// - The window owns one cCRVNImageList, made by Form_Load and kept until the form goes.
// - Handlers trap nothing themselves: a run-time error ends the handler at once (the steps
//   after it, a pending Show included, do not run). RunEvent is the host's side of that:
//   it hands the error to FormHost::ShowRuntimeError and returns, so the window stays usable.
// - Save Icon with no picture in picIcon, or a file that cannot be written, raises a
//   run-time error with a clear description and writes no file.
#pragma once

#include <corvane/imagelist/cCRVNImageList.h>
#include <corvane/platform/picture.h>
#include <corvane/platform/runtime_error.h>
#include <corvane/platform/wintypes.h>

#include <memory>
#include <string>
#include <string_view>

namespace tester {

// The window and its controls as the handlers see them. Controls are named as in the
// layout table ("cmdShow", "optStyle(3)", "lblDepth", "picIcon").
class FormHost {
public:
    // The window's drawing surface, valid until the host makes a new one and says so by
    // frmImageListClass::SurfaceRemade.
    virtual platform::HDC hDC() = 0;
    virtual platform::OLE_COLOR BackColor() = 0;    // the window's background colour
    virtual void Cls() = 0;               // fills the surface with the background colour
    virtual double Left(std::string_view control) = 0;  // twips
    virtual double Top(std::string_view control) = 0;
    virtual double Width(std::string_view control) = 0;
    virtual bool Value(std::string_view option) = 0;    // an option button's state
    virtual void SetCaption(std::string_view label, const std::string& caption) = 0;
    // A picture box takes a reference to the picture (none empties it); one that sizes
    // itself to its picture does so here.
    virtual void SetPicture(std::string_view pictureBox, platform::PictureRef picture) = 0;
    virtual platform::PictureRef Picture(std::string_view pictureBox) = 0;
    // Reports an error that reached the host (a modal message in the real window).
    virtual void ShowRuntimeError(const platform::host::RuntimeError& error) = 0;

protected:
    ~FormHost() = default;
};

// "Run-time error 'N':" and the description, as the host's message shows it.
std::string RuntimeErrorMessage(const platform::host::RuntimeError& error);

// Twips to pixels as the commands measure: the twips taken to a whole number (halves to
// the even neighbour), divided by the twips per pixel taken likewise, remainder dropped.
std::int32_t PixelsFromTwips(double twips, double twipsPerPixel);

class frmImageListClass {
public:
    explicit frmImageListClass(FormHost& host);
    ~frmImageListClass();
    frmImageListClass(const frmImageListClass&) = delete;
    frmImageListClass& operator=(const frmImageListClass&) = delete;

    void Form_Load();
    void Form_Activate();
    void cmdShow_Click();
    void cmdClear_Click();
    void cmdGet_Click();
    void cmdGetPic_Click();
    void cmdSaveIcon_Click();
    void cmdStrip_Click();

    using Handler = void (frmImageListClass::*)();
    // Runs an event handler as the host does: false when it ended with a run-time error,
    // which has gone to the host's ShowRuntimeError.
    bool RunEvent(Handler handler);
    // The click handler of a command button, by name; null for a control without one.
    static Handler ClickHandler(std::string_view control);

    // The host made its drawing surface anew: the list takes the new one as its owner.
    void SurfaceRemade();

    // The window's list (null before Form_Load); for the host and tests to inspect.
    cCRVNImageList* List() { return m_List.get(); }

private:
    cCRVNImageList& TheList();  // error 91 before Form_Load made it

    FormHost& m_Host;
    std::unique_ptr<cCRVNImageList> m_List;
};

}  // namespace tester
