// Every build-time generator, with each of its outputs in turn a link to /dev/full: the
// write fails, so the generator must fail too, or the build would go on with a file cut
// short or empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness/files.h"
#include "tests/harness/headless.h"

namespace {

namespace fs = std::filesystem;

struct Generator {
    std::string name;
    std::string program;
    // The command line's arguments for a run into `dir`, where the generator's inputs, if
    // it has any, are made first.
    std::function<std::vector<std::string>(const fs::path& dir)> arguments;
    std::vector<std::string> outputs;  // in `dir`: what it writes, temporary names included
};

void PrintTo(const Generator& g, std::ostream* out) {
    *out << g.name;
}

std::vector<std::string> into(const fs::path& dir, std::vector<std::string> more = {}) {
    more.insert(more.begin(), dir.string());
    return more;
}

std::vector<std::string> console_fonts(const fs::path& out) {
    const std::string fonts = "/usr/share/consolefonts/";
    return {out.string(), "--16", fonts + "Uni2-VGA16.psf.gz", "--8", fonts + "Uni2-VGA8.psf.gz"};
}

const Generator kGenerators[] = {
    {"texintro",
     TEXINTRO_MAKE_ASSETS,
     [](const fs::path& d) { return into(d, {(d / "preview").string()}); },
     {"backdrop.iff", "texintro_assets.cpp", "preview/backdrop.ppm", "preview/texture1.ppm",
      "preview/texture2.ppm", "preview/texture3.ppm", "preview/texture4.ppm"}},
    {"picsetup",
     PICSETUP_MAKE_ASSETS,
     [](const fs::path& d) { return into(d); },
     {"pcx_360x480.pcx", "pcx_640x400.pcx", "setup_screen.bin", "closing_screen.bin",
      "picsetup_assets.cpp"}},
    {"artlaunch",
     ARTLAUNCH_MAKE_ASSETS,
     [](const fs::path& d) { return into(d); },
     {"flc.flc", "ansi.ans", "tlpal.bin", "tlbmp.bin", "picture.bin", "picture.pal",
      "ansi_cells.bin", "artlaunch_assets.cpp"}},
    {"artlaunch_sizes",
     ARTLAUNCH_MAKE_SIZES,
     [](const fs::path& d) {
         for (const char* name : {"a", "b", "c"}) test::write_file(d / name, std::string(name));
         return std::vector<std::string>{(d / "a").string(), (d / "b").string(), (d / "c").string(),
                                         (d / "sizes.h").string()};
     },
     {"sizes.h"}},
    {"musicshow_art",
     MUSICSHOW_ARTGEN,
     [](const fs::path& d) { return into(d, {(d / "preview.ppm").string()}); },
     {"picture.bin", "palette.bin", "closing.bin", "preview.ppm"}},
    {"musicshow_module",
     MUSICSHOW_MODGEN,
     [](const fs::path& d) { return std::vector<std::string>{(d / "music.mod").string()}; },
     {"music.mod.tmp"}},
    {"musicshow_image",
     MUSICSHOW_IMAGEGEN,
     [](const fs::path& d) {
         const fs::path gen = MUSICSHOW_GEN;
         return std::vector<std::string>{
             (gen / "picture.bin").string(), (gen / "palette.bin").string(),
             (gen / "closing.bin").string(), (gen / "music.mod").string(), d.string()};
     },
     {"image_layout.h.tmp", "image.cpp.tmp"}},
    {"font",
     MAKE_FONT,
     [](const fs::path& d) { return console_fonts(d / "font.cpp"); },
     {"font.cpp"}},
    {"program_file",
     PROGRAM_FILE_TOOL,
     [](const fs::path& d) { return std::vector<std::string>{(d / "p.exe").string()}; },
     {"p.exe"}},
};

class Generators : public testing::TestWithParam<Generator> {};

TEST_P(Generators, FailWhenAnyOutputCannotBeWritten) {
    const Generator& g = GetParam();
    ASSERT_TRUE(fs::exists(g.program)) << g.program;
    {
        const test::TempDir dir("generator");
        fs::create_directories(dir.path() / "preview");
        EXPECT_EQ(test::run_built(g.program, {}, {}, g.arguments(dir.path())), 0)
            << "a run that can write";
        for (const std::string& out : g.outputs) {
            if (out.ends_with(".tmp")) continue;  // renamed into place
            EXPECT_GT(fs::file_size(dir.path() / out), 0u) << out;
        }
    }
    for (const std::string& out : g.outputs) {
        const test::TempDir dir("generator");
        fs::create_directories(dir.path() / "preview");
        fs::create_symlink("/dev/full", dir.path() / out);
        EXPECT_EQ(test::run_built(g.program, {}, {}, g.arguments(dir.path())), 1)
            << out << " cannot be written";
    }
}

INSTANTIATE_TEST_SUITE_P(Every, Generators, testing::ValuesIn(kGenerators),
                         [](const testing::TestParamInfo<Generator>& info) {
                             return info.param.name;
                         });

}  // namespace
