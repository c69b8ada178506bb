// Picture objects, as picture.h promises them: one class answers to IUnknown, IPicture
// and IPictureDisp, and sizes and drawing ask the handle each time rather than keep a copy.
#include <corvane/platform/picture.h>

#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include "platform/gdi/call_counter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace platform {

// Wraps an icon or bitmap handle in a reference-counted picture object. OleCreatePictureIndirect
// checks the descriptor and the interface asked for, then hands out a PictureObject that already
// carries one reference. PictureRef holds such a pointer, adding a reference when copied and
// releasing it when reset or destroyed. The last Release deletes the object, and an owned handle
// goes with it. A global count follows construction and destruction.
bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

const GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID IID_IPicture = {0x7BF80980, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};
const GUID IID_IPictureDisp = {0x7BF80981, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};

namespace {

// Pictures are made, shared and dropped on any thread: the count and each picture's
// references are atomics.
std::atomic<std::uint64_t> g_live{0};

bool KnownInterface(const GUID& iid) {
    return iid == IID_IUnknown || iid == IID_IPicture || iid == IID_IPictureDisp;
}

class PictureObject final : public IPicture {
public:
    PictureObject(HANDLE32 handle, UINT type, bool own) : handle_(handle), type_(type), own_(own) {
        ++g_live;
    }

    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!KnownInterface(iid)) return E_NOINTERFACE;
        // The reference belongs to whoever receives the pointer, so each successful query needs
        // its own Release.
        AddRef();
        *out = static_cast<IPicture*>(this);
        return S_OK;
    }
    std::uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t Release() override {
        // fetch_sub gives the count before the subtraction: from 1, left is 0 and the object goes.
        // The acquire-release order lets the deleting thread see what other threads did before
        // dropping theirs. After the delete only the local may be read.
        const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }
    HRESULT get_Handle(HANDLE32* handle) override {
        if (!handle) return E_POINTER;
        *handle = handle_;
        return S_OK;
    }
    HRESULT get_Type(UINT* type) override {
        if (!type) return E_POINTER;
        *type = type_;
        return S_OK;
    }
    HRESULT get_SizePixels(int* width, int* height) override {
        if (!width || !height) return E_POINTER;
        const calls::OwnCalls ownCalls;
        return Size(*width, *height) ? S_OK : E_FAIL;
    }
    HRESULT Render(HDC hdc, int x, int y, int cx, int cy) override {
        const calls::OwnCalls ownCalls;
        if (type_ == PICTYPE_ICON)
            return DrawIconEx(hdc, x, y, handle_, cx, cy, 0, 0, DI_NORMAL) ? S_OK : E_FAIL;
        // A bitmap is cropped to cx by cy, whereas the icon branch passes them on as the size to
        // draw.
        return RenderBitmap(hdc, x, y, cx, cy);
    }

private:
    // Being private, it can be reached only through Release, so no outside delete can bypass the
    // count.
    ~PictureObject() {
        const calls::OwnCalls ownCalls;
        if (own_) {
            // PICTYPE_ICON covers cursors too, so a handle that DestroyIcon refuses is tried as a
            // cursor.
            if (type_ == PICTYPE_BITMAP) DeleteObject(handle_);
            else if (!DestroyIcon(handle_)) DestroyCursor(handle_);
        }
        --g_live;
    }

    bool Size(int& width, int& height) const {
        if (type_ == PICTYPE_ICON) return IconSize(handle_, &width, &height);
        BITMAP bm{};
        if (GetObjectA(handle_, sizeof bm, &bm) != int(sizeof bm)) return false;
        width = bm.bmWidth;
        height = bm.bmHeight;
        return true;
    }

    HRESULT RenderBitmap(HDC hdc, int x, int y, int cx, int cy) const {
        int w = 0, h = 0;
        // Negative extents fail here; zero passes.
        if (!Size(w, h) || cx < 0 || cy < 0) return E_FAIL;
        const HDC mem = CreateCompatibleDC(hdc);
        if (!mem) return E_FAIL;
        const HGDIOBJ old = SelectObject(mem, handle_);
        BOOL ok = 0;
        if (old) {
            // Copies without stretching: a 100 x 50 bitmap asked for at 40 x 80 draws 40 x 50.
            ok = BitBlt(hdc, x, y, std::min(cx, w), std::min(cy, h), mem, 0, 0, SRCCOPY);
            // The bitmap must leave the memory DC before that is deleted, since a bitmap still
            // selected in a DC cannot be deleted.
            SelectObject(mem, old);
        }
        DeleteDC(mem);
        return ok ? S_OK : E_FAIL;
    }

    // Starts at 1 for the creator, which is why the factory calls no AddRef.
    std::atomic<std::uint32_t> refs_{1};
    HANDLE32 handle_;
    UINT type_;
    bool own_;
};

// Lets only two types through, so later code may treat whatever is not an icon as a bitmap.
bool ValidHandle(const PICTDESC& desc) {
    if (desc.picType == PICTYPE_ICON) return IconSize(desc.icon.hicon, nullptr, nullptr);
    if (desc.picType == PICTYPE_BITMAP) return GetObjectType(desc.bmp.hbitmap) == OBJ_BITMAP;
    return false;
}

}  // namespace

PictureRef::PictureRef(const PictureRef& other) noexcept : p_(other.p_) {
    if (p_) p_->AddRef();
}
// The by-value parameter already holds its own reference; after the swap it releases the old
// picture on leaving. Self-assignment therefore leaves the count unchanged.
PictureRef& PictureRef::operator=(PictureRef other) noexcept {
    std::swap(p_, other.p_);
    return *this;
}
PictureRef::~PictureRef() { reset(); }
void PictureRef::reset() noexcept {
    if (p_) p_->Release();
    // Clearing the pointer makes a second reset, or the destructor after one, do nothing.
    p_ = nullptr;
}

// The handle is lent, not given: an owned one dies with the picture's last reference. An empty
// reference gives 0.
HANDLE32 PictureRef::Handle() const {
    HANDLE32 h = 0;
    if (p_) p_->get_Handle(&h);
    return h;
}
UINT PictureRef::Type() const {
    UINT t = PICTYPE_NONE;
    if (p_) p_->get_Type(&t);
    return t;
}
int PictureRef::Width() const {
    int w = 0, h = 0;
    if (p_ && p_->get_SizePixels(&w, &h) != S_OK) w = 0;
    return w;
}
int PictureRef::Height() const {
    int w = 0, h = 0;
    if (p_ && p_->get_SizePixels(&w, &h) != S_OK) h = 0;
    return h;
}

std::uint64_t LivePictures() { return g_live.load(std::memory_order_relaxed); }

// A picture of an icon (or cursor) or a bitmap handle; the handle must be alive. With
// fOwn the picture destroys the handle with its last reference; on failure nothing is
// made and the handle stays the caller's.
HRESULT OleCreatePictureIndirect(const PICTDESC* desc, const GUID& iid, BOOL own, void** out) {
    using namespace platform;
    PLATFORM_COUNT_CALL(OleCreatePictureIndirect);
    const calls::OwnCalls ownCalls;  // what it calls on the way is its own doing
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!desc) return E_POINTER;
    // The size must match exactly, and is tested first so that ValidHandle reads only a descriptor
    // of the expected layout.
    if (desc->cbSizeofstruct != sizeof(PICTDESC) || !ValidHandle(*desc)) return E_INVALIDARG;
    // Refused before construction, because deleting a finished picture that owns its handle would
    // destroy what must stay the caller's.
    if (!KnownInterface(iid)) return E_NOINTERFACE;
    const HANDLE32 handle = desc->picType == PICTYPE_ICON ? desc->icon.hicon : desc->bmp.hbitmap;
    PictureObject* picture = new (std::nothrow) PictureObject(handle, desc->picType, own != 0);
    if (!picture) return E_OUTOFMEMORY;
    *out = static_cast<IPicture*>(picture);
    return S_OK;
}

}  // namespace platform
