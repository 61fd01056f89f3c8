// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Build tool: renders the program's icon from its SVG into PNGs of each size and one Windows .ico.
// usage: iconmaker icon.svg out-dir size...   (writes out-dir/ventola-<size>.png,
// out-dir/ventola.ico)
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>
#include <string>
#include <vector>

namespace {

QImage render(QSvgRenderer& svg, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32); // straight alpha, as .ico wants
}

void put16(QByteArray& out, quint16 v) {
    const quint16 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), 2);
}

void put32(QByteArray& out, quint32 v) {
    const quint32 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), 4);
}

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A 32-bit device-independent bitmap as an icon image: the header (with twice the height, for
// the colour rows and the mask rows), the BGRA rows bottom-up, then the 1-bit transparency mask.
QByteArray dib(const QImage& image) {
    const int w = image.width();
    const int h = image.height();
    const int maskRow = ((w + 31) / 32) * 4;
    QByteArray out;
    put32(out, 40);
    put32(out, static_cast<quint32>(w));
    put32(out, static_cast<quint32>(2 * h));
    put16(out, 1);  // planes
    put16(out, 32); // bits per pixel
    put32(out, 0);  // uncompressed
    put32(out, static_cast<quint32>(w * h * 4 + maskRow * h));
    for (int i = 0; i < 4; ++i)
        put32(out, 0);
    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            put32(out, line[x]); // 0xAARRGGBB stored little-endian is B, G, R, A
    }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(maskRow, '\0');
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (qAlpha(line[x]) == 0)
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        out.append(row);
    }
    return out;
}

// The .ico container: a directory of entries, then the images. The 256-pixel image is stored
// as PNG (as Windows expects for that size), the smaller ones as bitmaps, for every reader.
QByteArray ico(const std::vector<QImage>& images) {
    std::vector<QByteArray> data;
    for (const QImage& image : images)
        data.push_back(image.width() >= 256 ? png(image) : dib(image));
    QByteArray out;
    put16(out, 0);
    put16(out, 1); // icon
    put16(out, static_cast<quint16>(images.size()));
    quint32 offset = 6 + 16 * static_cast<quint32>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = images[i].width();
        out.append(static_cast<char>(size >= 256 ? 0 : size)); // 0 stands for 256
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append('\0'); // no palette
        out.append('\0');
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<quint32>(data[i].size()));
        put32(out, offset);
        offset += static_cast<quint32>(data[i].size());
    }
    for (const QByteArray& d : data)
        out.append(d);
    return out;
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s icon.svg out-dir size...\n", argv[0]);
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const QString dir = QString::fromLocal8Bit(argv[2]);
    std::vector<QImage> images;
    for (int i = 3; i < argc; ++i) {
        const int size = std::stoi(argv[i]);
        images.push_back(render(svg, size));
        const QString path = QStringLiteral("%1/ventola-%2.png").arg(dir).arg(size);
        if (!write(path, png(images.back()))) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(path));
            return 1;
        }
    }
    if (!write(dir + QStringLiteral("/ventola.ico"), ico(images))) {
        std::fprintf(stderr, "%s: cannot write the icon file\n", argv[0]);
        return 1;
    }
    return 0;
}
