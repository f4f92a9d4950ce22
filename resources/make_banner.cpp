// Draws the About dialog's banner, resources/banner.jpg: the program's name
// and a line under it over Madrid's skyline at dusk and a road running into
// the distance. The picture is kept in the repository; this program remakes
// it after a change:
//
//     build/rel/resources/make_banner resources/banner.jpg
//
// Lit windows keep a margin from the lettering, so that no light reads as
// a stroke of a letter ("1.0" as "1:0"). The colour is kept at every pixel
// for the same reason: averaged over 2×2 pixels, white lettering on navy
// grows coloured fringes.
#include "imaging/Jpeg.h"

#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 532;
constexpr int kHeight = 84;
constexpr int kHorizon = 58; // the first row of the street
constexpr int kLetteringMargin = 6;

struct Lettering {
    QString text;
    int pixelSize;
    QPoint baseline;
    QColor colour;
    QPoint shadowOffset;
    QColor shadow;
};

QFont letteringFont(int pixelSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// Where a lettering's ink can fall, shadow included.
QRect inkArea(const Lettering &l)
{
    QPainterPath path;
    path.addText(l.baseline, letteringFont(l.pixelSize), l.text);
    const QRect ink = path.boundingRect().toAlignedRect();
    return ink.united(ink.translated(l.shadowOffset));
}

void drawSky(QPainter &p)
{
    QLinearGradient sky(0, 0, 0, kHorizon);
    sky.setColorAt(0.0, QColor(0, 0, 124));
    sky.setColorAt(0.45, QColor(18, 18, 128));
    sky.setColorAt(0.6, QColor(52, 46, 124));
    sky.setColorAt(0.82, QColor(112, 84, 136));
    sky.setColorAt(1.0, QColor(176, 118, 108));
    p.fillRect(0, 0, kWidth, kHorizon, sky);
}

struct Building {
    QRect body;
    QColor colour;
    bool spire;
};

// A skyline of blocks, low on the left where the lettering stands against
// the sky and taller to the right. The same every time.
std::vector<Building> skyline()
{
    QRandomGenerator rng(1985);
    const QColor shades[] = {QColor(12, 18, 64), QColor(18, 26, 84), QColor(24, 34, 98), QColor(9, 12, 48)};
    std::vector<Building> buildings;
    for (int x = -4; x < kWidth;) {
        const int width = 16 + int(rng.bounded(26));
        const bool left = x < 300;
        const int height = left ? 14 + int(rng.bounded(14)) : 16 + int(rng.bounded(40));
        buildings.push_back({QRect(x, kHorizon - height, width, height), shades[rng.bounded(4)],
                             !left && rng.bounded(5) == 0});
        x += width + (rng.bounded(4) == 0 ? 2 : 0);
    }
    return buildings;
}

void drawBuildings(QPainter &p, const std::vector<Building> &buildings, const QRect &keepClear)
{
    QRandomGenerator rng(2026);
    const QColor lit(242, 230, 160);
    for (const Building &b : buildings) {
        p.fillRect(b.body, b.colour);
        if (b.spire) {
            const int mid = b.body.center().x();
            const QPointF tip[] = {QPointF(mid - 4, b.body.top()), QPointF(mid + 0.5, b.body.top() - 16),
                                   QPointF(mid + 5, b.body.top())};
            p.setPen(Qt::NoPen);
            p.setBrush(b.colour);
            p.drawPolygon(tip, 3);
        }
        for (int y = b.body.top() + 4; y + 3 < kHorizon - 2; y += 6) {
            for (int x = b.body.left() + 3; x + 2 < b.body.right() - 1; x += 5) {
                const QRect window(x, y, 2, 3);
                if (rng.bounded(10) >= 3)
                    continue;
                if (!window.intersects(keepClear.adjusted(-kLetteringMargin, -kLetteringMargin, kLetteringMargin,
                                                          kLetteringMargin)))
                    p.fillRect(window, lit);
            }
        }
    }
}

void drawStreet(QPainter &p)
{
    p.fillRect(0, kHorizon, kWidth, 1, QColor(40, 24, 30));
    p.fillRect(0, kHorizon + 1, kWidth, 1, QColor(164, 144, 130)); // the far kerb's street lights
    p.fillRect(0, kHorizon + 2, kWidth, kHeight - kHorizon - 2, QColor(59, 59, 67));

    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF road[] = {QPointF(254, kHorizon + 2), QPointF(278, kHorizon + 2), QPointF(400, kHeight),
                            QPointF(132, kHeight)};
    p.setBrush(QColor(82, 82, 92));
    p.drawPolygon(road, 4);

    QPen edge(QColor(226, 196, 60), 1.6);
    p.setPen(edge);
    p.drawLine(QPointF(252, kHorizon + 2), QPointF(166, kHeight));
    p.drawLine(QPointF(280, kHorizon + 2), QPointF(366, kHeight));
    for (int y = kHorizon + 4; y < kHeight; y += 7)
        p.fillRect(QRectF(265.5, y, 1.2 + (y - kHorizon) / 20.0, 4), QColor(232, 232, 236));

    // Tail lights going away on the left, headlights coming on the right.
    p.setPen(Qt::NoPen);
    const struct {
        QPointF at;
        QColor colour;
    } lights[] = {{{208, 75}, QColor(255, 56, 40)}, {{219, 73}, QColor(255, 56, 40)},
                  {{236, 65}, QColor(240, 60, 44)}, {{241, 64.5}, QColor(240, 60, 44)},
                  {{318, 72}, QColor(255, 250, 226)}, {{331, 74.5}, QColor(255, 250, 226)}};
    for (const auto &light : lights) {
        p.setBrush(light.colour);
        p.drawEllipse(light.at, 1.8, 1.8);
    }
}

void drawLettering(QPainter &p, const Lettering &l)
{
    p.setFont(letteringFont(l.pixelSize));
    p.setPen(l.shadow);
    p.drawText(l.baseline + l.shadowOffset, l.text);
    p.setPen(l.colour);
    p.drawText(l.baseline, l.text);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_banner <banner.jpg>\n");
        return 2;
    }

    const Lettering title{QStringLiteral("Vistaurbe"), 32, QPoint(12, 36), QColor(255, 255, 255), QPoint(2, 2),
                          QColor(6, 8, 40)};
    const Lettering line{QStringLiteral("Madrid 1.0 · cámaras de tráfico en directo"), 12, QPoint(16, 52),
                         QColor(222, 230, 248), QPoint(1, 1), QColor(6, 8, 40)};

    QImage banner(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&banner);
    drawSky(p);
    // Clear of lights: the lettering and the rows it stands in, out to the
    // left edge, where a lone light would read as a stray mark.
    QRect lettering = inkArea(title).united(inkArea(line));
    lettering.setLeft(0);
    drawBuildings(p, skyline(), {lettering});
    drawStreet(p);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawLettering(p, title);
    drawLettering(p, line);
    p.end();

    vsu::JpegWriteOptions options;
    options.quality = 88;
    options.fullChroma = true;
    const QByteArray bytes = vsu::encodeJpeg(banner, options);
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (bytes.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "make_banner: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
