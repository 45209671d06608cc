#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/text.h"
#include "platform/device_access.h"
#include "storage/disk_storage.h"
#include "support/temp_dir.h"
#include "support/test_ui.h"

// A source the system refuses to open: told once and plainly, kept quiet while sources are listed,
// or opened through the broker where the caller allows it.
namespace kvl {
namespace {

// Runs body in a child process that may not read the image (root gives up its rights there); the
// child's exit status is body's answer: 0 when every check held, else the first that failed.
int in_refused_process(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

class handing_broker final : public platform::device_broker {
  public:
    explicit handing_broker(int fd) : fd_(fd) {}
    int open_read_only(const std::string& path) override {
        asked.push_back(path);
        return fd_ < 0 ? -1 : ::dup(fd_);
    }
    std::vector<std::string> asked;

  private:
    int fd_;
};

class DeniedAccess : public ::testing::Test {
  protected:
    void SetUp() override {
        image = dir.file("disk.img").string();
        std::vector<char> bytes(4096, 'k');
        const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), 4096);
        ::close(fd);
        readable = ::open(image.c_str(), O_RDONLY);  // what a disk service would hand over
        ASSERT_GE(readable, 0);
        ASSERT_EQ(::chmod(image.c_str(), 0), 0);
    }
    void TearDown() override { ::close(readable); }

    test::temp_dir dir;
    std::string image;
    int readable = -1;
};

TEST_F(DeniedAccess, IsToldOnceWithTheWaysOut) {
    const std::u16string source = utf8_to_utf16(image);
    EXPECT_EQ(in_refused_process([&] {
                  test::test_ui ui;
                  disk_storage storage;
                  if (storage.open(source) || !storage.access_denied()) return 1;
                  const std::u16string told = u"disk_storage::open=> \"" + source +
                                              u"\" cannot be read without administrator rights: run `sudo "
                                              u"korvalen ls " +
                                              source + u"` or use an image of it";
                  return ui.log_texts() == std::vector<std::u16string>{told} ? 0 : 2;
              }),
              0);
}

TEST_F(DeniedAccess, IsQuietWhileSourcesAreListed) {
    const std::u16string source = utf8_to_utf16(image);
    EXPECT_EQ(in_refused_process([&] {
                  test::test_ui ui;
                  handing_broker broker(readable);
                  const platform::scoped_device_broker scope(broker);
                  disk_storage storage;
                  storage.on_denied = denied_access::quiet;
                  if (storage.open(source) || !storage.access_denied()) return 1;
                  if (!broker.asked.empty()) return 2;  // no password prompt while listing
                  return ui.log_texts().empty() ? 0 : 3;
              }),
              0);
}

// Asked, the broker's descriptor is read as the device; without a broker, the refusal is told.
TEST_F(DeniedAccess, IsAskedOfTheBrokerWhereAllowed) {
    const std::u16string source = utf8_to_utf16(image);
    EXPECT_EQ(in_refused_process([&] {
                  test::test_ui ui;
                  disk_storage storage;
                  storage.on_denied = denied_access::ask;
                  if (storage.open(source) || ui.log_texts().size() != 1) return 1;
                  handing_broker broker(readable);
                  const platform::scoped_device_broker scope(broker);
                  if (!storage.open(source) || storage.access_denied()) return 2;
                  if (broker.asked != std::vector<std::string>{image}) return 3;
                  std::vector<uint8_t> sector(512);
                  if (!storage.read(sector.data(), 512) || sector[0] != 'k' || sector[511] != 'k') return 4;
                  return ui.log_texts().size() == 1 ? 0 : 5;
              }),
              0);
}

}  // namespace
}  // namespace kvl
