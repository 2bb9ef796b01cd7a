// SPDX-License-Identifier: MIT
#include "TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

namespace testsupport {

TemporaryHome::TemporaryHome() {
    // Without the temporary root no variable is set and valid_ stays false.
    if (!root_.isValid())
        return;
    const struct {
        const char* variable;
        const char* folder;
    } places[] = {{"HOME", "home"},
                  {"XDG_CONFIG_HOME", "home/.config"},
                  {"XDG_DATA_HOME", "home/.local/share"},
                  {"XDG_CACHE_HOME", "home/.cache"},
                  {"XDG_STATE_HOME", "home/.local/state"},
                  {"XDG_RUNTIME_DIR", "runtime"}};
    // Each folder is made before its variable points to it; a failed mkpath returns at once,
    // leaving valid_ false.
    for (const auto& place : places) {
        const QString path = root_.path() + "/" + place.folder;
        if (!QDir().mkpath(path))
            return;
        qputenv(place.variable, QFile::encodeName(path));
    }
    // Valid only once every folder exists and the runtime folder is owner-only, the mode the XDG
    // rules require.
    valid_ = QFile::setPermissions(root_.path() + "/runtime",
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace testsupport
