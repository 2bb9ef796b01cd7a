// SPDX-License-Identifier: MIT
#pragma once
// Bounds what this process may map from now on, so that a test shows that a piece of work keeps
// no copy of a large input: the work fails with bad_alloc where it would make one.

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace testsupport {

// While it lives, this process may map at most `more` bytes beyond what it has mapped now. Only
// the soft limit is lowered, so that it can be put back. Not under AddressSanitizer, whose own
// mappings keep to no such bound.
class AddressSpaceBound {
public:
    explicit AddressSpaceBound(rlim_t more) {
        unsigned long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        if (pages == 0 || ::getrlimit(RLIMIT_AS, &before_) != 0)
            return;
        rlimit lowered = before_;
        lowered.rlim_cur = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + more;
        bound_ = lowered.rlim_cur <= before_.rlim_max && ::setrlimit(RLIMIT_AS, &lowered) == 0;
    }
    ~AddressSpaceBound() {
        if (bound_)
            ::setrlimit(RLIMIT_AS, &before_);
    }
    AddressSpaceBound(const AddressSpaceBound&) = delete;
    AddressSpaceBound& operator=(const AddressSpaceBound&) = delete;

    bool Bound() const { return bound_; }

private:
    rlimit before_{};
    bool bound_ = false;
};

} // namespace testsupport

#ifdef __SANITIZE_ADDRESS__
#define SKIP_UNDER_ADDRESS_SANITIZER()                                                             \
    GTEST_SKIP() << "the sanitizer's own mappings keep to no bound of the address space"
#else
#define SKIP_UNDER_ADDRESS_SANITIZER()
#endif
