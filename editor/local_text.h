// Texts cross from the editor's fields to records and to the parameter file as
// 8-bit text in the system's encoding, unconverted.
#pragma once

#include <QString>

#include <string>

inline std::string local8(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}
