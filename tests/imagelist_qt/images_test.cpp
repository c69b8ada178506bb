// List images, pictures and device contexts as Qt images, and Qt images into lists.
#include <corvane/imagelist_qt/images.h>
#include <corvane/platform/gdi.h>
#include <corvane/platform/runtime_error.h>
#include "platform/gdi/diagnostics.h"
#include <corvane/platform/screen.h>
#include "tests/imagelist_qt/bridge_fixtures.h"

#include <QPainter>
#include <QtTest>

#include <map>

using namespace platform;

using namespace bridge_test;
using imagelist_qt::Look;

// Lets a Look travel in a QVariant, which addColumn and QFETCH need for the data table.
Q_DECLARE_METATYPE(Look)

namespace {

// Pixels where two images differ, as "x,y: got want" for the failure message.
QString FirstDifference(const QImage& got, const QImage& want) {
    // Checked first because the loops use the size of `got` for both images; a smaller `want`
    // would be read outside its bounds.
    if (got.size() != want.size()) return QStringLiteral("sizes differ");
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (got.pixel(x, y) != want.pixel(x, y))
                return QStringLiteral("%1,%2: %3 %4").arg(x).arg(y)
                    .arg(got.pixel(x, y), 8, 16, QChar('0')).arg(want.pixel(x, y), 8, 16, QChar('0'));
    // An empty string means the images are equal. Callers compare it with QString(), so a failure
    // prints the first differing pixel.
    return {};
}

// Turns one look into DrawImage's three switches: Selected gives true, false, false, and Normal
// gives three times false, the plain drawing.
bool DrawFlag(Look look, Look flag) { return look == flag; }

}  // namespace

class ImagesTest : public QObject {
    Q_OBJECT

private slots:
    // Each look, laid over a background, is what DrawImage draws there; its alpha is 0 or 255.
    void looks_match_the_lists_own_drawing_data() {
        // The column names must match the variable names in the QFETCH lines of the test below.
        QTest::addColumn<Look>("look");
        QTest::addColumn<int>("depth");
        QTest::newRow("normal") << Look::Normal << 24;
        QTest::newRow("selected") << Look::Selected << 24;
        QTest::newRow("cut") << Look::Cut << 24;
        QTest::newRow("disabled") << Look::Disabled << 24;
        QTest::newRow("normal, 16 bits") << Look::Normal << 16;
        QTest::newRow("disabled, 4 bits") << Look::Disabled << 4;
    }
    void looks_match_the_lists_own_drawing() {
        QFETCH(Look, look);
        QFETCH(int, depth);
        cCRVNImageList list;
        MakeList(list, depth, 2);
        // The second of two images is used, so a conversion that always read from the start of the
        // strip would show the wrong colours.
        const QImage image = imagelist_qt::ToImage(list, host::Variant(2), look);
        QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(image.size(), QSize(kCell, kCell));
        // Three backgrounds, because a pixel with the wrong alpha can match the drawing over one
        // colour by chance but not over all of them.
        for (std::uint32_t background : {0x336699u, 0xFFFFFFu, 0x000000u}) {
            // A new surface for each background, so no earlier drawing lies beneath this one.
            Surface drawn(kCell, kCell, background);
            list.DrawImage(host::Variant(2), drawn.dc(), 0, 0,
                           host::Variant(DrawFlag(look, Look::Selected)),
                           host::Variant(DrawFlag(look, Look::Cut)),
                           host::Variant(DrawFlag(look, Look::Disabled)));
            QCOMPARE(FirstDifference(Over(image, background), drawn.Pixels()), QString());
        }
        int transparent = 0;
        for (int y = 0; y < kCell; ++y)
            for (int x = 0; x < kCell; ++x) {
                const int alpha = qAlpha(image.pixel(x, y));
                // These lists are below 32 bits and have only a mask, so a pixel is either fully
                // there or fully absent.
                QVERIFY(alpha == 0 || alpha == 255);
                transparent += alpha == 0;
            }
        QVERIFY(transparent > 0);  // the cyan frame (less what the emboss covers)
    }

    // Premultiplied 8-bit levels cannot hold every straight colour of a partly transparent
    // pixel: laid over a background, such a pixel is within one level of what DrawImage
    // draws; opaque and clear pixels are exact.
    void partial_alpha_is_within_one_level_data() {
        QTest::addColumn<Look>("look");
        QTest::newRow("normal") << Look::Normal;
        QTest::newRow("selected") << Look::Selected;
        QTest::newRow("cut") << Look::Cut;
        QTest::newRow("disabled") << Look::Disabled;
    }
    void partial_alpha_is_within_one_level() {
        QFETCH(Look, look);
        constexpr int kSide = 18;
        cCRVNImageList list;
        MakeEmptyList(list, kSide, kSide, 32);
        QImage source(kSide, kSide, QImage::Format_ARGB32);
        for (int i = 0; i < kSide * kSide; ++i)
            source.setPixel(i % kSide, i / kSide,
                            qRgba(i * 37 % 256, i * 91 % 256, 255 - i * 13 % 256,
                                  i < 6 ? (i % 2) * 255 : 1 + i * 7 % 254));
        QVERIFY(imagelist_qt::AddImage(list, source));
        const QImage image = imagelist_qt::ToImage(list, host::Variant(1), look);
        int worst = 0;
        for (std::uint32_t background : {0x000000u, 0xFFFFFFu, 0x336699u, 0xC08040u}) {
            Surface drawn(kSide, kSide, background);
            list.DrawImage(host::Variant(1), drawn.dc(), 0, 0,
                           host::Variant(DrawFlag(look, Look::Selected)),
                           host::Variant(DrawFlag(look, Look::Cut)),
                           host::Variant(DrawFlag(look, Look::Disabled)));
            const QImage over = Over(image, background), want = drawn.Pixels();
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    const QRgb got = over.pixel(x, y), expected = want.pixel(x, y);
                    const int alpha = qAlpha(image.pixel(x, y));
                    const int off = std::max({std::abs(qRed(got) - qRed(expected)),
                                              std::abs(qGreen(got) - qGreen(expected)),
                                              std::abs(qBlue(got) - qBlue(expected))});
                    if (alpha == 0 || alpha == 255)
                        QVERIFY2(off == 0, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                    worst = std::max(worst, off);
                }
        }
        QCOMPARE_LE(worst, 1);
    }

    // A 32-bit list keeps partial alpha, whether it was made at 32 bits or at the depth of
    // a 32-bit screen: the normal look gives it back exactly.
    void alpha_survives_a_32_bit_list_data() {
        QTest::addColumn<int>("depth");
        QTest::newRow("made at 32 bits") << 32;
        QTest::newRow("made at the screen's 32 bits") << 0;
    }
    void alpha_survives_a_32_bit_list() {
        QFETCH(int, depth);
        platform::screen::SetBitsPerPixel(32);
        cCRVNImageList list;
        MakeEmptyList(list, 4, 2, depth);
        QImage source(4, 2, QImage::Format_ARGB32);
        const QRgb pixels[] = {qRgba(255, 0, 0, 255), qRgba(0, 255, 0, 128), qRgba(0, 0, 255, 1),
                               qRgba(9, 9, 9, 0),      qRgba(200, 100, 50, 64), qRgba(1, 2, 3, 255),
                               qRgba(255, 255, 255, 200), qRgba(0, 0, 0, 255)};
        for (int i = 0; i < 8; ++i) source.setPixel(i % 4, i / 4, pixels[i]);
        QVERIFY(imagelist_qt::AddImage(list, source, host::Variant("a")));
        const QImage back = imagelist_qt::ToImage(list, host::Variant("a"));
        QCOMPARE(FirstDifference(back, source.convertToFormat(QImage::Format_ARGB32_Premultiplied)),
                 QString());
        platform::screen::Reset();
    }

    // Below 32 bits the mask decides: less than half opaque is transparent, and a mask
    // colour is chosen that no opaque pixel has (here the image uses magenta itself).
    void images_below_32_bits_are_masked() {
        cCRVNImageList list;
        // Cells are 3 x 1, so the 6 x 1 source below is a strip of two images.
        MakeEmptyList(list, 3, 1, 24);
        QImage source(6, 1, QImage::Format_ARGB32);
        // Alpha 127 and 128 stand on either side of the half-opaque limit: the first must become
        // transparent, the second fully opaque.
        const QRgb pixels[] = {qRgba(255, 0, 255, 255), qRgba(10, 20, 30, 127),
                               qRgba(10, 20, 30, 128), qRgb(0, 0, 0), qRgba(0, 0, 0, 0),
                               qRgb(255, 255, 255)};
        for (int x = 0; x < 6; ++x) source.setPixel(x, 0, pixels[x]);
        QVERIFY(imagelist_qt::AddImage(list, source, host::Variant("first")));
        QCOMPARE(list.ImageCount(), std::int16_t(2));  // a strip of two
        // The pixel of alpha 128 is expected as qRgb(10, 20, 30), which has alpha 255, because a
        // masked list cannot hold the partial value.
        const QRgb expected[] = {qRgb(255, 0, 255), 0, qRgb(10, 20, 30), qRgb(0, 0, 0), 0,
                                 qRgb(255, 255, 255)};
        for (int x = 0; x < 6; ++x) {
            // Positions count from 1: x = 4 is column 1 of image 2.
            const QImage back = imagelist_qt::ToImage(list, host::Variant(std::int32_t(1 + x / 3)));
            QCOMPARE(back.pixel(x % 3, 0), expected[x]);
        }
        // Only one key was given for the strip, and its first image holds it.
        QCOMPARE(list.ItemKey(1).AsString(), std::string("first"));
        QVERIFY(!imagelist_qt::AddImage(list, QImage(2, 1, QImage::Format_RGB32)));  // too narrow
        QVERIFY(!imagelist_qt::AddImage(list, QImage()));
    }

    // The bitmap made for the list is freed also when the list raises.
    void an_add_the_list_raises_on_leaves_no_bitmap() {
        cCRVNImageList full;  // 1 x 1 images, two short of the limit
        MakeEmptyList(full, 1, 1, 24);
        const std::vector<std::uint32_t> strip(32765, 0x102030u);
        const HBITMAP many = platform::CreateBitmapFromBgra(32765, 1, 24, strip.data());
        QVERIFY(full.AddFromHandle(many, IMAGE_BITMAP, host::Variant::Missing(), 0xFF00FF));
        DeleteObject(many);
        cCRVNImageList list;
        MakeList(list, 24, 2);
        QImage one(kCell, kCell, QImage::Format_RGB32), three(3, 1, QImage::Format_RGB32);
        one.fill(Qt::red);
        three.fill(Qt::red);
        const struct {
            const char* name;
            cCRVNImageList& list;
            QImage image;
            host::Variant vKey, vKeyAfter;
            int error;
        } cases[] = {
            {"vKeyAfter names nothing", list, one, host::Variant::Missing(), host::Variant("none"), 9},
            {"a null key", list, one, host::Variant::Null(), host::Variant::Missing(), 94},
            {"past 32767 images", full, three, host::Variant::Missing(), host::Variant::Missing(), 6},
        };
        for (const auto& c : cases) {
            const std::uint64_t bitmaps = platform::LiveObjects(platform::ObjectKind::Bitmap);
            try {
                imagelist_qt::AddImage(c.list, c.image, c.vKey, c.vKeyAfter);
                QFAIL(c.name);
            } catch (const host::RuntimeError& e) {
                QCOMPARE(e.Number(), c.error);
            }
            QVERIFY2(platform::LiveObjects(platform::ObjectKind::Bitmap) == bitmaps, c.name);
        }
    }

    // Inserting places the new image where vKeyAfter was.
    void an_image_is_inserted_before_the_one_named() {
        cCRVNImageList list;
        MakeList(list, 24, 2);
        QImage red(kCell, kCell, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(imagelist_qt::AddImage(list, red, host::Variant("red"), host::Variant(2)));
        // ItemIndex counts from 0 while a position counts from 1, so index 1 is the place named by
        // position 2 above.
        QCOMPARE(list.ItemIndex(host::Variant("red")), 1);
        // The same position now gives red, so the image that was there has moved back by one.
        QCOMPARE(imagelist_qt::ToImage(list, host::Variant(2)).pixel(3, 3), qRgb(255, 0, 0));
    }

    // Every mode of the icon is the look it is made from.
    void icon_modes_come_from_the_looks() {
        cCRVNImageList list;
        MakeList(list, 24, 1);
        const QIcon icon = imagelist_qt::ToIcon(list, host::Variant(1));
        // A list has three special looks but the icon no mode for Cut, and Active and Selected
        // share one look.
        const std::pair<QIcon::Mode, Look> modes[] = {{QIcon::Normal, Look::Normal},
                                                      {QIcon::Disabled, Look::Disabled},
                                                      {QIcon::Active, Look::Selected},
                                                      {QIcon::Selected, Look::Selected}};
        for (const auto& [mode, look] : modes) {
            // The ratio 1.0 is passed so that the pixmap has exactly kCell pixels a side whatever
            // the screen's scaling. The format is fixed as well, since a pixmap chooses its own.
            const QImage got = icon.pixmap(QSize(kCell, kCell), 1.0, mode).toImage()
                                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QCOMPARE(FirstDifference(got, imagelist_qt::ToImage(list, host::Variant(1), look)),
                     QString());
        }
    }

    // A set's icon has a pixmap for each size, that size's own image, in each mode.
    void a_set_gives_an_icon_with_every_size() {
        cCRVNImageSet set;
        // The sizes are given out of order, while availableSizes is expected in ascending order
        // below.
        QVERIFY(set.Create({32, 16, 24}, 24));
        // 16 red, 32 blue with a cyan (masked) corner; 24 is made from 32.
        std::vector<std::uint32_t> red(16 * 16, 0xFF0000u), blue(32 * 32, 0x0000FFu);
        // Pixel 0 is the top left corner, checked for transparency further down.
        blue[0] = kCyan;
        const HBITMAP small = platform::CreateBitmapFromBgra(16, 16, 24, red.data());
        const HBITMAP large = platform::CreateBitmapFromBgra(32, 32, 24, blue.data());
        // The mask colour is a COLORREF with blue in the high byte, so cyan is 0xFFFF00 here and
        // 0x00FFFF in kCyan. No bitmap is given for size 24.
        QVERIFY(set.AddFromHandles({{16, small}, {32, large}}, IMAGE_BITMAP, "k", 0xFFFF00u));
        DeleteObject(small);
        DeleteObject(large);

        const QIcon icon = imagelist_qt::ToIcon(set, "k");
        QCOMPARE(icon.availableSizes(), (QList<QSize>{{16, 16}, {24, 24}, {32, 32}}));
        // Each size has its own telling centre: red at 24 would mean it was made from the 16 pixel
        // image.
        const std::pair<int, QRgb> centres[] = {{16, qRgb(255, 0, 0)}, {24, qRgb(0, 0, 255)},
                                                {32, qRgb(0, 0, 255)}};
        for (const auto& [size, colour] : centres) {
            const QImage normal = icon.pixmap(QSize(size, size), 1.0).toImage();
            QCOMPARE(normal.size(), QSize(size, size));
            QCOMPARE(normal.pixel(size / 2, size / 2), colour);
        }
        // The masked corner must be transparent in the icon, not cyan.
        QCOMPARE(qAlpha(icon.pixmap(QSize(32, 32), 1.0).toImage().pixel(0, 0)), 0);
        // Each row names an icon mode and the DrawImage switches that should give the same pixels,
        // so the set's own drawing is the reference.
        for (const auto& [mode, selected, disabled] :
             {std::tuple{QIcon::Disabled, false, true}, std::tuple{QIcon::Selected, true, false}}) {
            const QImage got = icon.pixmap(QSize(24, 24), 1.0, mode).toImage()
                                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // The surface and Over use the same background; with different ones every transparent
            // pixel would count as a difference.
            Surface drawn(24, 24, 0x336699);
            set.DrawImage("k", drawn.dc(), 0, 0, 24, 1.0, host::Variant(selected),
                          host::Variant(false), host::Variant(disabled));
            QCOMPARE(FirstDifference(Over(got, 0x336699), drawn.Pixels()), QString());
        }
        // The set holds only "k", so this key must raise and not give an empty icon.
        QVERIFY_THROWS_EXCEPTION(host::RuntimeError, imagelist_qt::ToIcon(set, "none"));
    }

    // Asked for a size at a device pixel ratio, a set's icon gives the size the set draws
    // there with that size's pixels, in every mode, or, where that size is larger than the
    // pixels asked (22 at 1 draws the 24), that size scaled down to them: never larger
    // than asked, as an icon made of the same pixmaps by addPixmap gives it. Painted on a
    // device of ratio 2 it shows the 48 unscaled.
    void a_set_icon_follows_the_device_pixel_ratio_data() {
        QTest::addColumn<int>("side");
        QTest::addColumn<double>("ratio");
        for (int side : {16, 22, 24, 32})
            for (double ratio : {1.0, 1.25, 1.5, 2.0})
                QTest::addRow("%d at %g", side, ratio) << side << ratio;
    }
    void a_set_icon_follows_the_device_pixel_ratio() {
        QFETCH(int, side);
        QFETCH(double, ratio);
        cCRVNImageSet set;
        QVERIFY(set.Create({16, 24, 32, 48}, 24));
        // Each size its own colour, with a cyan (masked) corner.
        std::map<std::int32_t, HANDLE32> strips;
        for (std::int32_t size : set.Sizes()) {
            std::vector<std::uint32_t> bgra(std::size_t(size * size), 0x102030u * std::uint32_t(size / 8));
            bgra[0] = kCyan;
            strips[size] = platform::CreateBitmapFromBgra(size, size, 24, bgra.data());
        }
        QVERIFY(set.AddFromHandles(strips, IMAGE_BITMAP, "k", 0xFFFF00u));
        for (const auto& [size, strip] : strips) DeleteObject(strip);
        const QIcon icon = imagelist_qt::ToIcon(set, "k");
        const int drawn = set.SizeFor(side, ratio);

        const std::tuple<QIcon::Mode, bool, bool> modes[] = {{QIcon::Normal, false, false},
                                                             {QIcon::Disabled, false, true},
                                                             {QIcon::Active, true, false},
                                                             {QIcon::Selected, true, false}};
        for (const auto& [mode, selected, disabled] : modes) {
            QIcon byPixmaps;
            for (std::int32_t size : set.Sizes()) byPixmaps.addPixmap(icon.pixmap(QSize(size, size), 1.0, mode), mode);
            const QPixmap pixmap = icon.pixmap(QSize(side, side), ratio, mode);
            const QSize expected = byPixmaps.pixmap(QSize(side, side), ratio, mode).size();
            QCOMPARE(pixmap.size(), expected);
            QVERIFY(pixmap.width() <= qRound(side * ratio));
            QCOMPARE(qRound(pixmap.width() / pixmap.devicePixelRatio()), side);
            QImage got = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            got.setDevicePixelRatio(1.0);  // laid over pixel for pixel
            Surface want(drawn, drawn, 0x336699);
            set.DrawImage("k", want.dc(), 0, 0, side, ratio, host::Variant(selected),
                          host::Variant(false), host::Variant(disabled));
            if (got.width() == drawn) {
                QCOMPARE(FirstDifference(Over(got, 0x336699), want.Pixels()), QString());
            } else {  // scaled down: the flat colour of the size drawn, the masked corner seen through
                const int middle = got.width() / 2;
                QCOMPARE(Over(got, 0x336699).pixel(middle, middle), want.Pixels().pixel(drawn / 2, drawn / 2));
                QVERIFY(qAlpha(got.pixel(0, 0)) < 255);
            }
        }
        if (ratio != 2.0 || side != 24) return;
        QImage painted(48, 48, QImage::Format_ARGB32_Premultiplied);
        painted.setDevicePixelRatio(2.0);
        painted.fill(Qt::transparent);
        QPainter painter(&painted);
        icon.paint(&painter, QRect(0, 0, 24, 24));
        painter.end();
        painted.setDevicePixelRatio(1.0);
        QCOMPARE(FirstDifference(painted, icon.pixmap(QSize(48, 48), 1.0).toImage()
                                               .convertToFormat(QImage::Format_ARGB32_Premultiplied)),
                 QString());
    }

    // Pictures: an icon keeps its mask, a bitmap (a strip) is opaque.
    void pictures_become_images() {
        cCRVNImageList list;
        MakeList(list, 24, 3);
        Surface owner(1, 1, 0);
        list.OwnerHDC(owner.dc());
        const QImage normal = imagelist_qt::ToImage(list, host::Variant(1));
        QCOMPARE(FirstDifference(imagelist_qt::ToImage(list.ItemPicture(host::Variant(1))), normal),
                 QString());
        const QImage strip = imagelist_qt::ToImage(list.ImagePictureStrip());
        QCOMPARE(strip.size(), QSize(3 * kCell, kCell));
        QCOMPARE(qAlpha(strip.pixel(0, 0)), 255);  // the background, where image 1 is masked
        // Pixel (2, 2) lies inside the one pixel frame, so it shows image 1 itself and not the
        // background.
        QCOMPARE(strip.pixel(2, 2), normal.pixel(2, 2));
        // An empty picture and a zero icon give a null image and raise nothing, unlike an unknown
        // key.
        QVERIFY(imagelist_qt::ToImage(platform::PictureRef()).isNull());
        QVERIFY(imagelist_qt::IconToImage(0).isNull());
    }

    // The view shares the bitmap's memory and so shows later drawing; the copy does not.
    void device_contexts_are_viewed_without_a_copy() {
        Surface surface(5, 4, 0x123456);
        const QImage view = imagelist_qt::ViewDeviceContext(surface.dc());
        // Taken before SetPixel, so it must keep the old colour while the view follows.
        const QImage copy = imagelist_qt::DeviceContextToImage(surface.dc());
        QCOMPARE(view.format(), QImage::Format_RGB32);
        // The last column of the last row, so a wrong stride or a row order turned upside down
        // would show when this one pixel is painted.
        QCOMPARE(view.pixel(4, 3), qRgb(0x12, 0x34, 0x56));
        SetPixel(surface.dc(), 4, 3, 0x0000FF);  // COLORREF red
        QCOMPARE(view.pixel(4, 3), qRgb(255, 0, 0));
        QCOMPARE(copy.pixel(4, 3), qRgb(0x12, 0x34, 0x56));

        const HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        // A context on the display gives a null image, so a caller has to test isNull before using
        // a view.
        QVERIFY(imagelist_qt::ViewDeviceContext(screen).isNull());
        DeleteDC(screen);
        QVERIFY(imagelist_qt::DeviceContextToImage(0x7FFFFFFF).isNull());
    }

    // Misuse raises what the list raises.
    // The list's limit holds for images added from Qt: 6, and the list as it was.
    void an_add_past_the_limit_raises_6() {
        cCRVNImageList list;
        MakeEmptyList(list, 1, 1, 24);
        QImage strip(8191, 1, QImage::Format_RGB32);
        strip.fill(Qt::red);
        for (int i = 0; i < 4; ++i) QVERIFY(imagelist_qt::AddImage(list, strip));
        QVERIFY(imagelist_qt::AddImage(list, strip.copy(0, 0, 2, 1)));
        try {
            imagelist_qt::AddImage(list, strip.copy(0, 0, 2, 1));
            QFAIL("no error");
        } catch (const host::RuntimeError& e) {
            QCOMPARE(e.Number(), 6);
        }
        QCOMPARE(list.ImageCount(), std::int16_t(32766));
    }

    // Misuse raises what the list raises.
    void a_key_that_names_no_image_raises_9() {
        cCRVNImageList list;
        // The list has not been created and has no images yet, so position 1 names nothing. A
        // plain and a special look are both tried.
        for (Look look : {Look::Normal, Look::Disabled}) {
            try {
                imagelist_qt::ToImage(list, host::Variant(1), look);
                QFAIL("no error");
            } catch (const host::RuntimeError& e) {
                // Caught by hand because the error number is checked too; the macro below only
                // checks the type.
                QCOMPARE(e.Number(), 9);
            }
        }
        // Now the list has an image, so the error below comes from the unknown key and not from an
        // empty list.
        MakeList(list, 24, 1);
        QVERIFY_THROWS_EXCEPTION(host::RuntimeError, imagelist_qt::ToImage(list, host::Variant("none")));
    }
};

// Supplies main with the application object that the icons' pixmaps need. The moc file is included
// below because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(ImagesTest)
#include "images_test.moc"
