#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/source_reader.h"

// Reads a source on a worker thread while the window waits: a read of a failing disk can block for
// many seconds, and meanwhile the window repaints and takes Esc and Cancel. A read that returns
// within a few milliseconds costs only the hand-over.
namespace kvl::app {

class patient_reader final : public platform::source_reader {
  public:
    explicit patient_reader(platform::source_reader& inner);
    ~patient_reader() override;
    patient_reader(const patient_reader&) = delete;
    patient_reader& operator=(const patient_reader&) = delete;

    int64_t read_at(const platform::os_file& file, int64_t offset, uint8_t* data, int64_t size) override;

  private:
    struct job {
        const platform::os_file* file = nullptr;
        int64_t offset = 0;
        uint8_t* data = nullptr;
        int64_t size = 0;
        int64_t result = 0;
        int error = 0;
        bool pending = false;
    };
    void work();

    platform::source_reader& inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    job job_;
    bool waiting_ = false;  // on the window's thread: a read is being waited for
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace kvl::app
