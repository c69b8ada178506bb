#include "imagelist_qt/set_icon_engine.h"

#include <corvane/imagelist/cCRVNImageSet.h>

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace imagelist_qt {

const QPixmap& SetIconEngine::Looks::Of(QIcon::Mode mode) const {
    if (mode == QIcon::Disabled) return disabled;
    return mode == QIcon::Normal ? normal : selected;
}

SetIconEngine::SetIconEngine(std::vector<std::int32_t> sizes, std::vector<Looks> looks)
    : sizes_(std::move(sizes)), looks_(std::move(looks)) {}

// Icons are square: the side that fits the size asked, in device-independent pixels.
QSize SetIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
    const int side = std::min(size.width(), size.height());
    return {side, side};
}

const QPixmap* SetIconEngine::Held(int wanted, QIcon::Mode mode, qreal ratio,
                                   std::int32_t* chosenSize) const {
    if (wanted < 1 || looks_.empty()) return nullptr;
    if (!(ratio > 0) || !std::isfinite(ratio)) ratio = 1.0;  // a ratio Qt does not know
    const std::int32_t chosen = cCRVNImageSet::SizeFor(sizes_, wanted, ratio);
    const auto at = std::find(sizes_.begin(), sizes_.end(), chosen);
    if (chosenSize) *chosenSize = chosen;
    return &looks_[std::size_t(at - sizes_.begin())].Of(mode);
}

QPixmap SetIconEngine::Chosen(int wanted, QIcon::Mode mode, qreal ratio, int device) const {
    std::int32_t chosen = 0;
    const QPixmap* held = Held(wanted, mode, ratio, &chosen);
    if (!held || device < 1) return {};
    // The set draws the next larger size where it has no size of its own (22 from 24), but
    // QIcon::pixmap promises no more pixels than asked, and at ratio 1 its caller draws
    // what it gets at that pixmap's own size, so a larger one is scaled down here.
    QPixmap out = chosen > device ? held->scaled(device, device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  : *held;
    // Shown at the size asked: device pixels over the logical side.
    out.setDevicePixelRatio(qreal(out.width()) / qreal(wanted));
    return out;
}

QPixmap SetIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State,
                                    qreal scale) {
    const int side = std::min(size.width(), size.height());
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;  // a ratio Qt does not know
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // Until 6.8 QIcon::pixmap asks for the size in device pixels.
    return Chosen(qRound(side / scale), mode, scale, side);
#else
    return Chosen(side, mode, scale, qRound(side * scale));
#endif
}

// At ratio 1 QIcon::pixmap asks here.
QPixmap SetIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) {
    const int side = std::min(size.width(), size.height());
    return Chosen(side, mode, 1.0, side);
}

void SetIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const int wanted = std::min(rect.width(), rect.height());
    const QPixmap* held = Held(wanted, mode, ratio, nullptr);
    if (!held || held->isNull()) return;
    // The held pixmap drawn into the side asked as it stands: a copy given the ratio, as
    // Chosen makes, would copy its pixels on every paint.
    QRect target(0, 0, wanted, wanted);
    target.moveCenter(rect.center());
    painter->drawPixmap(target, *held);
}

QList<QSize> SetIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
    QList<QSize> sizes;
    for (std::int32_t s : sizes_) sizes << QSize(s, s);
    return sizes;
}

QString SetIconEngine::key() const { return QStringLiteral("corvane-image-set"); }

QIconEngine* SetIconEngine::clone() const { return new SetIconEngine(*this); }

bool SetIconEngine::isNull() { return looks_.empty(); }

}  // namespace imagelist_qt
