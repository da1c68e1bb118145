// Saves one key of a settings file over and over, alternating two values, until it is killed:
// the program whose deaths the crash-safety test inflicts at random moments.
//   profile_writer_loop FILE SECTION KEY FIRST_VALUE SECOND_VALUE
// Writes one byte to standard output after each save, so the test knows saves happened.

#include <unistd.h>

#include <cstdio>

#include "runtime/linux/profile_file.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s FILE SECTION KEY FIRST_VALUE SECOND_VALUE\n", argv[0]);
        return 2;
    }
    for (unsigned long n = 0;; ++n) {
        if (!tunnix::posix::profile::write_string(argv[1], argv[2], argv[3], argv[4 + n % 2])) return 1;
        [[maybe_unused]] ssize_t w = ::write(1, "+", 1);
    }
}
