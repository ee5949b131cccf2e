// Reads CSV (RFC 4180: quoted fields, "" for a quote, CRLF between records)
// into records of fields, for reading exported files back in tests.
#pragma once

#include <string>
#include <vector>

// Walks the text once in two states: inside quotes everything but a quote is data, outside them a
// comma ends the field and CRLF ends the record.
inline std::vector<std::vector<std::string>> readCsv(const std::string& text)
{
    std::vector<std::vector<std::string>> records(1);
    std::string field;
    bool quoted = false;
    bool fieldStarted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Tested before the closing quote, or "say ""hi""" would end at its first inner quote.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && !fieldStarted) {
            quoted = fieldStarted = true;
        } else if (c == ',') {
            records.back().push_back(field);
            field.clear();
            fieldStarted = false;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            records.back().push_back(field);
            field.clear();
            fieldStarted = false;
            records.emplace_back();
            ++i;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // A final CRLF has already opened one more record, which is dropped while still empty; empty
    // text therefore gives no records.
    if (records.back().empty() && field.empty())
        records.pop_back();
    return records;
}
