#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Encodings a log may come in: what this program writes, and what the profile
// functions on Windows wrote (the ANSI code page, or UTF-16). A byte-order mark is the
// file's business, not the encoding's: see LogLayout.
enum class TextEncoding
{
    Utf8,
    Windows1252,
    Utf16LE,
    Utf16BE,
    // A UTF-8 log that the Windows program wrote into in its code page: each line reads as
    // UTF-8 where it is valid UTF-8, else as Windows-1252. Read only: a write turns the
    // whole file into UTF-16LE, which both programs read.
    Utf8OrWindows1252
};

// What the first bytes of a file tell: a byte-order mark and its encoding, or a
// BOM-less UTF-16 file by its pattern of zero bytes, or that the file holds NUL bytes
// in no pattern a text could have. Otherwise the file is 8-bit, decided by its content.
struct EncodingHint
{
    enum Kind
    {
        EightBit,
        Marked,
        Utf16Bare,
        Binary
    };
    Kind kind = EightBit;
    TextEncoding encoding = TextEncoding::Utf8;
    qsizetype bomSize = 0;
    // An 8-bit reading of bytes that look like UTF-16 with damage (a NUL unit, a lone
    // surrogate): its NUL bytes fall on one side of the units. Read, never written.
    bool inDoubt = false;
};
EncodingHint encodingHint(QByteArrayView start);

bool isValidUtf8(QByteArrayView bytes);
// How many bytes from the start are ASCII.
qsizetype asciiPrefixLength(QByteArrayView bytes);
QByteArray byteOrderMark(TextEncoding encoding);
int codeUnitSize(TextEncoding encoding);

// The line of the bytes that holds [begin, end), without its break (LF or CR).
QByteArrayView lineAround(QByteArrayView bytes, qsizetype begin, qsizetype end);
// The encoding one whole line (without its break) reads in.
TextEncoding lineEncoding(TextEncoding encoding, QByteArrayView line);

// Both directions are exact for every byte sequence the encoding accepts, so lines
// that are copied through a decode and encode keep their bytes.
QString decodeText(TextEncoding encoding, QByteArrayView bytes);
// The same, appended to out without a string of its own in between.
void appendDecoded(TextEncoding encoding, QByteArrayView bytes, QString& out);
// Whether text survives an encode and a decode. A Windows-1252 text whose non-ASCII bytes
// happen to form UTF-8 would read as UTF-8 in a log that mixes the two: it is not held.
bool canEncodeText(TextEncoding encoding, QStringView text);
QByteArray encodeText(TextEncoding encoding, QStringView text);
