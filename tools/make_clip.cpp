// Writes a synthetic YUV4MPEG2 clip: the demo input and a source for manual tests.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clip_generator.h"

namespace {

// Goes to stderr because stdout may be carrying the clip.
void usage() {
    std::fprintf(
        stderr,
        "usage: vomex_make_clip OUTPUT.y4m [-size WxH] [-rate NUM:DEN] [-frames N]\n"
        "                       [-pattern moving|noise|flat] [-pan DX DY] [-cut FRAME]...\n"
        "                       [-interlace p|t|b]\n"
        "OUTPUT may be - for standard output. Motion is given in half samples per frame.\n");
}

// Accepts exactly two integers around the separator. The trailing %c catches leftovers: "720x576"
// converts 2 items and passes, "720x576a" converts 3 and "720" only 1, so both fail. A failed call
// may already have changed a or b.
bool parse_pair(const char* text, char sep, int& a, int& b) {
    char tail = 0;
    const char format[] = {'%', 'd', sep, '%', 'd', '%', 'c', 0};
    return std::sscanf(text, format, &a, &b, &tail) == 2;
}

}  // namespace

// Exit status is 0 for success or requested help, 1 when the clip can't be written and 2 for bad
// arguments.
int main(int argc, char** argv) {
    using vomex::clipgen::ClipRecipe;
    using vomex::clipgen::Pattern;
    if (argc < 2 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        usage();
        return argc < 2 ? 2 : 0;
    }
    ClipRecipe clip_recipe;
    const std::string output = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        const bool has_value = i + 1 < argc;
        // A missing or malformed value makes the condition false, so the option falls through the
        // whole chain to the usage message.
        if (opt == "-size" && has_value &&
            parse_pair(argv[i + 1], 'x', clip_recipe.width, clip_recipe.height)) {
            ++i;
        } else if (opt == "-rate" && has_value &&
                   parse_pair(argv[i + 1], ':', clip_recipe.rate_num, clip_recipe.rate_den)) {
            ++i;
        } else if (opt == "-frames" && has_value) {
            clip_recipe.frames = std::atoi(argv[++i]);
        } else if (opt == "-pattern" && has_value) {
            const std::string p = argv[++i];
            if (p == "moving")
                clip_recipe.pattern = Pattern::moving;
            else if (p == "noise")
                clip_recipe.pattern = Pattern::noise;
            else if (p == "flat")
                clip_recipe.pattern = Pattern::flat;
            else {
                usage();
                return 2;
            }
        } else if (opt == "-pan" && i + 2 < argc) {
            // Both values are taken without looking for a leading dash, since negative motion is
            // valid.
            clip_recipe.pan_x_half = std::atoi(argv[i + 1]);
            clip_recipe.pan_y_half = std::atoi(argv[i + 2]);
            i += 2;
        } else if (opt == "-cut" && has_value) {
            // Each -cut adds one more scene change, in whatever order they are given.
            clip_recipe.cuts.push_back(std::atoi(argv[++i]));
        } else if (opt == "-interlace" && has_value && std::strlen(argv[i + 1]) == 1) {
            clip_recipe.interlace = argv[++i][0];
        } else {
            usage();
            return 2;
        }
    }
    // Sizes must be even because the chroma planes have half the width and height. Zero frames is
    // allowed and gives a header alone. The check waits until all options are read, so it covers
    // the defaults and the last value given for each.
    if (clip_recipe.width <= 0 || clip_recipe.height <= 0 || clip_recipe.width % 2 ||
        clip_recipe.height % 2 || clip_recipe.frames < 0 || clip_recipe.rate_num <= 0 ||
        clip_recipe.rate_den <= 0) {
        std::fprintf(stderr, "vomex_make_clip: invalid size, rate or frame count\n");
        return 2;
    }
    const bool ok = output == "-" ? vomex::clipgen::write_y4m(stdout, clip_recipe)
                                  : vomex::clipgen::write_y4m(output, clip_recipe);
    if (!ok) {
        std::fprintf(stderr, "vomex_make_clip: can't write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
