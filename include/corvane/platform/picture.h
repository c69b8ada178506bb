// Picture objects: a counted reference to one icon or one bitmap handle, made by
// OleCreatePictureIndirect. An owning picture (fOwn TRUE) destroys its handle when the last
// reference goes. PictureRef is the smart reference callers hold.
//
// A new picture holds one reference, its creator's. A handle destroyed behind the picture's
// back (fOwn FALSE) makes its size and drawing give E_FAIL, never a crash. A bitmap is drawn
// by a copy of the part that fits in cx x cy, not stretched.
#pragma once

#include <corvane/platform/wintypes.h>

#include <string>

namespace platform {

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);
bool operator==(const GUID& a, const GUID& b);

extern const GUID IID_IUnknown;
extern const GUID IID_IPicture;      // {7BF80980-BF32-101A-8BBB-00AA00300CAB}
extern const GUID IID_IPictureDisp;  // {7BF80981-BF32-101A-8BBB-00AA00300CAB}

constexpr UINT PICTYPE_UNINITIALIZED = UINT(-1);
constexpr UINT PICTYPE_NONE = 0;
constexpr UINT PICTYPE_BITMAP = 1;
constexpr UINT PICTYPE_METAFILE = 2;
constexpr UINT PICTYPE_ICON = 3;

// The 20-byte picture description (32-bit layout). The members of the union have named
// types: ISO C++ allows no type to be declared inside an anonymous union, and a strict
// compiler refuses the header of every program that includes it otherwise.
struct PICTDESC {
    struct Bitmap {
        HBITMAP hbitmap;
        HPALETTE hpal;
    };
    struct Icon {
        HICON hicon;
    };
    struct Metafile {
        std::uint32_t hmeta;
        std::int32_t xExt;
        std::int32_t yExt;
    };

    UINT cbSizeofstruct;
    UINT picType;
    union {
        Bitmap bmp;
        Icon icon;
        Metafile wmf;
    };
};
static_assert(sizeof(PICTDESC) == 20);

// The picture interface; IPictureDisp is the same object answering to another identifier.
struct IPicture {
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
    virtual HRESULT get_Handle(HANDLE32* handle) = 0;
    virtual HRESULT get_Type(UINT* type) = 0;
    // Size in pixels (the original API reports HIMETRIC; pixels are what callers here need).
    virtual HRESULT get_SizePixels(int* width, int* height) = 0;
    // Draws the picture at (x, y), cx x cy pixels, onto hdc; icons with their mask.
    virtual HRESULT Render(HDC hdc, int x, int y, int cx, int cy) = 0;

protected:
    ~IPicture() = default;
};
using IPictureDisp = IPicture;

HRESULT OleCreatePictureIndirect(const PICTDESC* desc, const GUID& iid, BOOL own, void** out);

// Holds one reference; copying adds one, destruction releases one.
class PictureRef {
public:
    PictureRef() = default;
    explicit PictureRef(IPicture* adopt) noexcept : p_(adopt) {}  // takes over one reference
    PictureRef(const PictureRef& other) noexcept;
    PictureRef(PictureRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    PictureRef& operator=(PictureRef other) noexcept;
    ~PictureRef();

    IPicture* get() const noexcept { return p_; }
    IPicture* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    void reset() noexcept;

    HANDLE32 Handle() const;  // 0 without a picture
    UINT Type() const;        // PICTYPE_NONE without a picture
    int Width() const;        // pixels
    int Height() const;

private:
    IPicture* p_ = nullptr;
};

// Writes the picture in its own format: an icon as .ico (colour and mask, its real size),
// a bitmap as .bmp. The file gets the whole new content or keeps its old one; a link is
// saved through to the file it names, and an existing file keeps its mode (and owner,
// where the process may set it). Paths are made native by NativePath. Returns false and
// a message saying what failed and where on failure, which is also the last error's
// reason (LastErrorText) beside its code: ERROR_DISK_FULL, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED (a folder in the file's place, a place that may not be written),
// ERROR_INVALID_PARAMETER (no picture, no name), ERROR_NOT_ENOUGH_MEMORY, ERROR_WRITE_FAULT.
bool SavePicture(const PictureRef& picture, const std::string& path, std::string* error);

// Number of picture objects alive, for tests.
std::uint64_t LivePictures();

}  // namespace platform
