/*
 * Hands each read to a worker thread and waits for it in short slices, letting the window handle
 * its events between them. job_ is the only state both threads touch; it is guarded by mutex_, and
 * changed_ signals both a new job and a finished one. The destructor sets stopping_ and joins, so
 * a read still running on the inner reader finishes first.
 */
#include "patient_reader.h"

#include <QCoreApplication>
#include <cerrno>
#include <chrono>

namespace kvl::app {

namespace {

constexpr auto quick = std::chrono::milliseconds(20);

}  // namespace

patient_reader::patient_reader(platform::source_reader& inner) : inner_(inner), worker_([this] { work(); }) {}

patient_reader::~patient_reader() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void patient_reader::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || job_.pending; });
        if (stopping_) return;
        // The job is copied so the lock can be dropped during a read that may block for a long
        // time.
        job current = job_;
        lock.unlock();
        current.result = inner_.read_at(*current.file, current.offset, current.data, current.size);
        // errno is per thread, so it is taken here on the worker thread and set again on the
        // caller's thread before read_at returns.
        current.error = current.result < 0 ? errno : 0;
        lock.lock();
        job_.result = current.result;
        job_.error = current.error;
        job_.pending = false;
        changed_.notify_all();
    }
}

// While waiting, the window handles its events; something it runs then that reads again (a
// repaint never does) reads directly rather than queue behind the read it interrupted.
int64_t patient_reader::read_at(const platform::os_file& file, int64_t offset, uint8_t* data, int64_t size) {
    if (waiting_) return inner_.read_at(file, offset, data, size);
    std::unique_lock lock(mutex_);
    job_ = {&file, offset, data, size, 0, 0, true};
    changed_.notify_all();
    waiting_ = true;
    // Each turn waits up to 20 ms for the result, then processes events for up to 20 ms with the
    // lock released, so the worker can post its result.
    while (!changed_.wait_for(lock, quick, [this] { return !job_.pending; })) {
        lock.unlock();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        lock.lock();
    }
    waiting_ = false;
    errno = job_.error;
    return job_.result;
}

}  // namespace kvl::app
