#pragma once

#include <QString>
#include <QtGlobal>

// The computer this copy runs on. A log in a folder that a sync tool keeps in step is
// beside files from other computers; what one computer left running is its own business.
namespace Machine {

// The system's machine id (/etc/machine-id), or the host name where there is none.
QString id();
// Whether text is what id() gives on some computer: a damaged one is not.
bool isId(const QString& text);
// The name people know the computer by.
QString hostName();
// 32 bits of the id, for file names that must not meet another computer's.
quint32 tag();

} // namespace Machine
