#include "host/snapshot_writer.h"

#include "host/capture_file.h"
#include "host/frontend.h"

namespace host {

SnapshotWriter::~SnapshotWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SnapshotWriter::write(pc::vga::Frame frame, std::string path) {
    {
        std::lock_guard lock(mutex_);
        rethrow_error();
        jobs_.push_back({std::move(frame), std::move(path)});
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
}

void SnapshotWriter::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    rethrow_error();
}

void SnapshotWriter::rethrow_error() {
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

// Jobs still queued when the writer is destroyed are written before it goes.
void SnapshotWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty()) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        std::exception_ptr error;
        try {
            write_png(job.frame, job.path);
        } catch (const std::exception& failure) {
            error = std::make_exception_ptr(HostError(failure.what()));
        }
        lock.lock();
        busy_ = false;
        if (error && !error_) error_ = error;
        changed_.notify_all();
    }
}

}  // namespace host
