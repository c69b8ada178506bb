// The tester window's handlers, step by step as the window's behaviour is laid down: every
// value is read from the list or the controls when it is needed, nothing is cached, and no
// handler traps an error.
#include "tester/frmImageListClass.h"

#include <corvane/platform/app.h>
#include <corvane/platform/screen.h>
#include <corvane/platform/variant.h>

#include <new>

using namespace platform;

namespace tester {
namespace {

// COLORREF keeps its bytes as 0x00BBGGRR, so this is full blue and green with no red; read as
// RRGGBB the same number would be yellow.
constexpr COLORREF kCyan = 0x00FFFF00;         // mask colour of every strip the window adds
constexpr COLORREF kStripBack = 0x0080FF00;    // background of the picture strip
constexpr std::int32_t kGap = 2;               // pixels between images, across and down
constexpr std::int32_t kResource24Bit = 101;
constexpr std::int32_t kResource16Colour = 102;

constexpr std::int32_t kErrObjectNotSet = 91;
constexpr std::int32_t kErrOutOfMemory = 7;
constexpr std::int32_t kErrInvalidPicture = 481;
constexpr std::int32_t kErrPathFileAccess = 75;

// An empty text for a depth the label has no wording for, which leaves the label as it is.
std::string DepthCaption(cCRVNImageList::ColourDepthCode depth) {
    switch (depth) {
        case 0: return "Default";
        case 4: return "16 colours";
        case 8: return "256 colours";
        case 16: return "16 bit";
        case 24: return "24 bit";
        case 32: return "32 bit";
        default: return {};
    }
}

// The start of the neighbouring image, going down or across: from 40 with a size of 24 it gives
// 66, which leaves pixels 64 and 65 empty.
std::int32_t Next(std::int32_t position, std::int32_t size) {
    return host::CheckedAdd(host::CheckedAdd(position, size), kGap);
}

}  // namespace

// An error raised with a number alone gets the standard text for that number. RunEvent relies on
// this when it reports lack of memory with an empty description.
std::string RuntimeErrorMessage(const host::RuntimeError& error) {
    const std::string description = error.Description().empty()
                                        ? host::StandardDescription(error.Number())
                                        : error.Description();
    return "Run-time error '" + std::to_string(error.Number()) + "':\n\n" + description;
}

// Integer division drops the part pixel: 1000 twips at 15 to the pixel give 66, not 67.
std::int32_t PixelsFromTwips(double twips, double twipsPerPixel) {
    const std::int32_t measure = host::CLng(host::Variant(twips));
    const std::int32_t perPixel = host::CLng(host::Variant(twipsPerPixel));
    // A scale of 0.5 or less rounds to 0 here, as halves go to the even neighbour. Dividing by it
    // would be undefined behaviour instead of an error that RunEvent can report.
    if (perPixel == 0) host::RaiseError(11);  // division by zero
    return measure / perPixel;
}

// Only the reference is kept, so the host must outlive the form. Nothing is called on the host
// yet, which lets a host build the form while it is still being built itself.
frmImageListClass::frmImageListClass(FormHost& host) : m_Host(host) {}

frmImageListClass::~frmImageListClass() = default;

cCRVNImageList& frmImageListClass::TheList() {
    if (!m_List) host::RaiseError(kErrObjectNotSet);
    return *m_List;
}

void frmImageListClass::Form_Load() {
    // The list is in m_List before it is set up, so an error in a later step leaves the commands a
    // list to work with. Running this handler again would destroy the old list and its images.
    m_List = std::make_unique<cCRVNImageList>();
    cCRVNImageList& list = *m_List;
    list.OwnerHDC(m_Host.hDC());
    list.ColourDepth(24);
    list.IconSizeX(24);
    list.IconSizeY(24);
    list.Create();
    list.AddFromFile(host::AppPath() + "\\256-1.bmp", IMAGE_BITMAP, host::Variant::Missing(),
                     true, kCyan, host::Variant::Missing());
    const std::string depth = DepthCaption(list.ColourDepth());
    if (!depth.empty()) m_Host.SetCaption("lblDepth", depth);
    m_Host.SetCaption("lblX", std::to_string(list.IconSizeX()));
    m_Host.SetCaption("lblY", std::to_string(list.IconSizeY()));
    m_Host.SetCaption("lblImageCount", std::to_string(list.ImageCount()));
}

void frmImageListClass::Form_Activate() { cmdShow_Click(); }

void frmImageListClass::SurfaceRemade() {
    // Before Form_Load there is nothing to update, since Form_Load asks for the current surface
    // itself.
    if (m_List) m_List->OwnerHDC(m_Host.hDC());
}

void frmImageListClass::cmdShow_Click() {
    // Fetched before anything on the window changes, so that error 91 leaves the captions and the
    // drawing as they were.
    cCRVNImageList& list = TheList();
    m_Host.SetCaption("lblImageCount", std::to_string(list.ImageCount()));
    // With none of these three options on, all three flags are false. DrawImage takes cut before
    // disabled, the reverse of the option order, and the compiler would not notice a swap.
    const host::Variant bSelected(m_Host.Value("optStyle(1)"));
    const host::Variant bDisabled(m_Host.Value("optStyle(2)"));
    const host::Variant bCut(m_Host.Value("optStyle(3)"));
    m_Host.Cls();

    const double twipsX = platform::screen::TwipsPerPixelX();
    const double twipsY = platform::screen::TwipsPerPixelY();
    // Images fill columns from the top edge of cmdClear downwards, and the first column starts at
    // the right edge of cmdShow.
    const std::int32_t startRow = PixelsFromTwips(m_Host.Top("cmdClear"), twipsY);
    std::int32_t x = PixelsFromTwips(m_Host.Left("cmdShow") + m_Host.Width("cmdShow"), twipsX);
    std::int32_t y = startRow;
    const std::int32_t n = list.ImageCount();
    for (std::int32_t i = 1; i <= n; ++i) {
        // Positions in the list count from 1. The coordinates are worked out in 32 bits and
        // narrowed through CheckedInt16 just for this call.
        list.DrawImage(host::Variant(i), m_Host.hDC(), host::CheckedInt16(x),
                       host::CheckedInt16(y), bSelected, bCut, bDisabled, m_Host.BackColor(),
                       0);
        y = Next(y, list.IconSizeY());
        const std::int32_t bottomLimit = PixelsFromTwips(m_Host.Top("cmdStrip"), twipsY);
        // Looks ahead to whether the next image and the gap below it still fit. With startRow 40,
        // a limit of 100 and size 24, images go at 40 and 66; the next would start at 92 and reach
        // 118, so a new column begins. As the test follows the drawing, a column holds at least
        // one image however low the limit is.
        if (Next(y, list.IconSizeY()) > bottomLimit) {
            y = startRow;
            x = Next(x, list.IconSizeX());
        }
    }
}

void frmImageListClass::cmdClear_Click() {
    cCRVNImageList& list = TheList();
    const std::int32_t n = list.ImageCount();
    // From the end, so that every position still to be removed stays valid.
    for (std::int32_t i = n; i >= 1; --i) list.RemoveImage(host::Variant(i));
    // Shows the emptied list: the count is refreshed and the old drawing wiped, with no image left
    // to draw.
    cmdShow_Click();
}

void frmImageListClass::cmdGet_Click() {
    cCRVNImageList& list = TheList();
    // Only decides which strip suits the display; the list keeps the depth it was made with.
    list.ColourDepth(list.SystemColourDepth());
    // Reads back the display's depth set just above: 8 picks the 16-colour strip, while 16, 24 and
    // 32 pick the 24-bit one.
    const std::int32_t id = list.ColourDepth() < 16 ? kResource16Colour : kResource24Bit;
    list.AddFromResourceID(id, host::AppInstance(), IMAGE_BITMAP, host::Variant::Missing(),
                           false, kCyan, host::Variant::Missing());
    cmdShow_Click();
}

void frmImageListClass::cmdGetPic_Click() {
    // On an empty list ItemPicture raises, and picIcon keeps what it showed.
    m_Host.SetPicture("picIcon", TheList().ItemPicture(host::Variant(std::int16_t(1))));
}

// Works from picIcon and never asks for the list, so an icon fetched earlier can still be saved
// after cmdClear_Click has emptied the list.
void frmImageListClass::cmdSaveIcon_Click() {
    const platform::PictureRef picture = m_Host.Picture("picIcon");
    if (!picture)
        host::RaiseError(kErrInvalidPicture, host::AppExeName(),
                         "There is no picture to save: press Get Picture first.");
    std::string why;
    if (!platform::SavePicture(picture, host::AppPath() + "\\Test.ico", &why))
        host::RaiseError(kErrPathFileAccess, host::AppExeName(),
                         "Test.ico could not be written: " + why);
}

void frmImageListClass::cmdStrip_Click() {
    // The strip is made before SetPicture is called, so an error while making it leaves the
    // previous picture in picStrip.
    m_Host.SetPicture("picStrip",
                      TheList().ImagePictureStrip(host::Variant::Missing(),
                                                  host::Variant::Missing(), kStripBack));
}

// Just these two kinds of exception are turned into a report; another kind passes on to the
// caller. The handler must not be null, so a result of ClickHandler has to be tested first.
bool frmImageListClass::RunEvent(Handler handler) {
    try {
        (this->*handler)();
        return true;
    } catch (const host::RuntimeError& error) {
        m_Host.ShowRuntimeError(error);
    } catch (const std::bad_alloc&) {
        m_Host.ShowRuntimeError(host::RuntimeError(kErrOutOfMemory, host::AppExeName(), {}));
    }
    return false;
}

// Names are compared exactly, including case. Option buttons have no entry because cmdShow_Click
// reads their state when it draws.
frmImageListClass::Handler frmImageListClass::ClickHandler(std::string_view control) {
    struct Entry {
        std::string_view control;
        Handler handler;
    };
    static constexpr Entry kHandlers[] = {
        {"cmdShow", &frmImageListClass::cmdShow_Click},
        {"cmdClear", &frmImageListClass::cmdClear_Click},
        {"cmdGet", &frmImageListClass::cmdGet_Click},
        {"cmdGetPic", &frmImageListClass::cmdGetPic_Click},
        {"cmdSaveIcon", &frmImageListClass::cmdSaveIcon_Click},
        {"cmdStrip", &frmImageListClass::cmdStrip_Click},
    };
    for (const Entry& e : kHandlers)
        if (e.control == control) return e.handler;
    return nullptr;
}

}  // namespace tester
