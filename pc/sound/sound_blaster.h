// The Sound Blaster and Sound Blaster Pro: the DSP at its base port, 8-bit playback by DMA,
// and the Pro's mixer.
#pragma once

#include <cstdint>
#include <deque>

#include "pc/clock.h"
#include "pc/dma.h"
#include "pc/ports.h"
#include "pc/sound/audio_out.h"
#include "pc/sound/config.h"
#include "pc/sound/mixer.h"

namespace pc {
class Machine;
}

namespace pc::sound {

// Port offsets from the base port.
inline constexpr std::uint16_t kMixerIndex = 0x4;  // Pro only
inline constexpr std::uint16_t kMixerData = 0x5;   // Pro only
inline constexpr std::uint16_t kDspReset = 0x6;
inline constexpr std::uint16_t kDspReadData = 0xA;
inline constexpr std::uint16_t kDspWrite = 0xC;       // commands and data; status on read
inline constexpr std::uint16_t kDspReadStatus = 0xE;  // reading it acknowledges the interrupt

inline constexpr std::uint8_t kSilence = 0x80;
// How long after the end of a reset the DSP answers with AAh.
inline constexpr Time kResetTime = microseconds(100);
// How long the DSP takes to accept a written byte.
inline constexpr Time kWriteBusyTime = microseconds(2);
// How long after F2h the DSP raises its interrupt.
inline constexpr Time kForcedIrqDelay = microseconds(10);
// How often the played bytes go to the host once the card is in use (from the start under
// real-time pacing).
inline constexpr Time kAudioChunk = milliseconds(5);

class SoundBlaster : public PortDevice, public DmaRequester {
  public:
    SoundBlaster(Machine& machine, const SoundConfig& config);

    std::uint8_t in(std::uint16_t port) override;
    void out(std::uint16_t port, std::uint8_t value) override;
    Time next_change(std::uint16_t port) override;
    void dma_sync() override;

    // Plays up to now and hands everything played to the host; what the last few
    // milliseconds played reaches the host only through this (the end of a run).
    void flush_audio();

    const SoundConfig& config() const { return config_; }
    bool speaker_on() const { return speaker_; }
    std::uint8_t time_constant() const { return time_constant_; }
    bool playing() const { return active_; }

  private:
    // Sample clock and playback.
    void catch_up(Time to);
    void tick();
    void play_silence(Time to);
    void play_transfer(Time to);
    void latch_format();
    Time period() const { return microseconds(256 - time_constant_); }
    void start_transfer(std::uint16_t length_minus_one);
    void end_transfer();
    void schedule_end();
    void on_end_event();
    void stream_to_host();
    void on_chunk_event();
    Time last_byte_time() const;

    // DSP.
    void write_reset(std::uint8_t value);
    void complete_reset();
    void write_dsp(std::uint8_t value);
    void run_command();
    int argument_bytes(std::uint8_t command) const;
    std::uint8_t read_data();
    std::uint8_t read_status();

    // Interrupt line, which stays up until the program reads the status port.
    void raise_interrupt();
    void acknowledge_interrupt();

    bool pro() const { return config_.card == Card::sbpro; }
    Time now() const;

    Machine& machine_;
    SoundConfig config_;
    DmaBus* dma_ = nullptr;
    ProMixer mixer_;
    AudioOut audio_;

    // DSP state.
    bool in_reset_ = false;
    bool reset_pending_ = false;  // AAh on its way
    Time reset_done_at_ = 0;
    Time busy_until_ = 0;
    std::deque<std::uint8_t> read_buffer_;
    std::uint8_t last_read_ = 0xAA;
    int command_ = -1;  // the command gathering its argument bytes
    std::uint8_t arguments_[2] = {};
    int arguments_seen_ = 0;
    bool speaker_ = false;
    std::uint8_t time_constant_ = 156;
    std::uint16_t block_length_minus_one_ = 0x07FF;  // for 91h, set by 48h
    bool irq_up_ = false;

    // Output: one byte at every tick of the sample clock, from DMA while a transfer runs.
    Time next_tick_ = 0;
    Time latched_period_ = 0;
    bool format_latched_ = false;
    bool stereo_ = false;
    int side_ = 0;  // in stereo, 0 for the first byte of a frame (left), 1 for the second
    bool active_ = false;
    bool halted_ = false;
    bool waiting_for_frame_ = false;  // a transfer started from idle begins on a left byte
    std::uint32_t remaining_ = 0;
    Clock::EventId end_event_{};
    bool streaming_ = false;
};

// Puts the configured card on the machine (nothing for Card::none). The DMA controller
// must be there first.
SoundBlaster* install_sound(Machine& machine, const SoundConfig& config);

}  // namespace pc::sound
