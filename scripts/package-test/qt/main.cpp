/*
 * Exits 0 only if an empty picture reference converts to a null image.
 */
#include <corvane/imagelist_qt/images.h>

#include <QGuiApplication>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    return imagelist_qt::ToImage(platform::PictureRef()).isNull() ? 0 : 1;
}
