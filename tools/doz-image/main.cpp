#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <cstdio>

#include "Veltrin/mascot/DozArtwork.h"

namespace {

// Large enough to stay sharp at the biggest size the application draws the bird.
constexpr int side = 1024;

}  // namespace

// Renders the bird's neutral artwork, light scheme, on a transparent square, into the PNG file
// named by its one argument; the file appears whole or not at all.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: DozImage <output.png>\n");
        return 2;
    }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    veltrin::DozArtwork{}.paint(painter, QSizeF(side, side));
    painter.end();
    QSaveFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        std::fprintf(stderr, "DozImage: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
