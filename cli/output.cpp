/*
 * Turns rows of strings into table, CSV or JSON lines. A RowWriter fixes its format and columns
 * when built; each write() then puts one row together as text, hands it to the stream and flushes,
 * so a reader sees rows as they come. CSV quoting and JSON escaping are left to the fleet
 * functions.
 */
#include "output.h"

#include "history.h"
#include "targets.h"

namespace vyr::cli {

std::string csvField(std::string_view value)
{
    return fleet::csvField(value);
}

std::string jsonString(std::string_view value)
{
    return '"' + fleet::jsonEscape(value) + '"';
}

RowWriter::RowWriter(std::FILE* out, Format format, std::vector<Column> columns)
    : out_(out), format_(format), columns_(std::move(columns))
{
    // CSV starts with its header whatever follows, an empty result included.
    if (format_ == Format::Csv) {
        std::string line;
        for (std::size_t i = 0; i < columns_.size(); ++i)
            line += (i ? "," : "") + csvField(columns_[i].name);
        line += "\r\n";
        std::fputs(line.c_str(), out_);
        std::fflush(out_);
        headerDone_ = true;
    }
}

// A short `values` gives empty cells; values past the last column are dropped.
void RowWriter::write(const std::vector<std::string>& values, const std::string& jsonExtra)
{
    std::string line;
    switch (format_) {
    case Format::Table: {
        const auto cell = [&](std::size_t i, const std::string& v) {
            line += v;
            if (i + 1 < columns_.size()) {
                // Width 10 and a 4-byte value give 6 + 2 spaces; a value longer than the width
                // still gets 2.
                const int pad = columns_[i].width - int(v.size());
                line += std::string(std::size_t(pad > 0 ? pad : 0) + 2, ' ');
            }
        };
        if (!headerDone_) {
            for (std::size_t i = 0; i < columns_.size(); ++i)
                cell(i, columns_[i].name);
            line += '\n';
        }
        for (std::size_t i = 0; i < columns_.size(); ++i)
            cell(i, i < values.size() ? values[i] : std::string());
        break;
    }
    case Format::Csv:
        for (std::size_t i = 0; i < columns_.size(); ++i)
            line += (i ? "," : "") + csvField(i < values.size() ? values[i] : std::string());
        // With the newline added after the switch, this makes the CRLF line end of the header.
        line += '\r';
        break;
    case Format::Json:
        line += '{';
        for (std::size_t i = 0; i < columns_.size(); ++i)
            line += (i ? "," : "") + jsonString(columns_[i].name) + ":" +
                    jsonString(i < values.size() ? values[i] : std::string());
        line += jsonExtra + '}';
        break;
    }
    // Only the table branch reads this, to print its header once.
    headerDone_ = true;
    line += '\n';
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
}

} // namespace vyr::cli
