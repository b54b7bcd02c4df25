#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Encodings a log may come in: what this program writes, and what the profile
// functions on Windows wrote (the ANSI code page, or UTF-16 with a byte-order mark).
enum class TextEncoding
{
    Utf8,
    Utf8Bom,
    Utf16LE,
    Utf16BE,
    Windows1252
};

// By byte-order mark; without one, UTF-8 where the bytes are valid UTF-8, else Windows-1252.
TextEncoding detectEncoding(QByteArrayView bytes);
bool isValidUtf8(QByteArrayView bytes);
// How many bytes from the start are ASCII.
qsizetype asciiPrefixLength(QByteArrayView bytes);
qsizetype byteOrderMarkSize(TextEncoding encoding);
QByteArray byteOrderMark(TextEncoding encoding);
int codeUnitSize(TextEncoding encoding);

// Both directions are exact for every byte sequence detectEncoding accepts, so lines
// that are copied through a decode and encode keep their bytes.
QString decodeText(TextEncoding encoding, QByteArrayView bytes);
bool canEncodeText(TextEncoding encoding, QStringView text);
QByteArray encodeText(TextEncoding encoding, QStringView text);
