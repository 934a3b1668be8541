/*
 * Counts mip levels by halving the longer side, rounding down: 300 x 200 gives 9.
 */
#include "foundation/texture.h"

int MipLevelCount(int width, int height) {
    if (width < 1 || height < 1) return 0;
    int longest = width > height ? width : height;
    int levels = 1;
    while (longest > 1) {
        longest /= 2;
        ++levels;
    }
    return levels;
}
