// Saves one key of a settings file over and over, alternating two values, until it is killed:
// the program whose deaths the crash-safety test inflicts at random moments.
//   profile_writer_loop FILE SECTION KEY FIRST_VALUE SECOND_VALUE
// Writes "r" to standard output once it is about to make its first save, then one "+" after
// each save, so the test knows when the saving has begun and that saves happened.

#include <unistd.h>

#include <cstdio>

#include "platform/posix/profile_file.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s FILE SECTION KEY FIRST_VALUE SECOND_VALUE\n", argv[0]);
        return 2;
    }
    [[maybe_unused]] ssize_t ready = ::write(1, "r", 1);
    for (unsigned long n = 0;; ++n) {
        if (!tunnix::posix::profile::write_string(argv[1], argv[2], argv[3], argv[4 + n % 2])) return 1;
        [[maybe_unused]] ssize_t w = ::write(1, "+", 1);
    }
}
