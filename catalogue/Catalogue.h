// The 75 traffic cameras the viewer offers, in menu order, and the rule that
// turns a camera into the address of its current picture. Plain data and
// functions: no widgets.
#pragma once

#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <span>

namespace vsu {

enum class CameraGroup { Avenidas, Vias, Glorietas, Plazas, Accesos };

struct Camera {
    CameraGroup group;
    char heading;          // the letter heading it stands under; '\0' for Accesos
    const char *caption;   // UTF-8, exactly as the menu shows it
    const char *item;      // the menu item's name
    unsigned number;       // on the image server
};

std::span<const Camera> cameras();

// Names of the disabled letter headings of a group, in menu order.
std::span<const char *const> headingItems(CameraGroup group);

// base + "/camaras/images/real/Camara" + number as five digits + ".jpg"
QString imageAddress(const QString &imageServer, unsigned number);
QString cameraNumberText(unsigned number);
// The camera number in a picture's file name as imageAddress writes it
// ("Camara00028.jpg", nothing before or after it); nullopt for any other.
std::optional<unsigned> cameraNumberOf(QStringView fileName);
// The camera whose picture an address is, as imageAddress writes it on any
// server; nullptr for any other address.
const Camera *cameraOfAddress(const QUrl &address);

} // namespace vsu
