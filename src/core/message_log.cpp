/*
 * Sends each log line to the bound list or, with none bound, to a message box; details are dropped
 * when no list is bound. The binding is one function-local static that every caller shares and
 * bind_message_log replaces.
 */
#include "core/message_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/text.h"

namespace kvl {

namespace {

// Returning a reference to the static lets bind_message_log store through the same accessor that
// message_log reads.
platform::log_list*& bound_log() {
    static platform::log_list* list = nullptr;
    return list;
}

constexpr int note_image = 0;
constexpr int error_image = 1;

}  // namespace

platform::log_list* message_log() {
    return bound_log();
}

void bind_message_log(platform::log_list* list) {
    bound_log() = list;
}

std::u16string system_error_text(int error) {
    char buffer[256] = {};
    // The GNU strerror_r returns the text, which may or may not be the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return utf8_to_utf16(text ? text : "");
}

void log_error(std::string_view origin, std::u16string_view message) {
    // errno is saved before anything else, because building the line allocates and may change it
    // before the system text is fetched.
    const int saved_error = errno;
    std::u16string line = widen(origin) + u"=> ";
    line += message.empty() ? system_error_text(saved_error) : std::u16string(message);
    // Removing CR and LF keeps each error on one list line.
    std::erase_if(line, [](char16_t c) { return c == u'\r' || c == u'\n'; });
    if (platform::log_list* list = message_log())
        list->add_line(line, error_image);
    else
        platform::ui().boxes->show(u"Error", line, platform::box_icon::warning);
}

void log_detail(std::u16string_view message) {
    if (platform::log_list* list = message_log()) list->add_detail(std::u16string(message));
}

void log_summary(std::u16string_view message) {
    if (platform::log_list* list = message_log())
        list->add_summary(std::u16string(message));
    else
        platform::ui().boxes->show(u"Note", message, platform::box_icon::information);
}

void log_note(std::u16string_view message) {
    if (platform::log_list* list = message_log())
        list->add_line(std::u16string(message), note_image);
    else
        platform::ui().boxes->show(u"Note", message, platform::box_icon::information);
}

}  // namespace kvl
