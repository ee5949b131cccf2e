// Rows of data on standard output: an aligned table, CSV (RFC 4180, a header
// line first) or JSON lines (one object per row).
#pragma once

#include "cli_options.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::cli {

struct Column {
    std::string name;
    int width = 0; // table only; the last column is never padded
};

class RowWriter {
public:
    // CSV writes its header line here; a table writes its own before its first row.
    RowWriter(std::FILE* out, Format format, std::vector<Column> columns);

    // One row; `values` in column order. `jsonExtra` is appended to the JSON
    // object as is (",\"changes\":[...]"), and left out of the other forms.
    void write(const std::vector<std::string>& values, const std::string& jsonExtra = {});

private:
    std::FILE* out_;
    Format format_;
    std::vector<Column> columns_;
    bool headerDone_ = false;
};

std::string csvField(std::string_view value);
std::string jsonString(std::string_view value); // with the quotes

} // namespace vyr::cli
