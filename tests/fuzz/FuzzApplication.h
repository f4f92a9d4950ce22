// The application a fuzz target runs in: offscreen, with the program's font
// substitutes, made once. A server's page is drawn from the faces its font
// database has, so anything that rebuilds a page needs one.
#pragma once

#include "platform/Fonts.h"

#include <QGuiApplication>

namespace vsu::test {

inline void ensureFuzzApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto *made = new QGuiApplication(argc, argv);
        installFontSubstitutes();
        return made;
    }();
    (void)app;
}

} // namespace vsu::test
