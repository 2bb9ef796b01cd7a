// SPDX-License-Identifier: MIT
// A home of its own for a program that drives windows for tests or the benchmark: the dialogs
// and the viewer keep their history in the user's settings, which such a run must not touch.
#pragma once

#include <QTemporaryDir>

namespace testsupport {

class TemporaryHome {
public:
    // Points HOME, the XDG folders and the runtime folder into a new temporary folder; call it
    // before the application object exists.
    TemporaryHome();
    bool IsValid() const { return valid_; }

private:
    QTemporaryDir root_;
    bool valid_ = false;
};

} // namespace testsupport
