#include "pc/sound/sound_blaster.h"

#include <algorithm>
#include <string>

#include "pc/machine.h"

namespace pc::sound {

namespace {

// DSP commands.
constexpr std::uint8_t kDirectOutput = 0x10;
constexpr std::uint8_t kDmaOutput = 0x14;
constexpr std::uint8_t kSetTimeConstant = 0x40;
constexpr std::uint8_t kSetBlockLength = 0x48;
constexpr std::uint8_t kHighSpeedOutput = 0x91;
constexpr std::uint8_t kHaltDma = 0xD0;
constexpr std::uint8_t kSpeakerOn = 0xD1;
constexpr std::uint8_t kSpeakerOff = 0xD3;
constexpr std::uint8_t kContinueDma = 0xD4;
constexpr std::uint8_t kSpeakerStatus = 0xD8;
constexpr std::uint8_t kIdentify = 0xE0;
constexpr std::uint8_t kVersion = 0xE1;
constexpr std::uint8_t kForceInterrupt = 0xF2;

constexpr std::uint8_t kResetAnswer = 0xAA;
constexpr std::uint8_t kReady = 0x7F;  // status ports with bit 7 clear
constexpr std::uint8_t kFlagged = 0xFF;

}  // namespace

SoundBlaster::SoundBlaster(Machine& machine, const SoundConfig& config)
    : machine_(machine), config_(config), audio_(machine) {
    if (config_.irq < 2 || config_.irq > 15 || config_.dma < 0 || config_.dma > 3) {
        throw MachineFault("no sound card can sit on line " + std::to_string(config_.irq) +
                           " and DMA channel " + std::to_string(config_.dma));
    }
    dma_ = machine_.device<DmaBus>();
    if (!dma_) throw MachineFault("the sound card needs the DMA controller");
    dma_->attach(config_.dma, this);

    std::uint16_t base = config_.port;
    for (std::uint16_t offset : {kDspReset, kDspReadData, kDspWrite, kDspReadStatus}) {
        machine_.ports().claim(base + offset, base + offset, this);
    }
    if (pro()) machine_.ports().claim(base + kMixerIndex, base + kMixerData, this);

    latched_period_ = period();
    next_tick_ = now() + latched_period_;
}

SoundBlaster* install_sound(Machine& machine, const SoundConfig& config) {
    if (config.card == Card::none) return nullptr;
    return &machine.add_device<SoundBlaster>(machine, config);
}

Time SoundBlaster::now() const {
    return machine_.clock().now();
}

// ---- Ports

std::uint8_t SoundBlaster::in(std::uint16_t port) {
    catch_up(now());
    complete_reset();
    switch (port - config_.port) {
        case kMixerData:
            return mixer_.read();
        case kDspReadData:
            return read_data();
        case kDspWrite:
            return in_reset_ || now() < busy_until_ ? kFlagged : kReady;
        case kDspReadStatus:
            return read_status();
        default:
            return 0xFF;
    }
}

void SoundBlaster::out(std::uint16_t port, std::uint8_t value) {
    catch_up(now());
    complete_reset();
    switch (port - config_.port) {
        case kMixerIndex:
            mixer_.select(value);
            break;
        case kMixerData:
            mixer_.write(value);
            schedule_end();  // stereo on or off moves the end of a transfer
            break;
        case kDspReset:
            write_reset(value);
            break;
        case kDspWrite:
            write_dsp(value);
            break;
        default:
            break;
    }
}

Time SoundBlaster::next_change(std::uint16_t port) {
    Time t = now();
    switch (port - config_.port) {
        case kDspWrite:
            return !in_reset_ && busy_until_ > t ? busy_until_ : kNever;
        case kDspReadData:
        case kDspReadStatus:
            if (reset_pending_ && config_.fault != Fault::no_reset && reset_done_at_ > t) {
                return reset_done_at_;
            }
            return kNever;
        default:
            return kNever;
    }
}

void SoundBlaster::dma_sync() {
    catch_up(now());
}

void SoundBlaster::flush_audio() {
    catch_up(now());
    audio_.flush();
}

// ---- Sample clock and playback

void SoundBlaster::catch_up(Time to) {
    while (next_tick_ <= to) {
        if (side_ == 0 && (!active_ || halted_)) {
            play_silence(to);
            if (next_tick_ > to) break;
        } else if (side_ == 0) {
            play_transfer(to);
            continue;
        }
        tick();
    }
}

// A transfer plays from the start of a frame: the bytes due up to `to`, at most the rest of
// the transfer, in one DMA block in the format latched now (nothing the program does can
// change it meanwhile). A channel that stops giving bytes (masked at its terminal count)
// stays so: silence for the rest, the transfer still waiting.
void SoundBlaster::play_transfer(Time to) {
    latch_format();
    waiting_for_frame_ = false;
    const std::size_t count = std::min<std::size_t>(
        static_cast<std::size_t>((to - next_tick_) / latched_period_) + 1, remaining_);
    std::uint8_t* bytes = audio_.append(count);
    const std::size_t moved = dma_->transfer_block(config_.dma, bytes, count);
    std::fill(bytes + (speaker_ ? moved : 0), bytes + count, kSilence);
    next_tick_ += static_cast<Time>(count) * latched_period_;
    if (stereo_) side_ ^= static_cast<int>(count & 1);
    remaining_ -= static_cast<std::uint32_t>(moved);
    if (remaining_ == 0) end_transfer();
}

// No transfer plays: every frame up to `to` is silence in the format latched now (a port
// access that changes it catches up first). Counted in whole frames, not played one by one.
void SoundBlaster::play_silence(Time to) {
    latch_format();
    const int channels = stereo_ ? 2 : 1;
    const Time frame = latched_period_ * channels;
    const Time frame_end = next_tick_ + latched_period_ * (channels - 1);  // its last byte
    if (frame_end > to) return;
    const std::uint64_t frames = static_cast<std::uint64_t>((to - frame_end) / frame) + 1;
    audio_.put_silence(frames * static_cast<std::uint64_t>(channels));
    next_tick_ += static_cast<Time>(frames) * frame;
}

void SoundBlaster::latch_format() {
    const bool stereo = pro() && mixer_.stereo();
    if (format_latched_ && stereo == stereo_ && period() == latched_period_) return;
    format_latched_ = true;
    stereo_ = stereo;
    latched_period_ = period();
    int channels = stereo_ ? 2 : 1;
    Time frame = latched_period_ * channels;
    audio_.set_format(static_cast<int>((seconds(1) + frame / 2) / frame), channels);
}

// One byte to the DAC. The format changes only between frames, so a stereo pair never
// splits across two formats.
void SoundBlaster::tick() {
    if (side_ == 0) latch_format();
    std::uint8_t played = kSilence;
    if (active_ && !halted_) {
        if (side_ == 0) waiting_for_frame_ = false;
        if (!waiting_for_frame_) {
            if (auto byte = dma_->transfer(config_.dma)) {
                if (speaker_) played = *byte;
                if (--remaining_ == 0) end_transfer();
            }
        }
    }
    audio_.put(played);
    next_tick_ += latched_period_;
    side_ = stereo_ ? side_ ^ 1 : 0;
}

void SoundBlaster::start_transfer(std::uint16_t length_minus_one) {
    // A command that comes while a transfer runs only sets a new length: the bytes go on
    // without a break.
    if (!active_) waiting_for_frame_ = true;
    active_ = true;
    halted_ = false;
    remaining_ = std::uint32_t{length_minus_one} + 1;
    schedule_end();
    stream_to_host();
}

// The last byte has been fetched: the DSP interrupts while that byte plays, so a block
// started from the handler within one sample period follows without a gap.
void SoundBlaster::end_transfer() {
    active_ = false;
    machine_.clock().cancel(end_event_);
    if (config_.fault != Fault::no_end_irq) raise_interrupt();
}

Time SoundBlaster::last_byte_time() const {
    Time t = next_tick_;
    std::int64_t bytes = remaining_;
    if (stereo_ && side_ == 1) {  // the second byte of the frame under way, at its period
        if (!waiting_for_frame_ && --bytes == 0) return t;
        t += latched_period_;
    }
    return t + (bytes - 1) * period();
}

void SoundBlaster::schedule_end() {
    machine_.clock().cancel(end_event_);
    if (!active_ || halted_) return;
    end_event_ = machine_.clock().schedule(last_byte_time(), [this] { on_end_event(); });
}

// Normally the transfer ends right here; a channel that gave no byte on time (masked)
// pushed the end back.
void SoundBlaster::on_end_event() {
    catch_up(now());
    schedule_end();
}

// Once a program uses the card, what it plays (silence too) goes to the host every chunk.
// Before that the card only counts the silence, handed over at the first use or the end of
// the run, so that a machine whose card nobody touches is not woken every few milliseconds
// (and a window opens no sound device for it).
void SoundBlaster::stream_to_host() {
    if (streaming_) return;
    streaming_ = true;
    audio_.flush();
    machine_.clock().schedule_in(kAudioChunk, [this] { on_chunk_event(); });
}

void SoundBlaster::on_chunk_event() {
    flush_audio();
    machine_.clock().schedule_in(kAudioChunk, [this] { on_chunk_event(); });
}

// ---- DSP

void SoundBlaster::write_reset(std::uint8_t value) {
    if (value & 1) {
        in_reset_ = true;
        reset_pending_ = false;
        active_ = false;
        halted_ = false;
        machine_.clock().cancel(end_event_);
        read_buffer_.clear();
        command_ = -1;
        return;
    }
    if (!in_reset_) return;
    stream_to_host();
    in_reset_ = false;
    speaker_ = false;
    reset_pending_ = true;
    reset_done_at_ = now() + kResetTime;
    busy_until_ = reset_done_at_;
}

void SoundBlaster::complete_reset() {
    if (!reset_pending_ || now() < reset_done_at_) return;
    reset_pending_ = false;
    if (config_.fault != Fault::no_reset) read_buffer_.push_back(kResetAnswer);
}

int SoundBlaster::argument_bytes(std::uint8_t command) const {
    switch (command) {
        case kDirectOutput:
        case kSetTimeConstant:
            return 1;
        case kDmaOutput:
            return 2;
        case kSetBlockLength:
            return pro() ? 2 : 0;
        case kIdentify:
            return pro() ? 1 : 0;
        default:
            return 0;
    }
}

void SoundBlaster::write_dsp(std::uint8_t value) {
    if (in_reset_) return;
    busy_until_ = now() + kWriteBusyTime;
    if (command_ < 0) {
        command_ = value;
        arguments_seen_ = 0;
    } else {
        arguments_[arguments_seen_++] = value;
    }
    if (arguments_seen_ < argument_bytes(static_cast<std::uint8_t>(command_))) return;
    run_command();
    command_ = -1;
}

void SoundBlaster::run_command() {
    std::uint16_t word = static_cast<std::uint16_t>(arguments_[0] | arguments_[1] << 8);
    switch (command_) {
        case kDmaOutput:
            start_transfer(word);
            break;
        case kSetTimeConstant:
            time_constant_ = arguments_[0];
            schedule_end();
            break;
        case kSetBlockLength:
            block_length_minus_one_ = word;
            break;
        case kHighSpeedOutput:
            if (pro()) start_transfer(block_length_minus_one_);
            break;
        case kHaltDma:
            if (active_) halted_ = true;
            schedule_end();
            break;
        case kContinueDma:
            halted_ = false;
            schedule_end();
            break;
        case kSpeakerOn:
            speaker_ = true;
            break;
        case kSpeakerOff:
            speaker_ = false;
            break;
        case kSpeakerStatus:
            read_buffer_.push_back(speaker_ ? 0xFF : 0x00);
            break;
        case kIdentify:
            if (pro()) read_buffer_.push_back(static_cast<std::uint8_t>(~arguments_[0]));
            break;
        case kVersion:
            read_buffer_.push_back(pro() ? 3 : 1);
            read_buffer_.push_back(pro() ? 2 : 5);
            break;
        case kForceInterrupt:
            machine_.clock().schedule_in(kForcedIrqDelay, [this] { raise_interrupt(); });
            break;
        default:
            break;  // unknown commands and direct output: nothing to hear here
    }
}

std::uint8_t SoundBlaster::read_data() {
    if (!read_buffer_.empty()) {
        last_read_ = read_buffer_.front();
        read_buffer_.pop_front();
    }
    return last_read_;
}

std::uint8_t SoundBlaster::read_status() {
    acknowledge_interrupt();
    return read_buffer_.empty() ? kReady : kFlagged;
}

// ---- Interrupt line

void SoundBlaster::raise_interrupt() {
    if (config_.fault == Fault::no_irq || irq_up_) return;
    irq_up_ = true;
    machine_.raise_irq(config_.irq);
}

void SoundBlaster::acknowledge_interrupt() {
    if (!irq_up_) return;
    irq_up_ = false;
    machine_.lower_irq(config_.irq);
}

}  // namespace pc::sound
