// Sees every file the test process opens, from below Qt: the C library's
// open functions are wrapped here, so Qt's file engine, its image readers,
// fontconfig and anything else all pass through. While a recorder lives, the
// paths opened on any thread are kept.
#pragma once

#include <QStringList>

namespace vsu::test {

class OpenRecorder {
public:
    OpenRecorder();
    ~OpenRecorder();
    OpenRecorder(const OpenRecorder &) = delete;
    OpenRecorder &operator=(const OpenRecorder &) = delete;

    // The paths opened (or tried) since the recorder was made, in order.
    QStringList paths() const;
};

} // namespace vsu::test
