/*
 * Formats file rows for the command line, either as aligned text tables or as one JSON object per
 * row built with json_line. print_table finds each column's widest cell, counted in code points,
 * and pads every cell except the row's last to that width plus a two-space gap. The table row and
 * the JSON both take their display texts from row_text. The JSON also adds ISO 8601 times and the
 * entry's position as its id.
 */
#include "row_output.h"

#include <algorithm>
#include <iostream>

#include "core/disk_time.h"
#include "core/text.h"
#include "json_line.h"

namespace kvl::cli {

namespace {

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). "é" is two bytes but width
// 1, so accented names do not push later columns out of line.
size_t width_of(const std::string& text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

void print_table(const std::vector<std::vector<std::string>>& rows, const char* when_empty) {
    // A search that found nothing says so rather than printing a bare header.
    if (when_empty && rows.size() <= 1) {
        std::cout << when_empty << '\n';
        return;
    }
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) {
            // Rows may differ in length, so widths grows to the longest row.
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], width_of(row[i]));
        }
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // A cell "abc" in a column 9 wide gets 9 - 3 + 2 = 8 spaces: 6 of padding and the
            // 2-space gap.
            if (i + 1 < row.size()) line += std::string(widths[i] - width_of(row[i]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::cout << line << '\n';
    }
}

std::vector<std::string> file_table_header() {
    return {" ", "File Name", "Size", "Type", "Date Created", "Date Modified", "Date Accessed"};
}

std::vector<std::string> file_table_row(const file_row& row, const std::string& shown_name) {
    // "*" marks a deleted entry, and a blank keeps the marker column one character wide.
    std::vector<std::string> cells = {row.item.deleted ? "*" : " ", shown_name};
    // row_text columns 1 to 5 fill the five columns after the name; the JSON below uses columns 3
    // to 5 as the three dates.
    for (int column = 1; column <= 5; ++column) cells.push_back(utf16_to_utf8(row_text(row, column)));
    return cells;
}

std::string file_json(const file_row& row, const std::string& path) {
    json_line line;
    line.field("path", path)
        .field("name", std::u16string_view(row.caption))
        .field("folder", row.is_folder())
        .field("deleted", row.item.deleted)
        .field("size", row.is_folder() ? int64_t{0} : row.size)
        .field("type", std::u16string_view(row.type))
        .field("created", std::u16string_view(row_text(row, 3)))
        .field("modified", std::u16string_view(row_text(row, 4)))
        .field("accessed", std::u16string_view(row_text(row, 5)))
        .begin_object("times")
        .text_or_null("created", iso_8601(row.created))
        .text_or_null("modified", iso_8601(row.modified))
        .text_or_null("accessed", iso_8601(row.accessed))
        .end_object()
        .field("id", row.item.position);
    return line.finished();
}

}  // namespace kvl::cli
