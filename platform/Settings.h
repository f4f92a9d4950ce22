// The program's settings as one value: the hosts, addresses and texts chosen
// when it was built. The windows take it in their constructors, so a test can
// point the program at a local server or a folder of its own.
#pragma once

#include <QString>

namespace vsu {

struct Settings {
    QString imageServer;      // "http://" and the image provider's host
    QString providerCaption;  // the provider's site name in domain form
    QString authorityHost;    // the national traffic authority's host
    QString authorityCaption; // its site name in domain form
    QString makerWebShown;    // the maker's web address as shown
    QString makerWebSite;     // the maker's web site the link opens
    QString makerEmail;       // the maker's contact e-mail address
    QString noticeFirstLine;  // the About notice's first line
    QString helpFolder;       // the help pages' folder, trailing separator included

    static Settings fromBuild();

    QString startPage() const { return helpFolder + QStringLiteral("InicioVsU.htm"); }
    QString generalHelpPage() const { return helpFolder + QStringLiteral("Ayuda.htm"); }
    QString authoritySite() const { return QStringLiteral("http://") + authorityHost; }
    QString providerSite() const { return imageServer; }
};

} // namespace vsu
