// Qt's own dialogs and buttons speak Spanish whatever the system language:
// Qt's Spanish translation is loaded when the system has it; the program's
// own boxes name their buttons explicitly, so they are Spanish even without.
#pragma once

class QCoreApplication;

namespace vsu {

// Returns true when Qt's Spanish translation was found and installed.
bool installSpanishTranslation(QCoreApplication &app);

} // namespace vsu
