// SPDX-License-Identifier: MIT
#pragma once
// What the signalled programs arm: no unnamed files, as on FUSE, and a signal sent to the
// process once the named temporary theme file exists, during the assembly.

#include "FaultSeam.h"

#include <fcntl.h>

inline void ArmSignalDuringAssembly(int signal) {
    FaultSeam::Fault noUnnamed{FaultSeam::Effect::Error,  EOPNOTSUPP, 1, true, true,
                               FaultSeam::Operation::Open};
    noUnnamed.withFlags = O_TMPFILE;
    FaultSeam::Arm(noUnnamed);
    // The theme's temporary file is the one opened to be read back, created by name.
    FaultSeam::Fault raise{FaultSeam::Effect::Signal, 0, 1, false, true,
                           FaultSeam::Operation::Open};
    raise.withFlags = O_RDWR | O_CREAT | O_EXCL;
    raise.signal = signal;
    FaultSeam::Arm(raise);
}
