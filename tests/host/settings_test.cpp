// The settings as the environment gives them: processor clock, display, SVGA chipset, sound
// card, times, and how a bad one is reported.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "host/keyscript.h"
#include "host/settings.h"
#include "pc/machine.h"
#include "pc/vga/svga/svga.h"
#include "tests/host/host_support.h"

namespace {

using pc::sound::Card;
using pc::sound::Fault;
using pc::vga::svga::Model;

TEST(CpuSettings, ClockSettingInMegahertz) {
    auto khz = [](const char* value) {
        return host::read_settings([&](const char* key) {
                   return std::string(key) == "PC_CPU_MHZ" ? value : nullptr;
               })
            .board.machine.cpu_khz;
    };
    EXPECT_EQ(khz("4.77"), 4770u);
    EXPECT_EQ(khz("33"), 33000u);
    EXPECT_EQ(khz("1"), 1000u);
    EXPECT_EQ(khz("100"), 100000u);
    for (const char* bad : {"0.5", "101", "4.771", "fast", "-3", "1e1", " 8", "8 MHz"}) {
        EXPECT_THROW(khz(bad), host::SettingError) << bad;
    }
    const std::pair<pc::Cpu, std::uint32_t> defaults[] = {{pc::Cpu::i8086, 4770},
                                                          {pc::Cpu::i80186, 8000},
                                                          {pc::Cpu::i80286, 12000},
                                                          {pc::Cpu::i80386, 33000},
                                                          {pc::Cpu::i80486, 33000}};
    for (auto [cpu, expected] : defaults) {
        pc::MachineConfig config;
        config.cpu = cpu;
        EXPECT_EQ(pc::Machine(config).cpu_khz(), expected);
    }
}

TEST(DisplaySettings, PcDisplaySettingNamesTheFourKinds) {
    const std::map<std::string, pc::vga::Display> names = {{"vga", pc::vga::Display::vga},
                                                           {"vga-mono", pc::vga::Display::vga_mono},
                                                           {"ega", pc::vga::Display::ega},
                                                           {"none", pc::vga::Display::none}};
    for (const auto& [name, display] : names) {
        host::Settings s = host::read_settings([&](const char* key) {
            return std::string(key) == "PC_DISPLAY" ? name.c_str() : nullptr;
        });
        EXPECT_EQ(s.board.display, display) << name;
    }
    host::Settings defaults =
        host::read_settings([](const char*) -> const char* { return nullptr; });
    EXPECT_EQ(defaults.board.display, pc::vga::Display::vga);
    EXPECT_THROW(host::read_settings([](const char* key) {
                     return std::string(key) == "PC_DISPLAY" ? "cga" : nullptr;
                 }),
                 host::SettingError);
}

TEST(SvgaSettings, PcSvgaNamesEveryModel) {
    for (const auto& entry : pc::vga::svga::kModelNames) {
        host::Settings s = host::read_settings([&](const char* key) {
            return std::string(key) == "PC_SVGA" ? entry.name.data() : nullptr;
        });
        EXPECT_EQ(s.board.svga, entry.model) << entry.name;
        EXPECT_EQ(name_of(entry.model), entry.name);
    }
    host::Settings defaults =
        host::read_settings([](const char*) -> const char* { return nullptr; });
    EXPECT_EQ(defaults.board.svga, Model::et4000);
    EXPECT_THROW(host::read_settings([](const char* key) {
                     return std::string(key) == "PC_SVGA" ? "s3" : nullptr;
                 }),
                 host::SettingError);
}

TEST(SoundSettings, CardPortLineAndFault) {
    struct Case {
        const char* sound;
        const char* place;
        const char* fault;
        bool good;
        Card card = Card::sbpro;
        std::uint16_t port = 0;
        int irq = 0;
        Fault expected_fault = Fault::none;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, true, Card::sbpro, 0x220, 7, Fault::none},
        {"sb", "240,5", nullptr, true, Card::sb, 0x240, 5, Fault::none},
        {"none", nullptr, nullptr, true, Card::none, 0x220, 7, Fault::none},
        {"sbpro", "210,10", "no-reset", true, Card::sbpro, 0x210, 10, Fault::no_reset},
        {nullptr, "260,3", "no-irq", true, Card::sbpro, 0x260, 3, Fault::no_irq},
        {nullptr, nullptr, "no-end-irq", true, Card::sbpro, 0x220, 7, Fault::no_end_irq},
        {"sb16", nullptr, nullptr, false},
        {nullptr, "270,7", nullptr, false},
        {nullptr, "200,7", nullptr, false},
        {nullptr, "225,7", nullptr, false},
        {nullptr, "220,2", nullptr, false},
        {nullptr, "220,11", nullptr, false},
        {nullptr, "220", nullptr, false},
        {nullptr, "220,7,1", nullptr, false},
        {nullptr, nullptr, "sometimes", false},
    };
    for (const Case& c : cases) {
        auto lookup = [&](const char* name) -> const char* {
            std::string n = name;
            if (n == "PC_SOUND") return c.sound;
            if (n == "PC_SB") return c.place;
            if (n == "PC_SB_FAULT") return c.fault;
            return nullptr;
        };
        SCOPED_TRACE(std::string(c.sound ? c.sound : "-") + " " + (c.place ? c.place : "-") + " " +
                     (c.fault ? c.fault : "-"));
        if (!c.good) {
            EXPECT_THROW(host::read_settings(lookup), host::SettingError);
            continue;
        }
        host::Settings s = host::read_settings(lookup);
        EXPECT_EQ(s.board.sound.card, c.card);
        EXPECT_EQ(s.board.sound.port, c.port);
        EXPECT_EQ(s.board.sound.irq, c.irq);
        EXPECT_EQ(s.board.sound.fault, c.expected_fault);
    }
}

}  // namespace

namespace {

host::Settings with(const std::string& name, const std::string& value) {
    return host::read_settings(
        [&](const char* n) -> const char* { return name == n ? value.c_str() : nullptr; });
}

// The error a value gets when the settings are read and checked; empty when it is good.
std::string error_of(const std::string& name, const std::string& value) {
    try {
        host::Settings s = with(name, value);
        host::check_capture_folder(s);
        host::check_stats_file(s);
        host::check_system_folder(s);
        for (const host::ScriptItem& item : host::parse_key_script(s.keys)) (void)item;
    } catch (const host::SettingError& e) {
        return e.what();
    }
    return "";
}

// Every setting's bad values: one short printable line naming the setting and quoting an
// excerpt of what was given.
TEST(Settings, EveryBadValueIsOneShortLineNamingItsSetting) {
    const std::string long_value(100000, '3');
    const struct {
        const char* name;
        std::string value;
    } cases[] = {
        {"PC_FRONTEND", "sdl"},
        {"PC_FRONTEND", "Window"},
        {"PC_CPU", "8087"},
        {"PC_CPU", "i486"},
        {"PC_CPU", "586"},
        {"PC_CPU", "486 "},
        {"PC_CPU", long_value},
        {"PC_CPU_MHZ", "0.5"},
        {"PC_CPU_MHZ", "101"},
        {"PC_CPU_MHZ", "4.771"},
        {"PC_CPU_MHZ", "\t33"},
        {"PC_CPU_MHZ", "33\n\x1b[2J"},
        {"PC_CPU_MHZ", long_value},
        {"PC_CPU_MHZ", "."},
        {"PC_MEMORY", "63"},
        {"PC_MEMORY", "641"},
        {"PC_MEMORY", "640K"},
        {"PC_MEMORY", "640."},
        {"PC_DISPLAY", "cga"},
        {"PC_SVGA", "s3"},
        {"PC_KEYS", "1s:nokey"},
        {"PC_KEYS", "space"},
        {"PC_CAPTURE", "/dev/null"},
        {"PC_CAPTURE", "/dev/null/sub"},
        {"PC_TIME_LIMIT", "0"},
        {"PC_TIME_LIMIT", "-1"},
        {"PC_LOAD_SEGMENT", "ff"},
        {"PC_LOAD_SEGMENT", "8001"},
        {"PC_LOAD_SEGMENT", "0x1000"},
        {"PC_SOUND", "sb16"},
        {"PC_SB", "220"},
        {"PC_SB", "220,11"},
        {"PC_SB_FAULT", "sometimes"},
        {"PC_SCALE", "0"},
        {"PC_SCALE", "9"},
        {"PC_STATS", "/dev"},
        {"PC_STATS", "/dev/null/sub/stats.txt"},
        {"PC_SYSTEM", "/dev/null"},
        {"PC_SYSTEM", "/no/such/folder"},
        {"PC_DISK_MIB", "0"},
        {"PC_DISK_MIB", "4097"},
        {"PC_DISK_MIB", "1.5"},
        {"PC_DISK_MIB", "64M"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + host::excerpt(c.value));
        std::string error = error_of(c.name, c.value);
        EXPECT_EQ(error.rfind(std::string(c.name) + ": ", 0), 0u) << error;
        EXPECT_LT(error.size(), 200u) << error;
        EXPECT_NE(error.find('\''), std::string::npos) << error;
        for (char ch : error) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << error;
        if (c.value.size() > 40 && c.name != std::string("PC_KEYS")) {
            EXPECT_NE(error.find("(100000 characters)"), std::string::npos) << error;
        }
    }
}

// What the settings take beside their plain spellings: an empty value is no value, the
// processors' long names, leading zeros (decimal still) and a point with nothing after it.
TEST(Settings, EmptyValuesLongProcessorNamesAndLeadingZerosAreTaken) {
    const host::Settings defaults =
        host::read_settings([](const char*) -> const char* { return nullptr; });
    for (const char* name :
         {"PC_FRONTEND", "PC_CPU", "PC_CPU_MHZ", "PC_MEMORY", "PC_DISPLAY", "PC_SVGA", "PC_KEYS",
          "PC_CAPTURE", "PC_TIME_LIMIT", "PC_LOAD_SEGMENT", "PC_SOUND", "PC_SB", "PC_SB_FAULT",
          "PC_SCALE", "PC_STATS", "PC_SYSTEM", "PC_DISK_MIB"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(error_of(name, ""), "");
        host::Settings s = with(name, "");
        EXPECT_EQ(s.capture, defaults.capture);
        EXPECT_EQ(s.system, defaults.system);
        EXPECT_EQ(s.board.machine.cpu, defaults.board.machine.cpu);
        EXPECT_EQ(s.board.machine.memory_kib, defaults.board.machine.memory_kib);
        EXPECT_EQ(s.board.disk_bytes, defaults.board.disk_bytes);
        EXPECT_EQ(s.board.sound.port, defaults.board.sound.port);
    }
    const std::pair<const char*, pc::Cpu> cpus[] = {
        {"8086", pc::Cpu::i8086},   {"8088", pc::Cpu::i8086},   {"186", pc::Cpu::i80186},
        {"80186", pc::Cpu::i80186}, {"286", pc::Cpu::i80286},   {"80286", pc::Cpu::i80286},
        {"386", pc::Cpu::i80386},   {"80386", pc::Cpu::i80386}, {"486", pc::Cpu::i80486},
        {"80486", pc::Cpu::i80486}};
    for (auto [name, cpu] : cpus) EXPECT_EQ(with("PC_CPU", name).board.machine.cpu, cpu) << name;
    EXPECT_EQ(with("PC_CPU_MHZ", "033").board.machine.cpu_khz, 33000u);
    EXPECT_EQ(with("PC_CPU_MHZ", "33.").board.machine.cpu_khz, 33000u);
    EXPECT_EQ(with("PC_MEMORY", "0640").board.machine.memory_kib, 640u);
    EXPECT_EQ(with("PC_DISK_MIB", "008").board.disk_bytes, 8u << 20);
    EXPECT_EQ(with("PC_TIME_LIMIT", "02.").board.machine.time_limit, pc::seconds(2));
}

using host_test::setting_error;
using host_test::settings_with;

TEST(Settings, TimesAreDecimalFiniteAndWithinTheLongestLimit) {
    struct Case {
        const char* name;
        const char* value;
        pc::Time expected;  // -1: a bad value
    };
    const Case cases[] = {
        {"PC_TIME_LIMIT", "640", pc::seconds(640)},
        {"PC_TIME_LIMIT", "2.5", pc::milliseconds(2500)},
        {"PC_TIME_LIMIT", ".001", pc::milliseconds(1)},
        {"PC_TIME_LIMIT", "1000000", pc::seconds(1e6)},
        {"PC_TIME_LIMIT", "0.0005", -1},  // below 1 ms
        {"PC_TIME_LIMIT", "1e-300", -1},
        {"PC_TIME_LIMIT", " 640", -1},
        {"PC_TIME_LIMIT", "640 ", -1},
        {"PC_TIME_LIMIT", "+640", -1},
        {"PC_TIME_LIMIT", "6.4e2", -1},
        {"PC_TIME_LIMIT", "0x280", -1},
        {"PC_TIME_LIMIT", "inf", -1},
        {"PC_TIME_LIMIT", "nan", -1},
        {"PC_TIME_LIMIT", "1000000.5", -1},
        {"PC_TIME_LIMIT", ".", -1},
        {"PC_KEYS", "2.5s:space", pc::milliseconds(2500)},
        {"PC_KEYS", "250ms:space", pc::milliseconds(250)},
        {"PC_KEYS", "0.0000000015s:space", 1},  // finer than a nanosecond: dropped
        {"PC_KEYS", "1000000s:space", pc::seconds(1e6)},
        {"PC_KEYS", "1e10s:space", -1},
        {"PC_KEYS", "99999999999999999999s:space", -1},
        {"PC_KEYS", "infs:space", -1},
        {"PC_KEYS", "nans:space", -1},
        {"PC_KEYS", "0x10s:space", -1},
        {"PC_KEYS", "-1s:space", -1},
        {"PC_KEYS", "1000001s:space", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        if (c.expected < 0) {
            EXPECT_NE(setting_error(c.name, c.value), "");
            continue;
        }
        host::Settings s = settings_with(c.name, c.value);
        pc::Time got = std::string(c.name) == "PC_KEYS" ? host::parse_key_script(s.keys).at(0).at
                                                        : s.board.machine.time_limit;
        EXPECT_EQ(got, c.expected);
    }
}

TEST(Settings, ErrorsQuoteAShortPrintableExcerpt) {
    for (const std::string& value : {std::string("12\n34\x1b[2J"), std::string(100000, '7')}) {
        std::string error = setting_error("PC_MEMORY", value);
        EXPECT_LT(error.size(), 160u) << error;
        for (char c : error) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << error;
    }
    EXPECT_NE(setting_error("PC_MEMORY", std::string(100000, '7')).find("100000 characters"),
              std::string::npos);
    EXPECT_NE(setting_error("PC_MEMORY", "12\n").find("'12\\x0A'"), std::string::npos);
}

}  // namespace
