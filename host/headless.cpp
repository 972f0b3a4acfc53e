#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "host/console_text.h"
#include "host/frontend.h"
#include "host/keyscript.h"
#include "host/runner.h"
#include "host/stop_signals.h"
#include "host/wav.h"
#include "pc/sound/sound_blaster.h"

namespace host {

namespace {

// A headless run without PC_TIME_LIMIT ends this long after the key script's last item:
// nobody is there to press a key, and every program's last fade is over by then.
constexpr pc::Time kAfterLastKey = pc::seconds(10);

class Headless : public Frontend {
  public:
    explicit Headless(const Settings& settings)
        : capture_(settings.capture),
          script_(parse_key_script(settings.keys)),
          audio_((capture_ / "audio.wav").string()) {}

    void start(pc::Machine& machine) override {
        console_.open((capture_ / "console.txt").string());
        auto snap = [this, &machine] {
            write_snapshot(machine,
                           (capture_ / ("snap" + std::to_string(++snaps_) + ".png")).string());
        };
        pc::Time last = play_key_script(machine, script_, {snap, {}});
        if (machine.config().time_limit == pc::kNever) {
            machine.clock().schedule(last + kAfterLastKey, [] {
                std::cerr << "headless: nothing has pressed a key for "
                          << kAfterLastKey / pc::seconds(1)
                          << " s after the key script's last item: the run ends\n";
                throw RunStopped{kTimeLimitStatus};
            });
        }
    }

    void vertical_retrace() override {
        if (int signal = take_stop_signal()) {
            std::cerr << "headless: stopped by signal " << signal << " ("
                      << stop_signal_name(signal) << "); the capture holds the run so far\n";
            throw RunStopped{kSignalStatus + signal};
        }
    }

    // Standard output takes it as UTF-8 text, console.txt as the DOS bytes.
    void console(std::string_view text) override {
        const std::string shown = cp437_to_utf8(text);
        std::fwrite(shown.data(), 1, shown.size(), stdout);
        std::fflush(stdout);
        if (!console_.is_open()) console_.open((capture_ / "console.txt").string());
        console_.append(text);
    }

    void audio(std::span<const std::uint8_t> bytes, int rate, int channels) override {
        audio_.add(bytes, rate, channels);
    }

    // Writes every file it can; those that could not be written are named in one error.
    void finish(pc::Machine& machine) override {
        std::string failures;
        auto attempt = [&](const std::function<void()>& write) {
            try {
                write();
            } catch (const std::exception& error) {
                failures += (failures.empty() ? "" : "; ") + std::string(error.what());
            }
        };
        attempt([&] { write_snapshot(machine, (capture_ / "last.png").string()); });
        attempt([&] {
            if (!console_.is_open()) console_.open((capture_ / "console.txt").string());
            console_.close();
        });
        attempt([&] {
            if (auto* card = machine.device<pc::sound::SoundBlaster>()) card->flush_audio();
            audio_.finish();
        });
        if (!failures.empty()) throw HostError(failures);
    }

  private:
    std::filesystem::path capture_;
    std::vector<ScriptItem> script_;
    CaptureFile console_;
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

bool window_display_available(std::string*) {
    return false;
}
#endif

}  // namespace host
