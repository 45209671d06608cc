// korvalen-preview: answers one preview request of the window's, on standard input and output, and
// exits. It loads its decoders, then locks itself into the sandbox before it reads the request, so a
// decoder subverted by a crafted file can do nothing but answer; the window starts a fresh helper
// for each file, so the CPU limit holds per file and nothing one file did stays for the next.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/preview_protocol.h"
#include "picture_decoding.h"
#include "platform/sandbox/sandbox.h"
#include "sound_decoding.h"

using namespace kvl;

namespace {

bool read_exactly(uint8_t* into, size_t length) {
    while (length > 0) {
        const ssize_t got = ::read(0, into, length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

bool write_all(const std::vector<uint8_t>& bytes) {
    const uint8_t* from = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t put = ::write(1, from, left);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        from += put;
        left -= static_cast<size_t>(put);
    }
    return true;
}

// The window sends at most its preview cap; more than this is not a request of the window's.
constexpr uint64_t largest_data = uint64_t{256} << 20;

bool read_request(preview_request& request) {
    uint8_t head[preview_header_size];
    preview_header header;
    if (!read_exactly(head, sizeof head) || !parse_request_header({head, sizeof head}, header) ||
        header.length - header.first > largest_data)
        return false;
    request.kind = static_cast<preview_request_kind>(header.code);
    request.extension.resize(header.first);
    request.data.resize(header.length - header.first);
    return read_exactly(reinterpret_cast<uint8_t*>(request.extension.data()), request.extension.size()) &&
           read_exactly(request.data.data(), request.data.size());
}

// What the sandbox must stop: each of these ends the process when the filter holds.
preview_reply try_forbidden(preview_request_kind kind) {
    if (kind == preview_request_kind::open_file) ::close(::open("/etc/passwd", O_RDONLY));
    if (kind == preview_request_kind::open_socket) ::close(::socket(AF_INET, SOCK_STREAM, 0));
    if (kind == preview_request_kind::crash) __builtin_trap();
    if (kind == preview_request_kind::spin) {
        volatile uint64_t turns = 0;
        while (turns != UINT64_MAX) turns = 0;  // a decoder caught in a loop
    }
    return {preview_status::ok, 0, 0, {}};
}

preview_reply answer(const preview_request& request) {
    switch (request.kind) {
        case preview_request_kind::picture:
            return helper::decode_picture(request);
        case preview_request_kind::sound:
            return helper::decode_sound(request);
        default:
            return try_forbidden(request.kind);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    helper::load_picture_decoders();
    helper::load_sound_decoders();
    platform::sandbox_limits limits;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime needs terabytes of address space for its shadow memory and probes
    // memory through a pipe; the decoders' own allocation limit still holds.
    limits.address_space = 0;
    limits.open_files = 64;
    limits.pipes = true;
#endif
    if (!platform::enter_sandbox(limits)) {
        std::fprintf(stderr, "korvalen-preview: the sandbox cannot be set up: %s\n", std::strerror(errno));
        return 3;
    }
    // A decoder's allocation past the address-space limit throws; the window hears no reply.
    try {
        preview_request request;
        if (!read_request(request)) return 0;
        return write_all(encode_reply(answer(request))) ? 0 : 1;
    } catch (const std::bad_alloc&) {
        return 4;
    }
}
