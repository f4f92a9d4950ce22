/*
 * Draws the picture of a camera from its number, the period and the time to show. A random
 * generator seeded from the number alone supplies sky, buildings, road and traffic, so a camera
 * keeps its scene while the period only moves the vehicles along. Everything is painted from back
 * to front, with the caption last. The draws from the generator form one sequence, so adding,
 * removing or reordering one changes all that comes after it.
 */
#include "camsim/Scene.h"

#include "catalogue/Catalogue.h"

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace camsim {

namespace {

// A 5×7 pixel font for the caption: only the characters it needs.
const std::array<quint8, 7> &glyph(QChar c)
{
    // Returned for characters without a glyph, such as the space, which then only advance the
    // caption. Both tables are static because the caller gets a reference into them.
    static const std::array<quint8, 7> blank{};
    static const struct {
        char c;
        std::array<quint8, 7> rows;
    } font[] = {
        {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
        {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
        {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
        {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
        {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
        {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
        {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    };
    for (const auto &g : font) {
        if (c == QLatin1Char(g.c))
            return g.rows;
    }
    return blank;
}

void drawCaption(QImage &image, const QString &text)
{
    // Widths of 352, 640 or 704, and 1280 give scales 1, 2 and 3. The band is 11 units high: 7
    // rows of glyph with 2 units above and below.
    const int scale = image.width() >= 1000 ? 3 : image.width() >= 600 ? 2 : 1;
    const int height = 7 * scale + 4 * scale;
    QPainter painter(&image);
    painter.fillRect(0, 0, image.width(), height, QColor(0, 0, 0, 170));
    int x = 3 * scale;
    const int y = 2 * scale;
    for (const QChar c : text) {
        const auto &rows = glyph(c);
        for (int r = 0; r < 7; ++r) {
            for (int col = 0; col < 5; ++col) {
                // Each byte is one row from the top, with bit 0x10 as the leftmost of five columns
                // and 0x01 as the rightmost.
                if (rows[r] & (0x10 >> col))
                    painter.fillRect(x + col * scale, y + r * scale, scale, scale, Qt::white);
            }
        }
        x += 6 * scale;
    }
}

// The upper hue is exclusive, and up to 39 is added to saturation and value, so callers must pass
// bases of at most 216 to stay within 255.
QColor shade(QRandomGenerator &random, int hueFrom, int hueTo, int sat, int val)
{
    return QColor::fromHsv(random.bounded(hueFrom, hueTo), sat + random.bounded(40), val + random.bounded(40));
}

} // namespace

// The size depends on the number alone and so never changes for a camera: number 6 leaves 2 and
// gets 640×480.
QSize cameraSize(unsigned number)
{
    static const QSize sizes[] = {{352, 288}, {704, 576}, {640, 480}, {1280, 720}};
    return sizes[number % 4];
}

// The time is printed in the zone it carries. A new character in this text needs a glyph in the
// font, or it shows as a gap.
QString captionText(unsigned number, const QDateTime &time)
{
    return time.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) + QStringLiteral(" CAMARA ")
        + vsu::cameraNumberText(number);
}

QImage renderScene(unsigned number, qint64 period, const QDateTime &time)
{
    const QSize size = cameraSize(number);
    const int w = size.width(), h = size.height();
    // The unsigned product may wrap, which does no harm; camera 0 gets seed 17.
    QRandomGenerator layout(number * 2654435761u + 17u); // the camera's own, every period
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // Sky, from the camera's own tint.
    const int horizon = h * (35 + layout.bounded(15)) / 100;
    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0, shade(layout, 195, 225, 90, 170));
    sky.setColorAt(1, shade(layout, 190, 215, 30, 200));
    painter.fillRect(0, 0, w, horizon, sky);

    // Buildings along the horizon.
    for (int x = 0; x < w;) {
        const int bw = w / 14 + layout.bounded(w / 8);
        // Always less than the horizon's height, so no roof leaves the image: with the horizon at
        // row 100, 33 plus 0 to 65.
        const int bh = horizon / 3 + layout.bounded(horizon * 2 / 3);
        const QColor wall = shade(layout, 15, 45, 30 + layout.bounded(60), 110);
        painter.fillRect(x, horizon - bh, bw, bh, wall);
        const QColor window = wall.darker(160);
        // The margins keep each 5×6 window inside its wall, whatever the building's size.
        for (int wy = horizon - bh + 6; wy < horizon - 8; wy += 12) {
            for (int wx = x + 4; wx < x + bw - 6; wx += 10)
                painter.fillRect(wx, wy, 5, 6, window);
        }
        x += bw + layout.bounded(4);
    }

    // The road in perspective, its lanes and markings.
    painter.fillRect(0, horizon, w, h - horizon, shade(layout, 80, 120, 20, 90)); // verges
    const int lanes = 2 + int(layout.bounded(3));
    const double vanishX = w * (0.35 + layout.bounded(30) / 100.0);
    const double nearLeft = w * 0.02, nearRight = w * 0.98;
    const double farHalf = w * 0.04;
    QPolygonF road({QPointF(vanishX - farHalf, horizon), QPointF(vanishX + farHalf, horizon),
                    QPointF(nearRight, h), QPointF(nearLeft, h)});
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(70 + layout.bounded(25), 70 + layout.bounded(25), 75 + layout.bounded(25)));
    painter.drawPolygon(road);
    // Interpolates the road's two edges at a depth, then goes across by lane, which may be
    // fractional. With a width of 640 and vanishX at 320, depth 0.5 puts the edges at 153.6 and
    // 486.4.
    const auto along = [&](double lane, double depth) { // lane 0..lanes, depth 0 (far)..1 (near)
        const double left = (vanishX - farHalf) + (nearLeft - (vanishX - farHalf)) * depth;
        const double right = (vanishX + farHalf) + (nearRight - (vanishX + farHalf)) * depth;
        return QPointF(left + (right - left) * lane / lanes, horizon + (h - horizon) * depth);
    };
    painter.setPen(QPen(QColor(235, 235, 225), std::max(1.0, w / 300.0)));
    for (int l = 1; l < lanes; ++l) {
        // Dashes cover 0.05 of the depth with gaps of 0.07. The eighth and last runs from 0.89 to
        // 0.94, short of the image's edge.
        for (double d = 0.05; d < 1.0; d += 0.12)
            painter.drawLine(along(l, d), along(l, d + 0.05));
    }

    // Vehicles: each lane has its own traffic, always the same vehicles of
    // the camera, each moved on by its own speed from one period to the next;
    // half the lanes come towards the camera, half go away from it.
    struct Vehicle {
        double depth;
        int lane;
        QColor colour;
    };
    std::vector<Vehicle> vehicles;
    for (int l = 0; l < lanes; ++l) {
        // With 3 lanes, lane 0 goes away and lanes 1 and 2 come nearer.
        const bool towards = l >= lanes / 2;
        // A lane's vehicles keep their spacing and share its speed, so they
        // never run into one another.
        const int count = 2 + int(layout.bounded(3));
        const double speed = (40 + layout.bounded(60)) / 1000.0; // of the road's length per period
        const double offset = layout.bounded(1000) / 1000.0;
        for (int v = 0; v < count; ++v) {
            // Each vehicle has a slot of 1/count and is shifted by at most 0.39 of it, so at least
            // 0.61 of a slot separates it from the next, also across the wrap.
            const double start = offset + (v + layout.bounded(40) / 100.0) / count;
            const QColor colour = QColor::fromHsv(layout.bounded(360), 120 + layout.bounded(135), 90 + layout.bounded(165));
            // Start 0.5 and speed 0.05 in period 33 give 2.15, hence 0.15: a vehicle leaving one
            // end comes back at the other. The speed is a whole number of thousandths, so 100000
            // periods are whole laps and the remainder causes no jump.
            double travelled = std::fmod(start + double(period % 100000) * speed, 1.0);
            if (!towards)
                travelled = 1.0 - travelled;
            // Depth stays between 0.1 and 0.95, clear of both ends of the road.
            vehicles.push_back({0.1 + travelled * 0.85, l, colour});
        }
    }
    // The list was built lane by lane; sorted by depth, a nearer vehicle is painted over those
    // behind it.
    std::sort(vehicles.begin(), vehicles.end(), [](const Vehicle &a, const Vehicle &b) { return a.depth < b.depth; });
    painter.setPen(Qt::NoPen);
    for (const Vehicle &vehicle : vehicles) { // the far ones first
        const QPointF a = along(vehicle.lane + 0.2, vehicle.depth), b = along(vehicle.lane + 0.8, vehicle.depth);
        const double width = b.x() - a.x();
        // The body takes the middle 0.6 of its lane and stands with its lower edge at its depth.
        // Its height follows its width, so it grows as it comes nearer.
        const QRectF body(a.x(), a.y() - width * 0.55, width, width * 0.55);
        painter.setBrush(vehicle.colour);
        painter.drawRoundedRect(body, width * 0.12, width * 0.12);
        painter.setBrush(QColor(40, 50, 60));
        painter.drawRect(QRectF(body.left() + width * 0.15, body.top() + width * 0.08, width * 0.7, width * 0.18));
    }
    // drawCaption() opens its own painter on this image, and an image can have only one active at
    // a time.
    painter.end();

    drawCaption(image, captionText(number, time));
    return image;
}

} // namespace camsim
