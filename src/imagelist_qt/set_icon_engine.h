// The icon engine of a set's icon: asked for a size at a device pixel ratio, it gives the
// pixmap of the size cCRVNImageSet::SizeFor picks there, in the mode asked, unscaled when
// it is no larger than the pixels asked and scaled down to them when it is.
// It holds its pixmaps itself, so that the icon outlives any change to the set.
#pragma once

#include <QIconEngine>
#include <QPixmap>

#include <cstdint>
#include <vector>

namespace imagelist_qt {

class SetIconEngine : public QIconEngine {
public:
    // One size in the three looks the four modes are made from.
    struct Looks {
        QPixmap normal, disabled, selected;
        // Normal from the normal look, Disabled from the disabled one, Active and Selected
        // from the selected one.
        const QPixmap& Of(QIcon::Mode mode) const;
    };

    // looks[i] is sizes[i], ascending.
    SetIconEngine(std::vector<std::int32_t> sizes, std::vector<Looks> looks);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString key() const override;
    QIconEngine* clone() const override;
    bool isNull() override;

private:
    // The held pixmap (at ratio 1) of the size picked for `wanted` device-independent pixels
    // at the ratio, and that size; null below 1 pixel.
    const QPixmap* Held(int wanted, QIcon::Mode mode, qreal ratio, std::int32_t* chosenSize) const;
    // That pixmap, scaled down to `device` pixels a side when it is larger, with the ratio
    // that shows it at `wanted` pixels; null below 1 pixel.
    QPixmap Chosen(int wanted, QIcon::Mode mode, qreal ratio, int device) const;

    std::vector<std::int32_t> sizes_;
    std::vector<Looks> looks_;
};

}  // namespace imagelist_qt
