/* A module another user could have put where the program looks for its own: loading it runs
   its constructor, which leaves a mark where the test asks. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void leave_mark(void) {
    const char* mark = getenv("TUNNIX_TEST_PLANTED_MARK");
    if (!mark) return;
    const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) close(fd);
}
