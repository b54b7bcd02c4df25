#pragma once

// What the store's reading and writing share about sections; not for outside use.

#include "IniText.h"
#include "LogFile.h"

#include <QList>

// Calls visit(header, bodyEnd) for every section of that name; its body runs from the
// header's end to the next header.
template <typename Visit>
void forEachSection(const IniText& text, const QString& project, Visit&& visit)
{
    QList<IniLine> headers;
    text.forEachHeader([&](const IniLine& header) { headers.append(header); });
    for (qsizetype i = 0; i < headers.size(); ++i) {
        if (sameName(text.sectionName(headers[i]), project))
            visit(headers[i], i + 1 < headers.size() ? headers[i + 1].begin : text.bytes().size());
    }
}
