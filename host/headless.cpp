#include <filesystem>
#include <fstream>

#include "host/frontend.h"
#include "host/keyscript.h"
#include "host/wav.h"
#include "pc/sound/sound_blaster.h"

namespace host {

namespace {

class Headless : public Frontend {
  public:
    explicit Headless(const Settings& settings)
        : capture_(settings.capture), script_(parse_key_script(settings.keys)) {}

    void start(pc::Machine& machine) override {
        std::filesystem::create_directories(capture_);
        for (const ScriptItem& item : script_) {
            machine.clock().schedule(item.at, [this, &machine, word = item.word] {
                if (word == "snap") {
                    write_snapshot(
                        machine,
                        (capture_ / ("snap" + std::to_string(++snaps_) + ".png")).string());
                } else {
                    press_key(machine, word);
                }
            });
        }
    }

    void console(std::string_view text) override { transcript_.append(text); }

    void audio(std::span<const std::uint8_t> bytes, int rate, int channels) override {
        audio_.add(bytes, rate, channels);
    }

    void finish(pc::Machine& machine) override {
        write_snapshot(machine, (capture_ / "last.png").string());
        std::ofstream(capture_ / "console.txt", std::ios::binary) << transcript_;
        if (auto* card = machine.device<pc::sound::SoundBlaster>()) card->flush_audio();
        if (!audio_.empty()) audio_.write((capture_ / "audio.wav").string());
    }

  private:
    std::filesystem::path capture_;
    std::vector<ScriptItem> script_;
    std::string transcript_;
    WavRecorder audio_;
    int snaps_ = 0;
};

}  // namespace

std::unique_ptr<Frontend> make_headless(const Settings& settings) {
    return std::make_unique<Headless>(settings);
}

#ifndef PC_HAVE_SDL2
std::unique_ptr<Frontend> make_window(const Settings&) {
    return nullptr;
}
#endif

}  // namespace host
