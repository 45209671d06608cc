/*
 * Builds one JSON object as text, one field at a time, into the string that finished() closes. key
 * writes the comma between fields and tracks with first_ whether one is due: begin_object sets it
 * so a nested object starts without a comma, and end_object clears it so the next sibling gets
 * one. quoted escapes only quote, backslash and bytes below 0x20, and passes every other byte
 * unchanged. UTF-16 texts are first converted into scratch_, which is reused across calls.
 */
#include "json_line.h"

#include "platform/unicode.h"

namespace kvl::cli {

namespace {

// The characters a JSON string cannot hold as they are: quote, backslash, the control characters.
struct escapes {
    // Indexed by the unsigned byte value; true marks a byte that quoted must escape.
    bool needed[256] = {};
    escapes() {
        for (int c = 0; c < 0x20; ++c) needed[c] = true;
        needed[static_cast<unsigned char>('"')] = needed[static_cast<unsigned char>('\\')] = true;
    }
};

}  // namespace

void json_line::quoted(std::string_view value) {
    static constexpr char hex[] = "0123456789abcdef";
    // Built once, on first use, and shared by every json_line.
    static const escapes table;
    text_ += '"';
    // Most texts need no escape at all; this test of every byte at once the compiler makes wide.
    bool any = false;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        any |= byte < 0x20 || byte == '"' || byte == '\\';
    }
    if (!any) {
        text_.append(value);
        text_ += '"';
        return;
    }
    size_t plain = 0;  // the start of the run of characters that need no escape
    for (size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        if (!table.needed[byte]) continue;
        // Copies the plain run before the escaped byte, and the next run starts after it. For a"b,
        // byte 1 is the quote, so "a" is appended, then \", and plain becomes 2 so that the tail
        // appends "b".
        text_.append(value, plain, i - plain);
        plain = i + 1;
        switch (byte) {
            case '"':
                text_ += "\\\"";
                break;
            case '\\':
                text_ += "\\\\";
                break;
            case '\n':
                text_ += "\\n";
                break;
            case '\r':
                text_ += "\\r";
                break;
            case '\t':
                text_ += "\\t";
                break;
            default:
                text_ += "\\u00";
                text_ += hex[byte >> 4];
                text_ += hex[byte & 15];
        }
    }
    // The run after the last escaped byte, which may be empty.
    text_.append(value, plain, value.size() - plain);
    text_ += '"';
}

void json_line::key(std::string_view name) {
    if (!first_) text_ += ',';
    first_ = false;
    quoted(name);
    text_ += ':';
}

json_line::json_line() {
    // Only the opening brace is written here. finished() adds the closing one to a copy, so text_
    // stays an unclosed object and fields can still be added.
    text_.reserve(512);
    text_ += '{';
}

json_line& json_line::field(std::string_view name, std::string_view value) {
    key(name);
    quoted(value);
    return *this;
}

json_line& json_line::field(std::string_view name, std::u16string_view value) {
    scratch_.clear();
    append_utf8(value, scratch_);
    // scratch_ is cleared first so that an earlier field's text does not prefix this one. The view
    // into it is used only during this call.
    return field(name, std::string_view(scratch_));
}

json_line& json_line::field(std::string_view name, int64_t value) {
    key(name);
    text_ += std::to_string(value);
    return *this;
}

json_line& json_line::field(std::string_view name, bool value) {
    key(name);
    text_ += value ? "true" : "false";
    return *this;
}

json_line& json_line::text_or_null(std::string_view name, std::string_view value) {
    // An empty text becomes the bare literal null. A non-empty one becomes an ordinary quoted
    // field.
    if (!value.empty()) return field(name, value);
    key(name);
    text_ += "null";
    return *this;
}

json_line& json_line::begin_object(std::string_view name) {
    key(name);
    text_ += '{';
    first_ = true;
    return *this;
}

json_line& json_line::end_object() {
    text_ += '}';
    // Whatever follows the closed object at the outer level is a sibling, so it needs a comma.
    first_ = false;
    return *this;
}

}  // namespace kvl::cli
