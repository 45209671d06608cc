#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvl::cli {

// One JSON object on one line, written straight into a string: a listing writes one for every
// entry, hundreds of thousands of them. Texts must be UTF-8 (the program's own conversions make
// them so); quotes, backslashes and control characters are escaped.
class json_line {
  public:
    json_line();

    json_line& field(std::string_view key, std::string_view value);
    json_line& field(std::string_view key, std::u16string_view value);
    json_line& field(std::string_view key, const char* value) { return field(key, std::string_view(value)); }
    json_line& field(std::string_view key, int64_t value);
    json_line& field(std::string_view key, bool value);
    // A text, or null when it is empty.
    json_line& text_or_null(std::string_view key, std::string_view value);
    json_line& begin_object(std::string_view key);
    json_line& end_object();

    // The object, closed.
    std::string finished() const { return text_ + "}"; }

  private:
    void key(std::string_view name);
    void quoted(std::string_view value);

    std::string text_;
    std::string scratch_;  // a UTF-16 text's UTF-8, on its way in
    bool first_ = true;
};

}  // namespace kvl::cli
