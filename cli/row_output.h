#pragma once

#include <string>
#include <vector>

#include "items/file_row.h"

namespace kvl::cli {

// Columns padded to their widest text; when_empty is said instead of a table that has only its header.
void print_table(const std::vector<std::vector<std::string>>& rows, const char* when_empty = nullptr);

// The header and a row of the file list's table: a deleted entry is marked with "*", and the name
// is the path from the volume's root where one is given.
std::vector<std::string> file_table_header();
std::vector<std::string> file_table_row(const file_row& row, const std::string& shown_name);

// One JSON line of a row: the texts the table shows, and what they cannot carry: the deleted flag,
// the byte count, the id and the times as ISO 8601 with all the precision the file system keeps.
std::string file_json(const file_row& row, const std::string& path);

}  // namespace kvl::cli
