/*
 * Turns the constants generated at configure time, read as UTF-8, into one Settings value.
 */
#include "platform/Settings.h"

#include "BuildSettings.h" // generated at configure time

namespace vsu {

Settings Settings::fromBuild()
{
    // Values match the struct's fields by position alone; all are QString, so a swapped pair would
    // still compile.
    return Settings{
        QString::fromUtf8(build::imageServer),
        QString::fromUtf8(build::providerCaption),
        QString::fromUtf8(build::authorityHost),
        QString::fromUtf8(build::authorityCaption),
        QString::fromUtf8(build::makerWebShown),
        QString::fromUtf8(build::makerWebSite),
        QString::fromUtf8(build::makerEmail),
        QString::fromUtf8(build::noticeFirstLine),
        QString::fromUtf8(build::helpFolder),
    };
}

} // namespace vsu
