// Program entry. The window and the frame loop come with the application shell; until then the
// program only reports its version.
#include <cstdio>

#include "foundation/app_version.h"

int main(int, char**) {
    std::printf("Quorvane %s\n", AppVersion);
    return 0;
}
