/*
 * Loads Qt's Spanish catalogue and installs it for the whole application.
 */
#include "platform/Spanish.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace vsu {

bool installSpanishTranslation(QCoreApplication &app)
{
    // Owned by app: installing keeps only a pointer, so the translator must outlive this call.
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_es"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace vsu
