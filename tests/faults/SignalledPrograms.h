// SPDX-License-Identifier: MIT
#pragma once
// What the signalled programs arm, as their first argument says: "SIGNAL" sends SIGNAL once the
// named temporary theme file exists, during the assembly, with no unnamed files, as on FUSE;
// "in-place:SIGNAL[,SIGNAL...]" sends each of them, one after another, once the first bytes of
// the new theme are written over the previous one in place.

#include "FaultSeam.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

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

inline void ArmSignalsDuringInPlaceWrite(const std::vector<int>& toSend) {
    // The previous theme is opened to be written as it is: write only, neither created nor cut.
    auto previous = std::make_shared<int>(-1);
    auto sent = std::make_shared<bool>(false);
    FaultSeam::AfterEachCall([=](const FaultSeam::Call& call) {
        const std::string& path = call.path;
        if (call.operation == FaultSeam::Operation::Open && call.result >= 0 &&
            (call.flags & (O_ACCMODE | O_CREAT | O_TRUNC)) == O_WRONLY && path.size() > 4 &&
            path.compare(path.size() - 4, 4, ".thm") == 0)
            *previous = static_cast<int>(call.result);
        // Its first opening only checks that it may be written, and its number is then reused.
        if (call.operation == FaultSeam::Operation::Close && call.fd == *previous)
            *previous = -1;
        if (call.operation == FaultSeam::Operation::Write && call.fd == *previous &&
            call.result > 0 && !*sent) {
            *sent = true;
            for (int signal : toSend)
                ::kill(::getpid(), signal);
        }
    });
}

inline void ArmSignals(const char* what) {
    constexpr char kInPlace[] = "in-place:";
    if (std::strncmp(what, kInPlace, sizeof kInPlace - 1) != 0) {
        ArmSignalDuringAssembly(std::atoi(what));
        return;
    }
    std::vector<int> toSend;
    for (const char* at = what + sizeof kInPlace - 1; *at;) {
        char* end = nullptr;
        const long signal = std::strtol(at, &end, 10);
        if (end == at)
            break;
        toSend.push_back(static_cast<int>(signal));
        at = *end == ',' ? end + 1 : end;
    }
    ArmSignalsDuringInPlaceWrite(toSend);
}
